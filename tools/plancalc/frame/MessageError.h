#pragma once

#include <exception>
#include <string>
#include <utility>

// Base of the error classes of plancalc's frame: one message text, returned
// by what().
class MessageError : public std::exception {
public:
    explicit MessageError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
