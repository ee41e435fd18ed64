/*
 * Defines the exception for session failures, whose numeric reason lets callers choose their own
 * wording instead of showing what().
 */
#pragma once

#include <exception>

#include "dosewire/DosewireExport.h"

namespace Tavri {

class DOSEWIRE_API DoseCalcSessionError : public std::exception {
public:
    // Callers switch on these numbers through type(), so a new value lands in their default branch
    // until they handle it.
    enum ErrorType {
        EMPTY_CLIENT_NAME = 0,
        EMPTY_HOST = 1,
        EMPTY_PORT = 2,
        INVALID_CREDENTIALS = 3,
        INITIALIZATION_FAILED = 4,
        REQUEST_FAILED = 5
    };

    explicit DoseCalcSessionError(int type);
    DoseCalcSessionError(const DoseCalcSessionError& other);
    DoseCalcSessionError& operator=(const DoseCalcSessionError& other);
    ~DoseCalcSessionError() override;

    int type() const;
    const char* what() const noexcept override;

private:
    int errorType;
};

}  // namespace Tavri
