/*
 * Declares a serializable list of error texts that callers create from one string and that an
 * archive can fill with several. Code outside the class always starts with one text in place. An
 * archive read may start from the private default state instead, which Boost reaches through the
 * friend declaration, and serialize then has to fill it.
 */
#pragma once

#include <exception>
#include <string>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

namespace Tavri {

// Text payload of an error message; a receiver uses the first text.
class ErrorContainer {
public:
    class Error : public std::exception {
    public:
        enum ErrorType : int { NO_MESSAGES = 0, UNSUPPORTED_VERSION = 1 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    explicit ErrorContainer(const std::string& message);

    const std::vector<std::string>& messages() const { return messages_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    // Leaves the list empty, a state that checkInvariant refuses.
    ErrorContainer();

    void checkInvariant() const;

    std::vector<std::string> messages_;
};

}  // namespace Tavri

// Boost hands this number to serialize when writing, and serialize throws for anything but 0, so
// the two have to change together.
BOOST_CLASS_VERSION(Tavri::ErrorContainer, 0)
BOOST_CLASS_TRACKING(Tavri::ErrorContainer, boost::serialization::track_always)
