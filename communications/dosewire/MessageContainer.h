/*
 * Declares a holder for a single string, set by the public constructor or by an archive read. Its
 * accessor returns a copy, so the caller's text stays usable after the container is gone.
 */
#pragma once

#include <exception>
#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

namespace Tavri {

// Text payload of an information message.
class MessageContainer {
public:
    class Error : public std::exception {
    public:
        enum ErrorType : int { UNSUPPORTED_VERSION = 0 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    explicit MessageContainer(const std::string& message);

    std::string message() const { return message_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    // Gives an archive read an empty message to overwrite; being private, it obliges other code to
    // supply a text.
    MessageContainer();

    std::string message_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::MessageContainer, 0)
BOOST_CLASS_TRACKING(Tavri::MessageContainer, boost::serialization::track_always)
