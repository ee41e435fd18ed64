#pragma once

#include <boost/shared_ptr.hpp>

#include <exception>
#include <ostream>
#include <sstream>
#include <string>

namespace Tavri {
class MachineSpecification;
class MachineSpecificationContainer;
}  // namespace Tavri

// The server's beam models as the XML list that linacpush prints.
class BeamModelListWriterToStream {
public:
    class Error : public std::exception {
    public:
        explicit Error(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    static boost::shared_ptr<std::stringstream> write(
        boost::shared_ptr<Tavri::MachineSpecificationContainer> machines);

    // One child line at the given depth; an empty value writes nothing.
    static void writeTag(std::ostream& stream, const std::string& name, const std::string& value,
                         unsigned depth);
    // One "BeamModel" block with its children at depth + 1.
    static void writeBeamModel(std::ostream& stream, const Tavri::MachineSpecification& machine,
                               unsigned depth);
};
