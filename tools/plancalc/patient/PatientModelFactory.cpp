/*
 * Turns a CT grid, its regions and an optional registration into the density grid for the
 * calculation, and later sums the returned doses. The constructor runs the whole pipeline:
 * calibrate and place the image, take out the couch, find the volume to cover, lay the grid over
 * it, resample and package. Stages fill members that later ones dereference, so their order
 * matters: gridSize comes before the density grid and gridCorner before isoCenterTrafo.
 * addDoseGrid and getRoiAnalysis use these members without null checks and rely on a finished
 * constructor.
 */
#include "plancalc/patient/PatientModelFactory.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <sstream>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/bounded_coordinate_system_maker.h"
#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/contour_bounding_box.h"
#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "dosewire/DensityGrid.h"
#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/toCharArray.h"
#include "plancalc/patient/CTToMassDensityConverter.h"
#include "plancalc/patient/checkReturnedDose.h"
#include "plancalc/patient/computeRoiAnalysis.h"
#include "plancalc/patient/orientationFlips.h"
#include "plancalc/patient/removeTreatmentTable.h"

namespace {

using resample3d::bounded_coordinate_system;
using resample3d::bounding_box;
using resample3d::range;
using resample3d::range_with_regular_spacing;

template <class... Pieces>
void notify(const Pieces&... pieces) {
    logNotification(RECORD_SOURCE("PatientModelFactory"), pieces...);
}

template <class... Pieces>
void warn(const Pieces&... pieces) {
    logWarning(RECORD_SOURCE("PatientModelFactory"), pieces...);
}

// Lists the rows for the log with the six decimals of std::to_string: (0, 1) and (1000, 1.6) give
// "(0.000000, 1.000000), (1000.000000, 1.600000)". An empty table gives an empty text.
std::string tableText(const std::vector<std::pair<float, float>>& table) {
    std::string text;
    for (std::size_t r = 0; r < table.size(); ++r) {
        if (r > 0) {
            text += ", ";
        }
        text += "(" + std::to_string(table[r].first) + ", " + std::to_string(table[r].second) + ")";
    }
    return text;
}

// Columns and rows in which some slice reaches the threshold, with one voxel of margin; every
// slice.
boost::shared_ptr<bounded_coordinate_system> detectOutlineByThreshold(
    const Grid3D<float>& grid, const boost::shared_ptr<bounded_coordinate_system>& cs,
    float threshold) {
    const int nx = grid.nx;
    const int ny = grid.ny;
    std::vector<bool> usedColumns(static_cast<std::size_t>(nx), false);
    std::vector<bool> usedRows(static_cast<std::size_t>(ny), false);
    bool any = false;
    for (int z = 0; z < grid.nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            const float* row = grid.slices[z][y];
            for (int x = 0; x < nx; ++x) {
                // One voxel in one slice is enough to keep its column and row. A NaN fails the
                // comparison and marks nothing.
                if (row[x] >= threshold) {
                    usedColumns[x] = true;
                    usedRows[y] = true;
                    any = true;
                }
            }
        }
    }
    // With no voxel at the threshold there is no outline to narrow to, so the full extent of the
    // image is returned.
    if (!any) {
        return boost::make_shared<bounded_coordinate_system>(*cs);
    }
    // Moves each end inwards while neither the current position nor its inner neighbour is used,
    // which leaves the one voxel of margin. With 10 columns of which 4 to 6 are used, a stops at 3
    // and b at 7.
    const auto narrowed = [](const std::vector<bool>& used, const boost::shared_ptr<range>& axis) {
        const int n = static_cast<int>(used.size());
        int a = 0;
        while (a + 1 < n && !used[a] && !used[a + 1]) {
            ++a;
        }
        int b = n - 1;
        while (b - 1 >= 0 && !used[b] && !used[b - 1]) {
            --b;
        }
        // An axis with a single position gives a equal to b; it is reset to its full range and
        // returned unchanged below.
        if (a >= b) {
            a = 0;
            b = n - 1;
        }
        if (a > 0 || b < n - 1) {
            // The last argument counts intervals, not positions: a = 3 and b = 7 give 4 intervals,
            // hence 5 positions starting at origin + 3 * spacing.
            return boost::shared_ptr<range>(boost::make_shared<range_with_regular_spacing>(
                axis->origin() + axis->spacing() * a, axis->spacing(),
                static_cast<unsigned>(b - a)));
        }
        return axis;
    };
    return boost::make_shared<bounded_coordinate_system>(narrowed(usedColumns, cs->x()),
                                                         narrowed(usedRows, cs->y()), cs->z());
}

