/*
 * Wraps a dose mode, gives its name as text and moves it through an archive as an int. A value
 * outside the enumerators passes through construction and transfer, and shows up as an empty array
 * when its name is requested.
 */
#include "dosewire/MCCalibrationMethod.h"

#include <cstring>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

namespace {

// The end pointer leaves out the terminating null, so "DOSE_TO_WATER" gives 13 characters.
Array<char> text(const char* s) {
    return Array<char>(s, s + std::strlen(s));
}

}  // namespace

// These names are built during static initialisation, so a static object in another source file
// may run its constructor before they exist.
const Array<char> MCCalibrationMethod::DOSE_TO_MEDIUM_STR = text("DOSE_TO_MEDIUM");
const Array<char> MCCalibrationMethod::DOSE_TO_WATER_STR = text("DOSE_TO_WATER");
const Array<char> MCCalibrationMethod::COPY_DENSITY_STR = text("COPY_DENSITY");

MCCalibrationMethod::MCCalibrationMethod(const Method& method) : method_(method) {}

Array<char> MCCalibrationMethod::methodAsString() const {
    switch (method_) {
        case DOSE_TO_MEDIUM:
            return DOSE_TO_MEDIUM_STR;
        case DOSE_TO_WATER:
            return DOSE_TO_WATER_STR;
        case COPY_DENSITY:
            return COPY_DENSITY_STR;
    }
    return Array<char>();
}

template <class Archive>
void MCCalibrationMethod::serialize(Archive& ar, const unsigned int /*version*/) {
    // Every version reads alike and any value is taken.
    int value = static_cast<int>(method_);
    // The same statement writes and reads the local; when writing, method_ simply gets its own
    // value back.
    ar& value;
    method_ = static_cast<Method>(value);
}

TAVRI_INSTANTIATE_SERIALIZE(MCCalibrationMethod)

}  // namespace Tavri
