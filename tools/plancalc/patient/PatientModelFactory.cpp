#include "plancalc/patient/PatientModelFactory.h"

#include <cmath>
#include <deque>
#include <sstream>
#include <stdexcept>

#include <boost/make_shared.hpp>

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
#include "plancalc/patient/orientationFlips.h"
#include "plancalc/patient/removeTreatmentTable.h"
#include "plancalc/results/computeRoiAnalysis.h"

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
                if (row[x] >= threshold) {
                    usedColumns[x] = true;
                    usedRows[y] = true;
                    any = true;
                }
            }
        }
    }
    if (!any) {
        return boost::make_shared<bounded_coordinate_system>(*cs);
    }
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
        if (a >= b) {
            a = 0;
            b = n - 1;
        }
        if (a > 0 || b < n - 1) {
            return boost::shared_ptr<range>(boost::make_shared<range_with_regular_spacing>(
                axis->origin() + axis->spacing() * a, axis->spacing(),
                static_cast<unsigned>(b - a)));
        }
        return axis;
    };
    return boost::make_shared<bounded_coordinate_system>(narrowed(usedColumns, cs->x()),
                                                         narrowed(usedRows, cs->y()), cs->z());
}

resample3d::transformation_matrix toMatrix(const Registration::Matrix& m) {
    resample3d::transformation_matrix t;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            t(r, c) = m(r, c);
        }
    }
    return t;
}

}  // namespace

PatientModelFactory::PatientModelFactory(const SessionArguments* sessionArguments,
                                         const ImageSet* imageSet,
                                         boost::shared_ptr<Grid3D<float>> ctGrid,
                                         boost::shared_ptr<StructureSet> structureSet,
                                         const Registration* registration)
    : sessionArguments(sessionArguments), imageSet(imageSet) {
    if (!sessionArguments || !imageSet || !ctGrid || !structureSet) {
        throw std::invalid_argument(
            "PatientModelFactory received no settings, image set, CT "
            "grid or structure set");
    }
    createResampledPatientModel(std::move(ctGrid), structureSet, registration);
}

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

PatientModelFactory::ImageNode PatientModelFactory::packageAndCalibrateImage(
    const boost::shared_ptr<Grid3D<float>>& ctGrid) const {
    const auto& table = sessionArguments->huToDensityMap();
    CTToMassDensityConverter::convert(*ctGrid, table, sessionArguments->densityOverrideRanges());
    notify("Applied HU-Mass Density table ", tableText(table));

    const int orientation = imageSet->getOrientation();
    flipImageInPlace(*ctGrid, orientation);

    const std::array<double, 3>& position = imageSet->getImagePosition();
    const std::array<double, 2>& spacing = imageSet->getPixelSpacing();
    for (const double p : {position[0], position[1], spacing[0], spacing[1]}) {
        if (!std::isfinite(p)) {
            throw std::out_of_range(
                "PatientModelFactory: image position or pixel spacing is not a finite number");
        }
    }
    const unsigned nx = static_cast<unsigned>(ctGrid->nx);
    const unsigned ny = static_cast<unsigned>(ctGrid->ny);
    const auto z = resample3d::make_range(imageSet->getSlicePositions());
    const double xOrigin =
        (orientation == 1 || orientation == 2) ? position[0] - (nx - 1) * spacing[0] : position[0];
    const double yOrigin =
        (orientation == 1 || orientation == 3) ? position[1] - (ny - 1) * spacing[1] : position[1];
    const auto x = boost::make_shared<range_with_regular_spacing>(xOrigin, spacing[0], nx - 1);
    const auto y = boost::make_shared<range_with_regular_spacing>(yOrigin, spacing[1], ny - 1);
    const auto cs = boost::make_shared<bounded_coordinate_system>(x, y, z);
    return boost::make_shared<resample3d::import <resample3d::image_stack<float>>>(
        boost::make_shared<resample3d::image_stack<float>>(ctGrid, cs));
}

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