// Copies element by element, with the same row and column order, because the registration and the
// resampler use different matrix types.
resample3d::transformation_matrix toMatrix(const Registration::Matrix& m) {
    resample3d::transformation_matrix t;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            t(r, c) = m(r, c);
        }
    }
    return t;
}

using ImageNode = PatientModelFactory::ImageNode;

// The working image with the treatment couch removed where the settings ask for it; a
// TomoTherapy couch stays when the settings keep it.
ImageNode removeCouchWhereAsked(ImageNode image, const SessionArguments& settings,
                                const ImageSet& imageSet) {
    // Three ways out: removal switched off, a ring gantry couch that the settings keep, or the
    // image that removeTreatmentTable returns. The first two hand back the image they were given
    // and log why.
    if (!settings.removeTreatmentTable()) {
        notify("Automatic removal of treatment couch OFF");
        return image;
    }
    notify("Automatic removal of treatment couch ON");
    const std::string& model = imageSet.getManufacturerModelName();
    // Both parts must hold: on another scanner model the keep setting has no effect, and without
    // the setting these two models are treated like the rest.
    if ((model == "Ring Gantry" || model == "Hi-Art") && settings.alwaysKeepTomotherapyTable()) {
        notify("TomoTherapy treatment table was not removed from image set");
        return image;
    }
    const int position = imageSet.getPatientPosition();
    // HFP and FFP count as prone, and so does a code outside the four known positions.
    const bool prone = !(position == ImageSet::HFS || position == ImageSet::FFS);
    return removeTreatmentTable(image, prone);
}

// The volume the calculation grid must cover: a millimetre cube at the image's centre united
// with every region (a region without a density override only where it lies on the image) and,
// with a threshold, the outline of the calibrated image. Regions wholly outside the image are
// dropped from `nodes`; without regions the volume is the whole image.
bounding_box calculationVolume(std::vector<resample3d::contour_node>& nodes,
                               const StructureSet::RoiList& rois, const ImageNode& calibrated,
                               double threshold) {
    const auto cs = calibrated->raw_result()->coordinate_system();
    const bounding_box imageBox(cs);
    const double centre[3] = {(cs->x()->origin() + cs->x()->end()) / 2,
                              (cs->y()->origin() + cs->y()->end()) / 2,
                              (cs->z()->origin() + cs->z()->end()) / 2};
    // The cube gives the union a non-empty start inside the image, so that regions and outline can
    // only enlarge it.
    bounding_box volume(centre[0] - 0.5, centre[0] + 0.5, centre[1] - 0.5, centre[1] + 0.5,
                        centre[2] - 0.5, centre[2] + 0.5);
    if (rois.empty()) {
        return imageBox;
    }
    std::vector<bool> usable(rois.size(), true);
    // nodes and rois run in parallel, one node per region in the same order. That is why unusable
    // regions are only marked here and taken out after the loop.
    for (std::size_t i = 0; i < rois.size(); ++i) {
        const bounding_box outline = *resample3d::outline_box(nodes[i]);
        // A region with an assigned density brings its own material, so its whole outline counts
        // even where it reaches beyond the CT.
        if (rois[i]->getDensity() > 0) {
            volume.unite(outline);
            continue;
        }
        // Works on a copy, and only the part inside the image is united: without an assigned
        // density there is no CT data beyond the image to fill the region from.
        bounding_box inside = outline;
        try {
            inside.intersect(imageBox);
        } catch (const std::runtime_error&) {
            // An ROI wholly outside the CT takes no part in the model.
            usable[i] = false;
            continue;
        }
        volume.unite(inside);
    }
    // A negative threshold switches the detection off. Zero still runs it, which gets a record of
    // its own below.
    if (threshold >= 0) {
        const auto outline = detectOutlineByThreshold(*calibrated->raw_result()->grid(), cs,
                                                      static_cast<float>(threshold));
        volume.unite(bounding_box(outline));
        std::ostringstream text;
        text << threshold;
        notify("Automatic detection of calculation volume outline with density threshold ",
               text.str());
        if (threshold == 0) {
            notify(
                "Density threshold 0 keeps every voxel: the calculation volume outline spans the "
                "whole image and no density is cleared");
        }
    } else {
        notify("Automatic detection of calculation volume outline OFF");
    }
    std::vector<resample3d::contour_node> kept;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (usable[i]) {
            kept.push_back(nodes[i]);
        }
    }
    nodes.swap(kept);
    // If every region was dropped, the result is the whole image, as for a plan without regions,
    // and the volume gathered above is not used.
    return nodes.empty() ? imageBox : volume;
}

