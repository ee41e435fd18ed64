#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tavri {

// The beam-model record of a ".bbm" file: photon source model and collimator geometry,
// read from the file's XML document. Plain data; every field holds a value from the
// document or its default once construction has succeeded.
class BeamModelIO {
public:
    // creation
    std::string ver;
    std::int32_t creation_step_index = -1;
    std::string creation_message = "unknown";

    // source identity
    std::string source_model_id;
    std::string vendor_id;
    std::string nominal_energy_id;

    double nominal_energy = 0.0;

    // source parameters
    double emax_pri = 0.0;
    double b_pri = 0.0;
    double sigma_pri = 0.0;
    double b_sec = 0.0;
    double sigma_sec = 0.0;
    double emean_e = 0.0;
    double sigma_e = 0.0;
    double emax_e = 0.0;
    double pri_weight = 0.0;
    double sec_weight = 0.0;
    double e_weight = 0.0;
    double max_field_tangens = 0.0;
    double min_energy = 0.0;
    double pri_spectrum_param_oa_inc = 0.0;
    double central_att_fac = 0.0;
    double peri_att_fac = 0.0;
    double att_material_const = 0.0;
    double sec_src_pos = 0.0;
    double contamination_src_pos = 0.0;
    double e_fluence_profile_unit = 0.0;

    std::vector<double> e_fluence_profile;

    // collimator
    double sid = 0.0;
    std::string type;

    double max_yjaw_retraction = 0.0;
    double max_xjaw_retraction = 0.0;
    double max_leaf_overtravel = 0.0;
    double max_yjaw_overtravel = 0.0;
    double max_xjaw_overtravel = 0.0;
    double min_leaf_separation = 0.0;
    double max_leaf_separation = 0.0;
    double max_protrusion_from_leaf = 0.0;
    double max_protrusion_from_xjaw = 0.0;
    double max_leaf_interdigitation = 0.0;
    double min_yjaw_separation = 0.0;
    double min_xjaw_separation = 0.0;
    double source_mlc_plane_distance = 0.0;
    double source_yjaw_plane_distance = 0.0;
    double source_xjaw_plane_distance = 0.0;
    double leaf_height = 0.0;
    double yjaw_height = 0.0;
    double xjaw_height = 0.0;
    double leaf_edge_width = 0.0;
    double leaf_gap_width = 0.0;
    double leaf_end_correction = 0.0;
    double yjaw_end_correction = 0.0;
    double xjaw_end_correction = 0.0;
    double yjaw_backscatter = 0.0;
    double xjaw_backscatter = 0.0;
    double xjaw_shift = 0.0;
    double yjaw_shift = 0.0;
    double leaf_shift = 0.0;
    double mlc_scatter = 0.0;

    std::vector<double> max_leaf_retractions;
    std::vector<double> leaf_edges;

    // Deepest element nesting read; real documents nest fewer than 10 levels.
    static constexpr std::size_t MAX_DEPTH = 256;

    // Parses the XML text of a beam-model document (several top-level elements allowed).
    // Throws std::runtime_error, also for a document nested deeper than MAX_DEPTH.
    static boost::property_tree::ptree convertStringToPt(const std::string& text);

    // Reads the record from a parsed document. Throws std::runtime_error.
    explicit BeamModelIO(boost::property_tree::ptree tree);

    // Puts every field but the creation group into its sentinel state.
    void reset();

    // The four-character confirmation code of a ".bbm" file: the first four characters of
    // its stored checksum, after the file has been read and verified. Throws
    // std::runtime_error.
    static std::string code(std::string fileName);

private:
    void read(const boost::property_tree::ptree& tree);
};

}  // namespace Tavri
