/*
 * Turns a dose grid and the weighted voxel lists of regions into cumulative dose volume histograms
 * and writes two text files per region, the curve and its statistics. Each bin holds its upper
 * dose edge, the fraction of the volume in it and the fraction in it or any higher bin. computeDVH
 * fills these, dose_at_volume reads the curve backwards, and storeDVHs picks distinct file names
 * before writing. A file or directory that cannot be created is logged and skipped, while a file
 * cut short or a target that is no regular file ends the storing with an exception.
 */
#include "plancalc/results/DoseVolumeHistogram.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <set>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/ResultFile.h"
#include "plancalc/frame/escapeXML.h"

namespace {

// Shared by the exception and the log record so that both give the same reason.
const char NOT_A_FILE_TEXT[] = "is not a regular file; nothing was written to it";

}  // namespace

// Here v is a fraction of the volume, and the result is the dose that this fraction receives at
// least. A fraction of 0 or less gives the maximum dose, 1 or more the minimum.
float dvh_type::dose_at_volume(float v) const {
    if (v <= 0.0f)
        return maxDose;
    if (v >= 1.0f)
        return minDose;
    if (maxDose == 0.0f)
        return 0.0f;
    // Writing b + 1 < size instead of b < size - 1 keeps an empty histogram from wrapping around
    // to a huge unsigned limit.
    for (std::size_t b = 0; b + 1 < bins.size(); ++b) {
        const float cumulative = bins[b][2];
        const float next = bins[b + 1][2];
        if (cumulative == v)
            return bins[b][0];
        if (cumulative > v && v > next) {
            // Linear interpolation between two bin edges. With edges 5.0 and 5.1, cumulative
            // fractions 0.96 and 0.92 and v = 0.95, the dose is 5.0 + 0.1 / -0.04 * -0.01 = 5.025.
            // The strict comparisons above rule out a zero divisor.
            float dose =
                bins[b][0] + (bins[b + 1][0] - bins[b][0]) / (next - cumulative) * (v - cumulative);
            // Bin edges can lie outside the doses that really occur in the region, so the result
            // is held between its minimum and maximum.
            if (dose < minDose)
                dose = minDose;
            if (dose > maxDose)
                dose = maxDose;
            return dose;
        }
    }
    // Reached when v is not above the fraction in the last bin, for example v = 0.05 with 10 % of
    // the volume there, as no further edge exists to interpolate towards.
    return maxDose;
}

