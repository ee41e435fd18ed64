#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/Registration.h"
#include "DesktopClientDICOM/StructureSet.h"
#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/RoiProperties.h"
#include "DesktopClientResampler/contour_stack.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/patient_model.h"
#include "dosewire/CubicArray.h"
#include "dosewire/GridSize.h"
#include "dosewire/PatientModel.h"
#include "plancalc/frame/SessionArguments.h"
#include "plancalc/patient/IsoCenterTrafo.h"
#include "plancalc/patient/RoiAnalysis.h"

// Turns the imported CT series, its regions of interest and the settings into the patient
// model of every calculation request: mass densities on the calculation grid, in the axis
// order of the server's frame for the patient position. The whole pipeline runs in the
// constructor; afterwards the factory holds the results and sums the returned doses.
class PatientModelFactory : private boost::noncopyable {
public:
    using RoiVoxelLists = resample3d::roi_voxel_lists;
    using RoiPropertyMap = std::map<std::string, RoiProperties>;
    using ImageNode = boost::shared_ptr<resample3d::algorithm<resample3d::image_stack<float>>>;

    // Converts `ctGrid` from CT numbers to mass densities and flips it upright in place; a
    // caller that hands over its only reference has it freed as soon as the model no longer
    // needs it. `registration` may be null. Failures propagate as raised.
    PatientModelFactory(const SessionArguments* sessionArguments, const ImageSet* imageSet,
                        boost::shared_ptr<Grid3D<float>> ctGrid,
                        boost::shared_ptr<StructureSet> structureSet,
                        const Registration* registration);
    ~PatientModelFactory();

    // The calibrated, upright density image of the CT grid.
    ImageNode packageAndCalibrateImage(const boost::shared_ptr<Grid3D<float>>& ctGrid) const;
    // Packs the final density stack for the server; sets the model, first voxel, grid corner
    // and isocentre transformation.
    void createDensityGrid(const boost::shared_ptr<resample3d::image_stack<float>>& densities);
    // Adds a returned dose; one of other dimensions than the calculation grid's throws
    // std::runtime_error before any voxel is read, and the sum stays as it was.
    void addDoseGrid(const Tavri::CubicArray<float>& dose);
    boost::shared_ptr<std::vector<RoiAnalysis>> getRoiAnalysis() const;

    const boost::shared_ptr<Tavri::PatientModel>& getPatientModel() const { return patientModel; }
    const boost::shared_ptr<IsoCenterTrafo>& getIsoCenterTrafo() const { return isoCenterTrafo; }
    const boost::shared_ptr<Tavri::GridSize>& getGridSize() const { return gridSize; }
    const boost::shared_ptr<std::array<int, 3>>& getGridDimensions() const {
        return gridDimensions;
    }
    const boost::shared_ptr<std::array<double, 3>>& getGridCorner() const { return gridCorner; }
    // Empty until the first dose arrives; in the server's axis order.
    const boost::shared_ptr<Tavri::CubicArray<float>>& getDoseSum() const { return doseSum; }
    const boost::shared_ptr<std::array<double, 3>>& getFirstVoxelPosition() const {
        return firstVoxelPosition;
    }
    const boost::shared_ptr<RoiVoxelLists>& getRoiVoxelLists() const { return roiVoxelLists; }
    // The final densities on the calculation grid in image axis order.
    const boost::shared_ptr<Grid3D<float>>& getDensityGrid() const { return densityGrid; }
    const boost::shared_ptr<RoiPropertyMap>& getRoiProperties() const { return roiProperties; }

private:
    void createResampledPatientModel(boost::shared_ptr<Grid3D<float>> ctGrid,
                                     const boost::shared_ptr<StructureSet>& structureSet,
                                     const Registration* registration);
    boost::shared_ptr<resample3d::algorithm<resample3d::contour_stack>> createContourStack(
        const StructureSetRoi& roi, const ImageSet& imageSet) const;

    const SessionArguments* sessionArguments;
    const ImageSet* imageSet;
    boost::shared_ptr<Tavri::PatientModel> patientModel;
    boost::shared_ptr<IsoCenterTrafo> isoCenterTrafo;
    boost::shared_ptr<Tavri::GridSize> gridSize;
    boost::shared_ptr<std::array<int, 3>> gridDimensions;
    boost::shared_ptr<std::array<double, 3>> gridCorner;
    boost::shared_ptr<Tavri::CubicArray<float>> doseSum;
    boost::shared_ptr<std::array<double, 3>> firstVoxelPosition;
    boost::shared_ptr<RoiVoxelLists> roiVoxelLists;
    boost::shared_ptr<Grid3D<float>> densityGrid;
    boost::shared_ptr<RoiPropertyMap> roiProperties;
};
