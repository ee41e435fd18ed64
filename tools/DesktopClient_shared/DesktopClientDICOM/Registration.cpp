/*
 * Keeps two frame-of-reference identifiers and a 4 x 4 matrix in a private struct behind a
 * pointer; copying duplicates that struct, so two registrations never share one.
 */
#include "DesktopClientDICOM/Registration.h"

struct Registration::Body {
    std::string from;
    std::string to;
    Matrix matrix;
};

Registration::Registration(const std::string& fromFrameOfReferenceUID,
                           const std::string& toFrameOfReferenceUID, const Matrix& matrix)
    : body_(new Body{fromFrameOfReferenceUID, toFrameOfReferenceUID, matrix}) {}

Registration::~Registration() = default;

Registration::Registration(const Registration& other) : body_(new Body(*other.body_)) {}

Registration& Registration::operator=(const Registration& other) {
    // The new body is complete before reset drops the old one, so a failed copy leaves this object
    // unchanged.
    if (this != &other)
        body_.reset(new Body(*other.body_));
    return *this;
}

const std::string& Registration::getFromFrameOfReferenceUID() const {
    return body_->from;
}
const std::string& Registration::getToFrameOfReferenceUID() const {
    return body_->to;
}
const Registration::Matrix& Registration::getMatrix() const {
    return body_->matrix;
}
