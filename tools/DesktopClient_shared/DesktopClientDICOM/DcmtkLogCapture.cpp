/*
 * Swaps std::cerr's buffer for a private one and puts the old one back.
 */
#include "DesktopClientDICOM/DcmtkLogCapture.h"

#include <iostream>

// sink_ is declared before saved_, so its buffer exists when cerr receives it.
DcmtkLogCapture::DcmtkLogCapture() : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}

DcmtkLogCapture::~DcmtkLogCapture() {
    std::cerr.rdbuf(saved_);
}

std::string DcmtkLogCapture::text() const {
    return sink_.str();
}
