#pragma once

// The words for the collimators of CyberKnife beams: the two circular collimators and the
// Incise2 multileaf collimator.
namespace CKCollimatorType {
extern const char* const FIXED;    // "FC"
extern const char* const IRIS;     // "RS"
extern const char* const INCISE2;  // "I2"
}  // namespace CKCollimatorType
