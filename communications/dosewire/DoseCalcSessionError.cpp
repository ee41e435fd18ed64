/*
 * Carries the reason a session failed as a number and turns it into a fixed English text on
 * request. The number is kept as given, so type() returns exactly what the thrower passed.
 */
#include "dosewire/DoseCalcSessionError.h"

namespace Tavri {

DoseCalcSessionError::DoseCalcSessionError(int type) : errorType(type) {}
DoseCalcSessionError::DoseCalcSessionError(const DoseCalcSessionError& other) = default;
DoseCalcSessionError& DoseCalcSessionError::operator=(const DoseCalcSessionError& other) = default;
DoseCalcSessionError::~DoseCalcSessionError() = default;

int DoseCalcSessionError::type() const {
    return errorType;
}

const char* DoseCalcSessionError::what() const noexcept {
    // The constructor takes a plain int, so a value outside ErrorType can arrive here: 6, for
    // example, gets the default text. The texts are string literals, so the pointer stays valid
    // after the exception is gone.
    switch (errorType) {
        case EMPTY_CLIENT_NAME:
            return "Client name was empty in DoseCalcSession constructor";
        case EMPTY_HOST:
            return "Host address was empty in DoseCalcSession constructor";
        case EMPTY_PORT:
            return "Port number was empty in DoseCalcSession constructor";
        case INVALID_CREDENTIALS:
            return "The provided user credentials were not valid";
        case INITIALIZATION_FAILED:
            return "Error occurred during initialization of DoseCalcSession";
        case REQUEST_FAILED:
            return "Error occurred when sending the request to the server";
        default:
            return "Unknown error in DoseCalcSession";
    }
}

}  // namespace Tavri