boost::shared_ptr<DvhMap> computeDVH(const Tavri::CubicArray<float>& dose,
                                     const Tavri::GridSize& voxelSize,
                                     const resample3d::roi_voxel_lists& voxelLists) {
    // The maximum is taken over the whole grid, not per region, so all histograms share the same
    // bins.
    float dmax = 0.0f;
    for (const float d : dose)
        if (d > dmax)
            dmax = d;
    // The limit also bounds the number of bins, because their width stays at 0.1 Gy however high
    // the dose is.
    if (!(dmax <= DVH_MAX_DOSE)) {
        std::ostringstream message;
        message << "computeDVH: a summed dose of " << dmax << " Gy exceeds the " << DVH_MAX_DOSE
                << " Gy that the histograms cover";
        throw std::runtime_error(message.str());
    }
    // Above 10 Gy the bins are 0.1 Gy wide, so 25 Gy needs about 250; below, the width is a
    // hundredth of the maximum, so 4 Gy gives about 100 bins of 0.04 Gy. A grid without dose has
    // width 0 and a single bin.
    const float width = dmax > 10.0f ? 0.1f : dmax * 0.01f;
    std::size_t count = 1;
    if (width > 0.0f)
        count = static_cast<std::size_t>(std::ceil(dmax / width));
    count = std::max<std::size_t>(count, 1);
    const float voxelVolume =
        static_cast<float>(voxelSize.xDim() * voxelSize.yDim() * voxelSize.zDim());

    auto histograms = boost::make_shared<DvhMap>();
    for (const auto& region : voxelLists) {
        auto dvh = boost::make_shared<dvh_type>();
        dvh->bins.assign(count, {0.0f, 0.0f, 0.0f});
        for (std::size_t b = 0; b < count; ++b)
            dvh->bins[b][0] = static_cast<float>(b + 1) * width;
        float sumW = 0.0f;
        float total = 0.0f;
        // A region without a voxel list still gets an entry, with its bins at zero.
        if (region.second) {
            for (const auto& voxel : *region.second) {
                if (voxel.first >= dose.size())
                    throw std::out_of_range("computeDVH: voxel index outside the dose grid");
                const float d = dose[voxel.first];
                std::size_t bin = 0;
                if (width > 0.0f) {
                    // Bin b covers doses from b * width up to its upper edge: 0.25 Gy at width 0.1
                    // falls into bin 2 with edge 0.3. The maximum dose can land exactly on count
                    // and is put into the last bin. Limiting the value while it is still a float
                    // keeps the conversion to an integer in range.
                    const float position = std::floor(d / width);
                    if (position > 0.0f)
                        bin = std::min(
                            static_cast<std::size_t>(std::min(position, static_cast<float>(count))),
                            count - 1);
                }
                dvh->bins[bin][1] += voxel.second;
                sumW += voxel.second;
                // The extremes are the voxel doses themselves, not bin edges, and a voxel counts
                // here whatever its weight.
                dvh->maxDose = std::max(dvh->maxDose, d);
                dvh->minDose = std::min(dvh->minDose, d);
                total += voxel.second * d;
            }
        }
        // Without any weight there is nothing to divide by, so the fractions remain zero.
        if (sumW > 0.0f) {
            dvh->bins[count - 1][1] /= sumW;
            dvh->bins[count - 1][2] = dvh->bins[count - 1][1];
            // Runs from the second highest bin down, since each cumulative value needs the one
            // above it: fractions 0.2, 0.3 and 0.5 become 1.0, 0.8 and 0.5. Capping at 1 absorbs
            // rounding errors in the sum.
            for (std::size_t b = count - 1; b-- > 0;) {
                dvh->bins[b][1] /= sumW;
                dvh->bins[b][2] = std::min(1.0f, dvh->bins[b][1] + dvh->bins[b + 1][2]);
            }
            dvh->bins[0][2] = std::min(1.0f, dvh->bins[0][2]);
            dvh->meanDose = total / sumW;
        }
        // The factor 0.001 turns cubic millimetres into ccm: 500 full voxels of 2 x 2 x 2.5 mm
        // make 5 ccm.
        dvh->volume = voxelVolume * 0.001f * sumW;
        histograms->emplace(region.first, dvh);
    }
    return histograms;
}

// Keeps only ASCII letters, digits, '_' and '-', so "PTV 60.1" becomes "PTV601". The result may be
// empty, and different names may become equal; dvhFileNames deals with both.
std::string sanitizeFileName(std::string name) {
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) {
                                  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                           (c >= '0' && c <= '9') || c == '_' || c == '-');
                              }),
               name.end());
    return name;
}

