#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/patient_model.h"
#include "dosewire/CubicArray.h"
#include "dosewire/GridSize.h"
#include "plancalc/frame/MessageError.h"

// The dose-volume histogram of one region, weighted by the voxels' fractions inside it.
struct dvh_type {
    float volume = 0.0f;    // cm³
    float meanDose = 0.0f;  // Gy; 0 for a region without voxel weight
    float maxDose = 0.0f;
    float minDose = 1e10f;
    // Per bin, ascending: upper dose edge (Gy), fraction in the bin, fraction in it or above.
    std::vector<std::array<float, 3>> bins;

    // The dose that at least `volumeFraction` of the region receives.
    float dose_at_volume(float volumeFraction) const;
};

using DvhMap = std::map<std::string, boost::shared_ptr<dvh_type>>;

// The largest summed dose (Gy) the histograms take, far above any treatment, so that a
// corrupt dose cannot ask for bins without bound: 0.1 Gy bins stay within 10 million.
const float DVH_MAX_DOSE = 1.0e6f;

// Histograms of every region of `voxelLists` over the summed dose in image axis order (the
// frame in which the voxel indices count). An index outside the dose throws std::out_of_range,
// a dose above DVH_MAX_DOSE (or infinite) std::runtime_error.
boost::shared_ptr<DvhMap> computeDVH(const Tavri::CubicArray<float>& imageOrderDose,
                                     const Tavri::GridSize& voxelSize,
                                     const resample3d::roi_voxel_lists& voxelLists);

// Only the ASCII letters, digits, "_" and "-" of `name`.
std::string sanitizeFileName(std::string name);

// The file base name of each region: its sanitised name, "ROI" when nothing is left, with "_2",
// "_3", … for names that would share a file (compared without case, as Windows does). Names
// without a collision stay as they are.
std::map<std::string, std::string> dvhFileNames(const DvhMap& histograms);

// Raised when a histogram file was created but could not be written completely (the file has
// been removed), or when its name is not a regular file (left as it was).
class DvhWriteError : public MessageError {
public:
    enum class Code { CUT_SHORT, NOT_A_FILE };
    // Writes its Error record to the client log.
    explicit DvhWriteError(const std::string& path, Code code = Code::CUT_SHORT);
};

// Writes "<name>.dvh" and "<name>.txt" per region into `directory` (created with its
// parents). A directory or file that cannot be created costs its Error record and its files
// only; a file that cannot be written or closed completely is removed and throws
// DvhWriteError, as does a name that is not a regular file.
void storeDVHs(const DvhMap& histograms, const std::string& directory);
