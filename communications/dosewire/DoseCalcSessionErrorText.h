#pragma once

#include "dosewire/DoseCalcSessionError.h"

namespace Tavri {

// The console texts of session errors, one place for every client program.

// The line that linacpush and plancalc's list commands write when a session cannot start
// or cannot send.
inline const char* sessionErrorLine(const DoseCalcSessionError& error) {
    switch (error.type()) {
        case DoseCalcSessionError::INITIALIZATION_FAILED:
            return "ERROR:  Unable to initialize the session.";
        case DoseCalcSessionError::EMPTY_CLIENT_NAME:
            return "ERROR:  Unable to start the session, no client name was provided.";
        case DoseCalcSessionError::EMPTY_HOST:
            return "ERROR:  Unable to start the session, no host address was provided.";
        case DoseCalcSessionError::INVALID_CREDENTIALS:
            return "ERROR: The user credentials are not valid.";
        case DoseCalcSessionError::REQUEST_FAILED:
            return "ERROR: An error occurred while sending a request to the server.";
        default:
            return "ERROR:  Unable to start the session due to an unknown DoseCalcSession error.";
    }
}

// The error text of plancalc's calculation session when it cannot connect or send.
inline const char* sessionConnectErrorText(const DoseCalcSessionError& error) {
    switch (error.type()) {
        case DoseCalcSessionError::EMPTY_CLIENT_NAME:
            return "Unable to connect: no client name was provided.";
        case DoseCalcSessionError::EMPTY_HOST:
            return "Unable to connect: no host address was provided.";
        case DoseCalcSessionError::EMPTY_PORT:
            return "Unable to connect: no port number was provided.";
        case DoseCalcSessionError::INVALID_CREDENTIALS:
            return "???";
        case DoseCalcSessionError::INITIALIZATION_FAILED:
            return "Unable to connect: initialization failure.";
        case DoseCalcSessionError::REQUEST_FAILED:
            return "Error sending message to server.";
        default:
            return "Unable to connect: unknown error.";
    }
}

}  // namespace Tavri
