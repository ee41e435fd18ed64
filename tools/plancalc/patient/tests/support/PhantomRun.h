/*
 * Prepares everything a patient model test needs: settings, regions with known densities, and
 * probe points with the density expected there. A PhantomRun writes a CT series and a structure
 * set as DICOM files into a temporary directory, reads both back, applies the density settings to
 * the structures and then starts the factory on the result. The probes are looked up in the
 * factory's density grid through the nearest calculation voxel. The run owns the objects that the
 * factory is given by pointer, except the registration, which stays with the caller.
 */
#pragma once

// The phantom of the patient-model tests: its settings, regions and probes, and one run of
// the factory on it written as DICOM files and read back.

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/PhantomSeries.h"

namespace patientfixtures {

using dicomfixtures::FixtureContour;
using dicomfixtures::FixtureRoi;
using dicomfixtures::Phantom;

// WATER and BONE equal the densities that the table in phantomSettings assigns to 0 and 1000.
const float WATER = 1.0f;
const float BONE = 1.8f;
const float LUNG_LIFTED = 0.01f;

// Only the values that tests vary are parameters; everything else is the same for every run.
inline std::unique_ptr<SessionArguments> phantomSettings(
    double threshold, bool removeTable, bool keepTomo,
    const std::vector<RoiDensitySetting>& densities, double minOccupancy = 0.0) {
    const HUToDensityTable table({{-1000.f, 0.0012f}, {0.f, 1.f}, {1000.f, 1.8f}, {3000.f, 2.8f}},
                                 false);
    return std::make_unique<SessionArguments>(
        "127.0.0.1", true, "", "", "", "", "", "", std::vector<std::string>(), "", "",
        std::vector<BeamModelVersionEntry>(), std::array<double, 3>{2, 2, 2.5},
        Tavri::UncertaintyContainer::EXTRA_FINE, Tavri::MCCalibrationMethod::DOSE_TO_MEDIUM, table,
        densities, DensityOverrideRange{7.9f, 8.1f, 8.0f},
        DensityOverrideRange{4.44f, 4.64f, 4.54f}, 1.0, "", "", minOccupancy, threshold,
        removeTable, keepTomo);
}

// Regions: the body; a sphere of water; Inner inside Outer; two overlapping priority regions,
// the first also overlapping Outer and Inner; a bolus reaching beyond the CT.
const std::vector<RoiDensitySetting> phantomDensities = {{false, 0.6f, "Outer"},
                                                         {false, 1.4f, "Inner"},
                                                         {true, 0.8f, "PrioA"},
                                                         {true, 1.1f, "PrioB"},
                                                         {false, 1.0f, "Bolus"}};

// Centre and radius of the sphere; its centre in x is 0. The region has no entry in
// phantomDensities, so it must keep the density of the CT.
const double SPHERE_Y = 40, SPHERE_Z = 17.5, SPHERE_RADIUS = 12;

// The same rectangle is repeated on slices 2 to 13, twelve contours in all, so the boxes begin
// above the first slice of the phantom.
inline std::vector<FixtureContour> rectangleSlices(double x0, double y0, double x1, double y1) {
    std::vector<FixtureContour> contours;
    for (int k = 2; k <= 13; ++k) {
        contours.push_back(
            dicomfixtures::rectangleContour(x0, y0, x1, y1, k * Phantom::SLICE_STEP));
    }
    return contours;
}

inline std::vector<FixtureRoi> phantomRois() {
    std::vector<FixtureRoi> rois;
    FixtureRoi body;
    body.number = 1;
    body.name = "BODY";
    for (int k = 0; k < Phantom::SLICES; ++k) {
        body.contours.push_back(dicomfixtures::circleContour(0, 0, 72, k * Phantom::SLICE_STEP));
    }
    rois.push_back(body);
    FixtureRoi sphere;
    sphere.number = 2;
    sphere.name = "Sphere";
    for (int k = 0; k < Phantom::SLICES; ++k) {
        // A slice cuts the sphere in a circle of radius sqrt(r * r - dz * dz): 7.5 mm from the
        // centre this is sqrt(144 - 56.25), about 9.4 mm. The strict comparison leaves out a slice
        // that only touches the sphere, whose circle would have radius 0.
        const double dz = k * Phantom::SLICE_STEP - SPHERE_Z;
        if (std::fabs(dz) < SPHERE_RADIUS) {
            sphere.contours.push_back(dicomfixtures::circleContour(
                0, SPHERE_Y, std::sqrt(SPHERE_RADIUS * SPHERE_RADIUS - dz * dz),
                k * Phantom::SLICE_STEP));
        }
    }
    rois.push_back(sphere);
    // The names match those in phantomDensities. PrioA and PrioB share x 5 to 20 and y 2 to 14,
    // whose middle (12.5, 8) is a probe. The probe (-8, -12) lies in Outer and PrioA but left of
    // Inner, which starts at x = -6.
    const struct {
        const char* name;
        double x0, y0, x1, y1;
    } boxes[] = {{"Outer", -15, -50, 15, -5},
                 {"Inner", -6, -34, 6, -16},
                 {"PrioA", -15, -20, 20, 14},
                 {"PrioB", 5, 2, 35, 24},
                 {"Bolus", 78, -12, 110, 12}};
    // BODY and Sphere hold numbers 1 and 2, so the boxes continue from 3 and each region number
    // stays unique.
    int number = 3;
    for (const auto& b : boxes) {
        FixtureRoi roi;
        roi.number = number++;
        roi.name = b.name;
        roi.contours = rectangleSlices(b.x0, b.y0, b.x1, b.y1);
        rois.push_back(roi);
    }
    return rois;
}

// The image set with another ManufacturerModelName.
inline std::unique_ptr<ImageSet> withModelName(const ImageSet& s, const std::string& name) {
    // This refers to data inside s, so s must outlive the call. A caller may still assign the
    // result to the pointer that owns s, since the new set is complete before the old one is
    // destroyed.
    const auto& p = s.getImagePosition();
    return std::make_unique<ImageSet>(
        s.getPatientName(), s.getPatientID(), s.getPatientBirthDate(), s.getPatientSex(),
        s.getStudyInstanceUID(), s.getStudyDate(), s.getStudyTime(), s.getStudyID(),
        s.getSeriesInstanceUID(), s.getSeriesDate(), s.getSeriesTime(), s.getAccessionNumber(),
        s.getImagePositionPatientText(), s.getImageOrientationPatientText(),
        s.getPatientPositionText(), s.getFrameOfReferenceUID(), name, s.getStationName(),
        s.getStudyDescription(), s.getConvolutionKernel(), s.getSOPInstanceUIDs(),
        s.getOrientation(), s.getPatientPosition(), p[0], p[1], p[2], s.getPixelSpacing()[0],
        s.getPixelSpacing()[1], s.getSlicePositions(), s.getSpecificCharacterSet());
}

// What one run of the factory keeps alive: its files, settings, image set, CT grid, structures,
// the records it writes and the factory itself.
class FactoryRun {
protected:
    // Starts the factory on what the run has read, its records captured from here on.
    void startFactory(const Registration* registration) {
        // Drops what writing and reading the files may have logged, so that records() holds only
        // what follows from the factory's start.
        log_.clear();
        // The factory receives plain pointers to the settings and the image set, so both must be
        // in place before this call and stay alive as long as the factory.
        factory_ = std::make_unique<PatientModelFactory>(settings_.get(), images_.get(), ct_,
                                                         structures_, registration);
    }