// The calculation grid and the way back from it to the CT. Without a registration the two share
// one frame and no matrix is needed.
struct CalculationFrame {
    boost::shared_ptr<bounded_coordinate_system> cs;
    resample3d::patient_model::matrix_ptr trafo;  // null without a registration
};

// The calculation grid over `volume`; with a registration over the box of the volume's
// corners moved by it, and the inverse transformation that takes the grid back to the CT.
CalculationFrame calculationFrame(const bounding_box& volume, const Registration* registration,
                                  const std::array<double, 3>& gs) {
    if (!registration) {
        return {
            resample3d::bounded_coordinate_system_maker::compute_bcs(volume, gs[0], gs[1], gs[2]),
            nullptr};
    }
    resample3d::transformation_matrix m = toMatrix(registration->getMatrix());
    double lo[3] = {0, 0, 0};
    double hi[3] = {0, 0, 0};
    // The bits of the counter pick the corner: 5 is binary 101, so it takes the maximum in x, the
    // minimum in y and the maximum in z. All eight are needed because a rotation can make a
    // different corner the outermost one on each axis.
    for (int corner = 0; corner < 8; ++corner) {
        const auto p = m.transform_point((corner & 1) ? volume.max(0) : volume.min(0),
                                         (corner & 2) ? volume.max(1) : volume.min(1),
                                         (corner & 4) ? volume.max(2) : volume.min(2));
        for (int d = 0; d < 3; ++d) {
            // The first corner seeds both limits. Starting from the zeros above would pull the
            // origin into the box even when the moved volume lies far from it.
            lo[d] = corner == 0 ? p[d] : std::min(lo[d], p[d]);
            hi[d] = corner == 0 ? p[d] : std::max(hi[d], p[d]);
        }
    }
    CalculationFrame frame;
    frame.cs = resample3d::bounded_coordinate_system_maker::compute_bcs(
        bounding_box(lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]), gs[0], gs[1], gs[2]);
    // Inverted only after the corners were moved: they go from CT to plan, while the resampler
    // needs the way from a grid position back to the CT.
    m.invert();
    frame.trafo = boost::make_shared<const resample3d::transformation_matrix>(m);
    return frame;
}

// The calculation volume comes from the image and its regions: at the given grid size it may
// need more voxels than a grid can hold.
void refuseGridLargerThanAGrid(const bounded_coordinate_system& cs,
                               const std::array<double, 3>& gs) {
    // Held in 64 bits so that the product does not overflow before it is compared: 2048 positions
    // on each axis already give 8589934592, beyond a 32-bit integer.
    const std::int64_t ticks[3] = {cs.x()->number_of_ticks(), cs.y()->number_of_ticks(),
                                   cs.z()->number_of_ticks()};
    if (ticks[0] * ticks[1] * ticks[2] > Grid3D<float>::max_voxels) {
        std::ostringstream text;
        text << "The calculation grid of " << ticks[0] << " x " << ticks[1] << " x " << ticks[2]
             << " voxels of " << gs[0] << " x " << gs[1] << " x " << gs[2]
             << " mm (GridSize) exceeds the largest grid of " << Grid3D<float>::max_voxels
             << " voxels";
        throw std::length_error(text.str());
    }
}

