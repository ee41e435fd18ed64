#pragma once

#include "BeamModelIO/BeamModelIO.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Tavri {

class BeamModelIOFactory {
public:
    // Reads, verifies and parses a ".bbm" (or ".BBM") beam-model file. Throws
    // std::runtime_error.
    static boost::shared_ptr<BeamModelIO> makeBeamModelIOFromBbmFile(std::string fileName);
};

}  // namespace Tavri