    // Members are destroyed in reverse order of declaration: the factory goes first, while the
    // settings and images it points to still exist, and the log capture goes last. Keep this order
    // when adding members.
    LogCapture log_;
    TempDir dir_;
    std::unique_ptr<SessionArguments> settings_;
    std::unique_ptr<ImageSet> images_;
    boost::shared_ptr<Grid3D<float>> ct_;
    boost::shared_ptr<StructureSet> structures_;
    std::unique_ptr<PatientModelFactory> factory_;
};

// One run of the factory on the phantom written as DICOM files and read back.
class PhantomRun : private FactoryRun {
public:
    PhantomRun(const std::string& position, Phantom::Couch couch,
               std::unique_ptr<SessionArguments> settings, bool withRois = true,
               const std::string& manufacturerModel = "FixtureScanner",
               const Registration* registration = nullptr,
               const std::vector<FixtureRoi>* rois = nullptr, int slices = Phantom::SLICES) {
        // Taken over first because the density settings are read from it further down; the pointer
        // must not be null.
        settings_ = std::move(settings);
        dicomfixtures::FixturePatient patient;
        // The slice count changes the CT only; phantomRois still draws its contours for the full
        // Phantom::SLICES.
        dicomfixtures::CtSeries series =
            dicomfixtures::phantomSeries(patient, position, couch, slices);
        series.manufacturerModelName = manufacturerModel;
        const std::vector<std::string> files =
            dicomfixtures::writeCtSeries(series, dir_.file("ct"));
        // The call returns the density grid and also fills images_, which the model name check
        // below relies on.
        ct_ = boost::shared_ptr<Grid3D<float>>(ImageSetReader::getDensityGrid(files, images_));
        // DICOM drops a text's trailing blanks as padding; the factory gets the name as given.
        if (images_->getManufacturerModelName() != manufacturerModel)
            images_ = withModelName(*images_, manufacturerModel);
        dicomfixtures::StructureSetSpec spec;
        spec.patient = patient;
        if (withRois) {
            // A caller's own regions replace the phantom's; they are not used when withRois is
            // false, and the structure set then has no regions.
            spec.rois = rois ? *rois : phantomRois();
        }
        const std::string rtss = dicomfixtures::writeStructureSet(spec, dir_.file("rtss.dcm"));
        structures_ = boost::shared_ptr<StructureSet>(StructureSetReader::getStructureSet(rtss));
        // The overrides must be on the structures before the factory starts, since it is handed
        // the structures as they are at that moment.
        structures_->applyDensitySettings(settings_->roiDensityMap(),
                                          settings_->densityOverrideRanges());
        startFactory(registration);
    }