void logGridSettingsAndIgnoredVolume(const std::array<double, 3>& gs, double minOccupancy,
                                     float ignored) {
    // One stream serves all records and is emptied before each new value, as the earlier text
    // would otherwise run into the next.
    std::ostringstream text;
    text << gs[0] << ", " << gs[1] << ", " << gs[2];
    notify("Calculation grid dimensions: ", text.str(), "[mm]");
    text.str("");
    text << minOccupancy;
    notify("Minimum ROI occupancy ", text.str(), " (fraction of voxel volume)");
    // A volume of zero leaves no record, which is also the case for a model built without regions.
    // From 1000 ccm on the record becomes a warning.
    if (ignored > 0) {
        text.str("");
        text << ignored;
        if (ignored < 1000)
            notify("High-density volume that was ignored in dose computation had a capacity of ",
                   text.str(), " ccm");
        else
            warn("High-density volume that was ignored in dose computation had a capacity of ",
                 text.str(),
                 " ccm. Consider the possibility that no patient outline contour was present");
    }
}

}  // namespace

PatientModelFactory::PatientModelFactory(const SessionArguments* sessionArguments,
                                         const ImageSet* imageSet,
                                         boost::shared_ptr<Grid3D<float>> ctGrid,
                                         boost::shared_ptr<StructureSet> structureSet,
                                         const Registration* registration)
    : sessionArguments(sessionArguments), imageSet(imageSet) {
    // Checked before the first dereference. The registration is not part of the test, since null
    // is its regular value for a plan in the image's own frame.
    if (!sessionArguments || !imageSet || !ctGrid || !structureSet) {
        throw std::invalid_argument(
            "PatientModelFactory received no settings, image set, CT "
            "grid or structure set");
    }
    // The CT grid is moved on so that this constructor keeps no reference that would hold it in
    // memory through the pipeline.
    createResampledPatientModel(std::move(ctGrid), structureSet, registration);
}

// Releases the results in the order written here, not in the reverse order of their declaration.
PatientModelFactory::~PatientModelFactory() {
    roiProperties.reset();
    densityGrid.reset();
    roiVoxelLists.reset();
    firstVoxelPosition.reset();
    doseSum.reset();
    gridCorner.reset();
    gridDimensions.reset();
    gridSize.reset();
    isoCenterTrafo.reset();
    patientModel.reset();
}

