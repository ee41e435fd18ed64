#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/RoiProperties.h"
#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/patient_model_inputs.h"
#include "DesktopClientResampler/transformation_matrix.h"

namespace resample3d {

class patient_model;

// Per region: flat voxel index x + nx * (y + ny * z) of the calculation grid and the fraction
// of the voxel inside the region.
using roi_voxel_list = std::vector<std::pair<unsigned, float>>;
using roi_voxel_lists = std::map<std::string, boost::shared_ptr<roi_voxel_list>>;

void resampleDensities(patient_model& model, density_node image,
                       boost::shared_ptr<bounded_coordinate_system> grid);
void resampleROImasks(patient_model& model, std::vector<mask_node> masks,
                      boost::shared_ptr<bounded_coordinate_system> grid, float minimum_occupancy);

// Mass densities of the patient on the calculation grid, with the fraction of every
// calculation voxel that each region of interest occupies. The whole chain is evaluated by
// the constructors.
class patient_model : private boost::noncopyable {
public:
    using matrix_ptr = boost::shared_ptr<const transformation_matrix>;

    // Without regions of interest.
    patient_model(density_node image, boost::shared_ptr<bounded_coordinate_system> grid,
                  float min_density, float threshold, matrix_ptr trafo);
    // With regions of interest; `ignored` receives the volume in cm³ of dense material cleared
    // outside the regions.
    patient_model(density_node image, std::vector<contour_node> contours,
                  boost::shared_ptr<bounded_coordinate_system> grid, float min_occupancy,
                  float min_density, float threshold, float& ignored, matrix_ptr trafo);

    // The densities on the calculation grid.
    boost::shared_ptr<image_stack<float>> getDensities() const;
    boost::shared_ptr<roi_voxel_lists> getROIvoxelLists() const;
    boost::shared_ptr<std::map<std::string, RoiProperties>> getROIproperties() const;

    const std::vector<std::string>& names() const { return roiNames; }
    const std::vector<boost::shared_ptr<bounding_box>>& boxes() const { return roiBoxes; }

    // The occupancy of one region, kept on the part of the calculation grid where it can be
    // above 0: voxel (i, j, k) of `values` is voxel offset + (i, j, k) of the calculation grid.
    struct occupancy {
        boost::shared_ptr<algorithm<image_stack<float>>> values;
        std::array<std::uint32_t, 3> offset;
    };

    // Every density of 0 stays, others outside the regions become 0 when `restrict` is set,
    // and the rest below min_density become min_density.
    void finalizeDensities(float min_density, bool restrict);

private:
    friend void resampleDensities(patient_model&, density_node,
                                  boost::shared_ptr<bounded_coordinate_system>);
    friend void resampleROImasks(patient_model&, std::vector<mask_node>,
                                 boost::shared_ptr<bounded_coordinate_system>, float);

    template <class Visit>
    void visit_occupied(const occupancy& o, Visit visit) const;

    std::vector<occupancy> roiOccupancies;
    std::vector<boost::shared_ptr<bounding_box>> roiBoxes;
    std::vector<std::string> roiNames;
    density_node densities;
    boost::shared_ptr<bounded_coordinate_system> calculationGrid;
};

}  // namespace resample3d
