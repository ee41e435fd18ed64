#pragma once

#include <string>

// Beam-model revision to use for one beam-model identifier; -1 for none.
struct BeamModelVersionEntry {
    std::string ModelID;
    int Revision = -1;
};