// Turns the CT grid into a density image with a position in space. The grid is rewritten in place,
// so the CT numbers are gone afterwards and a second call on the same grid would calibrate
// densities.
PatientModelFactory::ImageNode PatientModelFactory::packageAndCalibrateImage(
    const boost::shared_ptr<Grid3D<float>>& ctGrid) const {
    const auto& table = sessionArguments->huToDensityMap();
    CTToMassDensityConverter::convert(*ctGrid, table, sessionArguments->densityOverrideRanges());
    notify("Applied HU-Mass Density table ", tableText(table));

    const int orientation = imageSet->getOrientation();
    flipImageInPlace(*ctGrid, orientation);

    const std::array<double, 3>& position = imageSet->getImagePosition();
    const std::array<double, 2>& spacing = imageSet->getPixelSpacing();
    // Checked before the axes are built from these values, since a NaN origin or spacing would
    // spread to every position on the axis.
    for (const double p : {position[0], position[1], spacing[0], spacing[1]}) {
        if (!std::isfinite(p)) {
            throw std::out_of_range(
                "PatientModelFactory: image position or pixel spacing is not a finite number");
        }
    }
    const unsigned nx = static_cast<unsigned>(ctGrid->nx);
    const unsigned ny = static_cast<unsigned>(ctGrid->ny);
    const auto z = resample3d::make_range(imageSet->getSlicePositions());
    // A mirrored axis starts where the last column lay, so that the voxels keep their place after
    // the flip. With position 100, spacing 2 and 101 columns the origin becomes 100 - 100 * 2 =
    // -100. Orientations 1 and 2 mirror x, 1 and 3 mirror y.
    const double xOrigin =
        (orientation == 1 || orientation == 2) ? position[0] - (nx - 1) * spacing[0] : position[0];
    const double yOrigin =
        (orientation == 1 || orientation == 3) ? position[1] - (ny - 1) * spacing[1] : position[1];
    // The count is of intervals, one fewer than the number of columns.
    const auto x = boost::make_shared<range_with_regular_spacing>(xOrigin, spacing[0], nx - 1);
    const auto y = boost::make_shared<range_with_regular_spacing>(yOrigin, spacing[1], ny - 1);
    const auto cs = boost::make_shared<bounded_coordinate_system>(x, y, z);
    return boost::make_shared<resample3d::import <resample3d::image_stack<float>>>(
        boost::make_shared<resample3d::image_stack<float>>(ctGrid, cs));
}

// Packs a region's contours with its density, priority and name for the resampler. The z axis
// comes from the image's slices, not from the contours, so that regions and image share one
// slicing.
boost::shared_ptr<resample3d::algorithm<resample3d::contour_stack>>
PatientModelFactory::createContourStack(const StructureSetRoi& roi, const ImageSet& images) const {
    auto storage = boost::make_shared<std::deque<resample3d::contour>>();
    for (const RoiContour& c : roi.getContours()) {
        storage->push_back({c.z, c.points});
    }
    const auto axis = resample3d::make_range(images.getSlicePositions());
    return boost::make_shared<resample3d::import <resample3d::contour_stack>>(
        boost::make_shared<resample3d::contour_stack>(storage, axis, roi.getDensity(),
                                                      roi.hasPriority(), roi.getName()));
}

// Runs the stages in order and hands large grids on as it goes, dropping local references early so
// that CT, image and model are not all held to the end.
void PatientModelFactory::createResampledPatientModel(
    boost::shared_ptr<Grid3D<float>> ctGrid, const boost::shared_ptr<StructureSet>& structureSet,
    const Registration* registration) {
    const double threshold = sessionArguments->externalDensityThreshold();
    const double minOccupancy = sessionArguments->minROIOccupancy();
    const std::array<double, 3>& gs = sessionArguments->gridSize();

    ImageNode calibrated = packageAndCalibrateImage(ctGrid);
    // The image holds the only reference to the CT grid from here on, so that it goes with the
    // image inside the model, not at the end of this pipeline.
    ctGrid.reset();
    // The result may be the calibrated image itself when no couch is removed, so both names can
    // refer to one node.
    ImageNode image = removeCouchWhereAsked(calibrated, *sessionArguments, *imageSet);

    std::vector<resample3d::contour_node> nodes;
    const StructureSet::RoiList& rois = structureSet->getRois();
    for (const auto& roi : rois) {
        nodes.push_back(createContourStack(*roi, *imageSet));
    }
    // The volume is taken from the calibrated image, not from the result of the couch step. The
    // call also shortens nodes, which decides below how the model is built.
    const bounding_box volume = calculationVolume(nodes, rois, calibrated, threshold);
    // Without this the extra reference would keep the image alive beyond the model's use of it.
    calibrated.reset();

    const CalculationFrame frame = calculationFrame(volume, registration, gs);
    // Must come before the dimensions are narrowed to int and before the model allocates its
    // grids.
    refuseGridLargerThanAGrid(*frame.cs, gs);
    gridDimensions = boost::make_shared<std::array<int, 3>>(
        std::array<int, 3>{static_cast<int>(frame.cs->x()->number_of_ticks()),
                           static_cast<int>(frame.cs->y()->number_of_ticks()),
                           static_cast<int>(frame.cs->z()->number_of_ticks())});
    gridSize = boost::make_shared<Tavri::GridSize>(gs[0], gs[1], gs[2]);

    const float minDensity = Tavri::DensityGrid::minimumNonVacuumDensity();
    // Filled in by the model with regions; the one without has no such output, so it stays zero.
    float ignored = 0.0f;
    boost::shared_ptr<resample3d::patient_model> model;
    {
        // The model holds the only reference to the working image from here on, so that its
        // intermediate grids go as soon as the model no longer needs them.
        ImageNode working = std::move(image);
        // Tested after the regions outside the image were dropped. A structure set whose regions
        // all lie outside therefore takes the same path as an empty one.
        if (!nodes.empty()) {
            model = boost::make_shared<resample3d::patient_model>(
                std::move(working), std::move(nodes), frame.cs, static_cast<float>(minOccupancy),
                minDensity, static_cast<float>(threshold), ignored, frame.trafo);
        } else {
            model = boost::make_shared<resample3d::patient_model>(
                std::move(working), frame.cs, minDensity, static_cast<float>(threshold),
                frame.trafo);
        }
    }
    logGridSettingsAndIgnoredVolume(gs, minOccupancy, ignored);

    // Everything needed later is fetched before the model is released. finalStack keeps the
    // densities available for the last step.
    roiVoxelLists = model->getROIvoxelLists();
    const auto finalStack = model->getDensities();
    densityGrid = boost::make_shared<Grid3D<float>>(*finalStack->grid());
    roiProperties = model->getROIproperties();
    model.reset();
    createDensityGrid(finalStack);
}

