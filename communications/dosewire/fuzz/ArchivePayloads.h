/*
 * Writes sample dose objects into archives and loads archive bytes back into the same types, so a
 * fuzzer can start from well-formed input. seed() puts the kind in front of the archive bytes; the
 * caller strips that byte and passes it to read() as the selector, with an archive over the rest.
 */
#pragma once

// Payload classes of the archive fuzzer and their seed values, selected by one byte.

#include <boost/serialization/shared_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dosewire/Array.h"
#include "dosewire/ArrayText.h"
#include "dosewire/CubicArray.h"
#include "dosewire/DensityGrid.h"
#include "dosewire/DoseGrid.h"
#include "dosewire/DoseResult.h"
#include "dosewire/GridSize.h"
#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/PatientModel.h"
#include "dosewire/RequestID.h"
#include "dosewire/UncertaintyContainer.h"
#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace fuzz_payloads {

// These values are the first byte of an input, so renumbering them changes which class a stored
// input loads. KIND_COUNT is the modulus in read() and must stay one above the last kind.
enum Kind : std::uint8_t {
    PATIENT_MODEL = 0,
    DOSE_GRID = 1,
    DOSE_RESULT = 2,
    DOSE_RESULT_POINTER = 3,  // as a message carries it: through a shared pointer
    KIND_COUNT = 4
};

inline Tavri::Array<char> text(const std::string& s) {
    return Tavri::toCharArray(s);
}

inline Tavri::CubicArray<float> volume(std::size_t w, std::size_t h, std::size_t d) {
    Tavri::CubicArray<float> v(w, h, d, 0.0f);
    for (std::size_t n = 0; n < v.size(); ++n) {
        // Values cycle through 0 to 4: cell 7 holds 2.
        v[n] = static_cast<float>(n % 5);
    }
    return v;
}

inline Tavri::DoseResult doseResult() {
    using namespace Tavri;
    return DoseResult(TestValueFactory::requestID("R1", "P", "PL", "B", "D", 3),
                      MCCalibrationMethod(), UncertaintyContainer(),
                      DoseGrid(volume(5, 5, 3), GridSize(1, 1, 1)));
}

inline void read(std::uint8_t selector, portable_binary_iarchive& ar) {
    // The remainder maps any byte to a kind: 7 gives 3, DOSE_RESULT_POINTER. Exceptions from
    // loading pass to the caller.
    switch (selector % KIND_COUNT) {
        case PATIENT_MODEL: {
            Tavri::PatientModel model(text("x"), Tavri::DensityGrid());
            ar >> model;
            break;
        }
        case DOSE_GRID: {
            Tavri::DoseGrid grid;
            ar >> grid;
            break;
        }
        case DOSE_RESULT: {
            Tavri::DoseResult result = doseResult();
            ar >> result;
            break;
        }
        case DOSE_RESULT_POINTER: {
            // Starts null, so loading must create the object instead of overwriting an existing
            // one as above.
            boost::shared_ptr<Tavri::DoseResult> result;
            ar >> result;
            break;
        }
    }
}

template <class T>
std::string seed(Kind kind, const T& value) {
    std::stringstream ss;
    {
        // The inner scope destroys the archive before the stream's contents are taken.
        portable_binary_oarchive ar(ss);
        ar << value;
    }
    return std::string(1, static_cast<char>(kind)) + ss.str();
}

// Valid archives of every payload, small enough for the fuzzer to mutate.
inline std::vector<std::string> seeds() {
    using namespace Tavri;
    // Each kind must match the type read() loads for it; seed() accepts any T, so the compiler
    // won't catch a mismatch.
    return {
        seed(PATIENT_MODEL,
             PatientModel(text("PM"), DensityGrid(volume(5, 5, 3), GridSize(1, 1, 1)))),
        seed(DOSE_GRID, DoseGrid(volume(5, 6, 3), GridSize(2, 2, 2.5))),
        seed(DOSE_RESULT, doseResult()),
        seed(DOSE_RESULT_POINTER,
             boost::shared_ptr<Tavri::DoseResult>(new Tavri::DoseResult(doseResult()))),
    };
}

}  // namespace fuzz_payloads