void PatientModelFactory::createResampledPatientModel(
    boost::shared_ptr<Grid3D<float>> ctGrid, const boost::shared_ptr<StructureSet>& structureSet,
    const Registration* registration) {
    const double threshold = sessionArguments->externalDensityThreshold();
    const double minOccupancy = sessionArguments->minROIOccupancy();
    const std::array<double, 3>& gs = sessionArguments->gridSize();
    const int position = imageSet->getPatientPosition();

    ImageNode image = packageAndCalibrateImage(ctGrid);
    ImageNode calibrated = image;
    const auto cs = image->raw_result()->coordinate_system();

    if (!sessionArguments->removeTreatmentTable()) {
        notify("Automatic removal of treatment couch OFF");
    } else {
        notify("Automatic removal of treatment couch ON");
        const std::string& model = imageSet->getManufacturerModelName();
        if ((model == "Ring Gantry" || model == "Hi-Art") &&
            sessionArguments->alwaysKeepTomotherapyTable()) {
            notify("TomoTherapy treatment table was not removed from image set");
        } else {
            const bool prone = !(position == ImageSet::HFS || position == ImageSet::FFS);
            image = removeTreatmentTable(image, prone);
        }
    }

    const bounding_box imageBox(cs);
    const double centre[3] = {(cs->x()->origin() + cs->x()->end()) / 2,
                              (cs->y()->origin() + cs->y()->end()) / 2,
                              (cs->z()->origin() + cs->z()->end()) / 2};
    bounding_box volume(centre[0] - 0.5, centre[0] + 0.5, centre[1] - 0.5, centre[1] + 0.5,
                        centre[2] - 0.5, centre[2] + 0.5);

    std::vector<resample3d::contour_node> nodes;
    const StructureSet::RoiList& rois = structureSet->getRois();
    if (!rois.empty()) {
        std::vector<bool> usable;
        for (const auto& roi : rois) {
            nodes.push_back(createContourStack(*roi, *imageSet));
            usable.push_back(true);
        }
        for (std::size_t i = 0; i < rois.size(); ++i) {
            const bounding_box outline = *resample3d::outline_box(nodes[i]);
            if (rois[i]->getDensity() > 0) {
                volume.unite(outline);
                continue;
            }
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
                    "Density threshold 0 keeps every voxel: the calculation volume outline "
                    "spans the whole image and no density is cleared");
            }
        } else {
            notify("Automatic detection of calculation volume outline OFF");
        }
        calibrated.reset();
        std::vector<resample3d::contour_node> kept;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (usable[i]) {
                kept.push_back(nodes[i]);
            }
        }
        nodes.swap(kept);
    }
    if (nodes.empty()) {
        volume = imageBox;
    }

    boost::shared_ptr<bounded_coordinate_system> calcCS;
    resample3d::patient_model::matrix_ptr trafo;
    if (registration) {
        resample3d::transformation_matrix m = toMatrix(registration->getMatrix());
        double lo[3] = {0, 0, 0};
        double hi[3] = {0, 0, 0};
        for (int corner = 0; corner < 8; ++corner) {
            const auto p = m.transform_point((corner & 1) ? volume.max(0) : volume.min(0),
                                             (corner & 2) ? volume.max(1) : volume.min(1),
                                             (corner & 4) ? volume.max(2) : volume.min(2));
            for (int d = 0; d < 3; ++d) {
                lo[d] = corner == 0 ? p[d] : std::min(lo[d], p[d]);
                hi[d] = corner == 0 ? p[d] : std::max(hi[d], p[d]);
            }
        }
        calcCS = resample3d::bounded_coordinate_system_maker::compute_bcs(
            bounding_box(lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]), gs[0], gs[1], gs[2]);
        m.invert();
        trafo = boost::make_shared<const resample3d::transformation_matrix>(m);
    } else {
        calcCS =
            resample3d::bounded_coordinate_system_maker::compute_bcs(volume, gs[0], gs[1], gs[2]);
    }
    gridDimensions = boost::make_shared<std::array<int, 3>>(
        std::array<int, 3>{static_cast<int>(calcCS->x()->number_of_ticks()),
                           static_cast<int>(calcCS->y()->number_of_ticks()),
                           static_cast<int>(calcCS->z()->number_of_ticks())});
    gridSize = boost::make_shared<Tavri::GridSize>(gs[0], gs[1], gs[2]);

    const float minDensity = Tavri::DensityGrid::minimumNonVacuumDensity();
    float ignored = 0.0f;
    boost::shared_ptr<resample3d::patient_model> model;
    {
        // The model holds the only reference to the working image from here on, so that its
        // intermediate grids go as soon as the model no longer needs them.
        ImageNode working = std::move(image);
        if (!nodes.empty()) {
            model = boost::make_shared<resample3d::patient_model>(
                std::move(working), std::move(nodes), calcCS, static_cast<float>(minOccupancy),
                minDensity, static_cast<float>(threshold), ignored, trafo);
        } else {
            model = boost::make_shared<resample3d::patient_model>(
                std::move(working), calcCS, minDensity, static_cast<float>(threshold), trafo);
        }
    }

    std::ostringstream text;
    text << gs[0] << ", " << gs[1] << ", " << gs[2];
    notify("Calculation grid dimensions: ", text.str(), "[mm]");
    text.str("");
    text << minOccupancy;
    notify("Minimum ROI occupancy ", text.str(), " (fraction of voxel volume)");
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
        const auto cube = gridToCubicArray(*densities->grid(), position);
        const Tavri::DensityGrid grid(*cube, *gridSize);
        patientModel = boost::make_shared<Tavri::PatientModel>(
            toCharArray(imageSet->getStudyInstanceUID()), grid);
    }
    firstVoxelPosition = calculationGridFirstVoxel(*cs->x(), *cs->y(), *cs->z());
    gridCorner = calculationGridCorner(*cs->x(), *cs->y(), *cs->z(), position);
    isoCenterTrafo = boost::make_shared<IsoCenterTrafo>(*gridCorner, position);
}

void PatientModelFactory::addDoseGrid(const Tavri::CubicArray<float>& dose) {
    const std::array<int, 3>& n = *gridDimensions;
    if (dose.width() != static_cast<std::size_t>(n[0]) ||
        dose.height() != static_cast<std::size_t>(n[1]) ||
        dose.depth() != static_cast<std::size_t>(n[2]) ||
        dose.size() != dose.width() * dose.height() * dose.depth()) {
        throw std::runtime_error("Received invalid DoseGrid");
    }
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

boost::shared_ptr<std::vector<RoiAnalysis>> PatientModelFactory::getRoiAnalysis() const {
    return computeRoiAnalysis(*roiVoxelLists, *densityGrid, *gridSize);
}