void PatientModelFactory::createDensityGrid(
    const boost::shared_ptr<resample3d::image_stack<float>>& densities) {
    const auto cs = densities->coordinate_system();
    const int position = imageSet->getPatientPosition();
    {
        // The cube and the grid built from it are needed only to create patientModel; the block
        // frees them before the rest is computed.
        const auto cube = gridToCubicArray(*densities->grid(), position);
        const Tavri::DensityGrid grid(*cube, *gridSize);
        patientModel = boost::make_shared<Tavri::PatientModel>(
            toCharArray(imageSet->getStudyInstanceUID()), grid);
    }
    firstVoxelPosition = calculationGridFirstVoxel(*cs->x(), *cs->y(), *cs->z());
    // The patient position used for the cube also goes into the corner and the transformation, so
    // that all three describe the same turned frame. A different code in one of them would shift
    // or mirror the isocentre against the densities.
    gridCorner = calculationGridCorner(*cs->x(), *cs->y(), *cs->z(), position);
    isoCenterTrafo = boost::make_shared<IsoCenterTrafo>(*gridCorner, position);
}

void PatientModelFactory::addDoseGrid(const Tavri::CubicArray<float>& dose) {
    // Comes before the sum is created or changed, because the loop below pairs voxels by index
    // alone and needs matching dimensions.
    checkReturnedDose(dose, *gridDimensions);
    // The first dose sets the size of the sum, which starts at zero. Later ones are added to it,
    // so voxels with 1.5 and 0.5 from two calls end at 2.0, and passing the same dose twice counts
    // it twice.
    if (!doseSum) {
        doseSum = boost::make_shared<Tavri::CubicArray<float>>(dose.width(), dose.height(),
                                                               dose.depth(), 0.0f);
    }
    float* sum = doseSum->begin();
    const float* add = dose.begin();
    for (std::size_t i = 0; i < dose.size(); ++i) {
        sum[i] = sum[i] + add[i];
    }
}

// Computed anew on each call from the voxel lists, densities and voxel size of the finished model.
// The dose sum is not an input, so it can be called before a dose has arrived.
boost::shared_ptr<std::vector<RoiAnalysis>> PatientModelFactory::getRoiAnalysis() const {
    return computeRoiAnalysis(*roiVoxelLists, *densityGrid, *gridSize);
}