    PatientModelFactory& factory() { return *factory_; }
    const ImageSet& images() const { return *images_; }
    std::vector<std::string> records() const { return log_.records(); }

    // Index of the calculation voxel whose centre is nearest to (x, y, z).
    std::array<int, 3> voxel(double x, double y, double z) const {
        // Positions count from the centre of the first voxel, so rounding the distance in voxel
        // sizes gives the nearest centre: with a first centre of -100 and a size of 2, x = -40
        // gives index 30. The result is not limited to the grid, so the point has to lie inside
        // it.
        const auto& first = *factory_->getFirstVoxelPosition();
        const Tavri::GridSize& gs = *factory_->getGridSize();
        const double p[3] = {x, y, z};
        const double s[3] = {gs.xDim(), gs.yDim(), gs.zDim()};
        std::array<int, 3> index{};
        for (int d = 0; d < 3; ++d) {
            index[d] = static_cast<int>(std::lround((p[d] - first[d]) / s[d]));
        }
        return index;
    }

    float density(double x, double y, double z) const {
        const Grid3D<float>& g = *factory_->getDensityGrid();
        const auto i = voxel(x, y, z);
        // The grid is addressed by slice, row and column, the reverse of the x, y, z order of the
        // index.
        return g.slices[i[2]][i[1]][i[0]];
    }
};

// A probe has no z; the test chooses the height, which must lie within the slices that the regions
// cover.
struct Probe {
    const char* what;
    double x, y;
    float expected;
};

// Every probe lies at least 5.7 mm inside its region, so its calculation voxel's sub-samples
// see only that region's CT voxels.
const Probe phantomProbes[] = {
    {"water", -40, 20, WATER},
    {"sphere (water, no override)", 0, SPHERE_Y, WATER},
    {"bone ring", Phantom::BONE_X + 11, Phantom::INSERT_Y, BONE},
    {"water in the bone's hole", Phantom::BONE_X, Phantom::INSERT_Y, WATER},
    {"lung lifted to the minimum density", Phantom::LUNG_X, Phantom::INSERT_Y, LUNG_LIFTED},
    {"Inner inside Outer", 0, -27, 1.4f},
    {"Outer only", 0, -42, 0.6f},
    {"priority PrioA over Outer", -8, -12, 0.8f},
    {"PrioA keeps its overlap with PrioB", 12.5, 8, 0.8f},
    {"PrioB only", 28, 8, 1.1f},
    {"bolus over air inside the CT", 86, 0, 1.0f},
    {"bolus outside the CT", 100, 0, 1.0f},
    {"air outside the regions is vacuum", -85, -85, 0.0f},
};

}  // namespace patientfixtures
