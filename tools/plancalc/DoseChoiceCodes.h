#pragma once

// Dose mode and accuracy level by the numbers dosewire gives them.
// Stand-in until Tavri::MCCalibrationMethod and Tavri::UncertaintyContainer
// are merged into plancalc's tree: SessionArguments then holds those classes
// and this header goes.
enum class DoseMode : int { DOSE_TO_MEDIUM = 0, DOSE_TO_WATER = 1, COPY_DENSITY = 2 };

enum class AccuracyLevel : int {
    FAST = 1,
    EXTRA_FINE = 2,
    EXTRA_FAST = 3,
    FINE = 4,
    COMMISSIONING = 5,
    ULTIMATE = 6
};
