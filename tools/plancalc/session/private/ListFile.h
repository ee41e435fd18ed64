#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "plancalc/frame/ResultFile.h"

// Writes a list document into `path` through the result helper: a list cut short is removed,
// and a name that is not a regular file (a FIFO would wait for a reader for ever) is refused.
// `writer` names the list writer and `list` the list in the texts of the errors it throws.
template <class Error>
void writeListFile(const std::shared_ptr<std::stringstream>& document, const std::string& path,
                   const char* writer, const char* list) {
    if (!document || !document->good())
        throw Error(std::string(writer) + " initialized with empty summary");
    if (path.empty())
        throw Error(std::string(writer) + " initialized with empty path & file name");
    switch (ResultFile::write(path, document->str())) {
        case ResultFile::Outcome::WRITTEN:
            return;
        case ResultFile::Outcome::NOT_A_FILE:
            throw Error(std::string(writer) + ": " + list + " output file '" + path +
                        "' is not a regular file; nothing was written to it");
        case ResultFile::Outcome::NOT_CREATED:
        case ResultFile::Outcome::CUT_SHORT:
            break;
    }
    throw Error("\t<Error>Could not create " + std::string(list) + " output file '" + path +
                "</Error>");
}
