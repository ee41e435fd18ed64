#pragma once

#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "dosewire/CalcQueueData.h"
#include "plancalc/frame/MessageError.h"

// `plancalc --ListQueue`: asks the server for its calculation queue and writes it as the
// document "QueueList.xml".
class QueueWriter {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    static std::shared_ptr<std::stringstream> createList(const std::string& server,
                                                         const std::string& identifier,
                                                         bool compression);
    // The same; `failed` tells whether the session failed.
    static std::shared_ptr<std::stringstream> createList(const std::string& server,
                                                         const std::string& identifier,
                                                         bool compression, bool& failed);
    static void writeToFile(const std::shared_ptr<std::stringstream>& document,
                            const std::string& path);

    // Writes one element line; an empty value writes nothing. The value is XML-escaped.
    static void writeTag(std::ostream& stream, const std::string& tag, const std::string& value,
                         unsigned tabs);
    static void writeQueueItem(std::ostream& stream, const Tavri::CalcQueueData& entry,
                               unsigned tabs);
};
