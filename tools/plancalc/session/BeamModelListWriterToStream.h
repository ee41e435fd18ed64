#pragma once

#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "dosewire/MachineSpecification.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "plancalc/frame/MessageError.h"

// Formats the document "BeamModelList.xml" from the server's machine specifications.
class BeamModelListWriterToStream {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    // The four version attributes cut from the server's version text.
    struct VersionParts {
        std::string dosvaraVersion;
        std::string buildType;
        std::string udi;
        std::string libraryVersion;
    };

    static std::shared_ptr<std::stringstream> write(
        const Tavri::MachineSpecificationContainer& machines, const std::string& serverVersion);

    static VersionParts splitServerVersion(const std::string& text);
    static void writeServerVersion(std::ostream& stream, const std::string& text);
    // Writes one element line; an empty value writes nothing. The value is XML-escaped.
    static void writeTag(std::ostream& stream, const std::string& tag, const std::string& value,
                         unsigned tabs);
    static void writeBeamModel(std::ostream& stream, const Tavri::MachineSpecification& machine,
                               unsigned tabs);
};
