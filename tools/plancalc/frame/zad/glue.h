#pragma once

#include <ostream>
#include <string>

namespace zad {

// Formatter pair of a channel: the text formatting, then the line end.
template <class Format, class End>
struct glue {
    Format format;
    End end;

    glue(Format f, End e) : format(std::move(f)), end(std::move(e)) {}

    void operator()(std::ostream& stream, const std::string& text) const {
        format(stream, text);
        end(stream);
    }
};

}  // namespace zad