namespace {

// Serves only to compare names: "PTV" and "ptv" would be the same file where the file system
// ignores case.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// Regions "A 1", "A1" and "A1_2" show the steps: the first two both reduce to A1, while A1_2 is
// unique and reserved. "A 1" then gets A1, and "A1" skips the reserved A1_2 and becomes A1_3.
std::map<std::string, std::string> dvhFileNames(const DvhMap& histograms) {
    std::map<std::string, std::string> base;
    std::map<std::string, int> uses;
    for (const auto& region : histograms) {
        std::string name = sanitizeFileName(region.first);
        if (name.empty())
            name = "ROI";
        base[region.first] = name;
        ++uses[lowerCase(name)];
    }
    // Names that nobody else sanitises to keep their file; the others share out the rest.
    std::set<std::string> taken;
    for (const auto& entry : base)
        if (uses[lowerCase(entry.second)] == 1)
            taken.insert(lowerCase(entry.second));
    std::map<std::string, std::string> names;
    for (const auto& entry : base) {
        const std::string key = lowerCase(entry.second);
        if (uses[key] == 1) {
            names[entry.first] = entry.second;
            continue;
        }
        std::string name = entry.second;
        for (int n = 2; taken.count(lowerCase(name)) != 0; ++n)
            name = entry.second + "_" + std::to_string(n);
        taken.insert(lowerCase(name));
        names[entry.first] = name;
    }
    return names;
}

DvhWriteError::DvhWriteError(const std::string& path, Code code)
    : MessageError(code == Code::NOT_A_FILE ? "DVH output file '" + path + "' " + NOT_A_FILE_TEXT
                                            : "Could not write DVH output file '" + path + "'") {
    // Creating the exception also writes the log record, so code that throws it needs no logging
    // of its own.
    if (code == Code::NOT_A_FILE)
        logError(RECORD_SOURCE(__func__), "DVH output file '", path, "' ", NOT_A_FILE_TEXT);
    else
        logError(RECORD_SOURCE(__func__), "Could not write DVH output file '", path, "'");
}

namespace {

// One histogram line per bin: upper edge, fraction, cumulative fraction.
std::string histogramText(const dvh_type& dvh) {
    std::ostringstream text;
    // Three significant digits, not three decimals: 12.34 is written as 12.3. The width has to be
    // repeated for each value because it applies to one output only.
    text << std::setprecision(3);
    for (const auto& bin : dvh.bins)
        text << std::setw(8) << bin[0] << "\t" << std::setw(8) << bin[1] << "\t" << std::setw(8)
             << bin[2] << "\n";
    return text.str();
}

std::string statisticsText(const dvh_type& dvh) {
    std::ostringstream text;
    text << "volume[ccm]: " << dvh.volume << "\n"
         << "max dose:    " << dvh.maxDose << "\n"
         << "mean dose:   " << dvh.meanDose << "\n"
         << "min dose:    " << dvh.minDose << "\n";
    // Each label gives the percentage of the volume, so D95 is the dose that 95 % of the region
    // receives at least.
    const struct {
        const char* label;
        float fraction;
    } levels[] = {{"D98:         ", 0.98f}, {"D95:         ", 0.95f}, {"D90:         ", 0.9f},
                  {"D80:         ", 0.8f},  {"D50:         ", 0.5f},  {"D20:         ", 0.2f},
                  {"D10:         ", 0.1f},  {"D5:          ", 0.05f}, {"D2:          ", 0.02f}};
    for (const auto& level : levels)
        text << level.label << dvh.dose_at_volume(level.fraction) << "\n";
    return text.str();
}

// Whether the file was written; one that was cut short is gone and throws.
bool store(const std::string& path, const std::string& content) {
    const ResultFile::Outcome outcome = ResultFile::write(path, content);
    if (outcome == ResultFile::Outcome::CUT_SHORT)
        throw DvhWriteError(path);
    if (outcome == ResultFile::Outcome::NOT_A_FILE)
        throw DvhWriteError(path, DvhWriteError::Code::NOT_A_FILE);
    // False leaves it to the caller to log the failure and carry on; the two outcomes above are
    // thrown instead.
    return outcome == ResultFile::Outcome::WRITTEN;
}

}  // namespace

void storeDVHs(const DvhMap& histograms, const std::string& directory) {
    try {
        boost::filesystem::create_directories(directory);
    } catch (const boost::filesystem::filesystem_error&) {
        logError(RECORD_SOURCE(__func__), "Could not create DVH output directory '", directory,
                 "'");
        // Without the directory no file could be written, so the call ends here with a log record
        // and no exception.
        return;
    }
    // Names are settled for all regions at once, because a suffix depends on which other regions
    // claim the same name.
    const std::map<std::string, std::string> names = dvhFileNames(histograms);
    for (const auto& region : histograms) {
        const dvh_type& dvh = *region.second;
        const std::string base = directory + "/" + names.at(region.first);

        // If the histogram cannot be created, the statistics of this region are skipped too and
        // the next region follows.
        if (!store(base + ".dvh", histogramText(dvh))) {
            logError(RECORD_SOURCE(__func__), "Could not create DVH output file '", base, ".dvh'");
            continue;
        }
        if (!store(base + ".txt", statisticsText(dvh)))
            logError(RECORD_SOURCE(__func__), "Could not create ROI statistics file '", base,
                     ".txt'");
    }
}
