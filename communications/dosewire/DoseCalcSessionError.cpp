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
    switch (errorType) {
        case 0:
            return "Client name was empty in DoseCalcSession constructor";
        case 1:
            return "Host address was empty in DoseCalcSession constructor";
        case 2:
            return "Port number was empty in DoseCalcSession constructor";
        case 3:
            return "The provided user credentials were not valid";
        case 4:
            return "Error occurred during initialization of DoseCalcSession";
        case 5:
            return "Error occurred when sending the request to the server";
        default:
            return "Unknown error in DoseCalcSession";
    }
}

}  // namespace Tavri
