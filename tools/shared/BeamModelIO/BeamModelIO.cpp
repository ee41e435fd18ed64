/*
 * Turns the XML text of a beam model into a filled record or throws std::runtime_error.
 * convertStringToPt measures the nesting on the raw text before the property tree parses it; the
 * constructor then sets sentinels with reset and hands the tree to read. Tables pair a document
 * path with a member pointer, and reset and read loop over the same tables, so a new numeric
 * parameter needs one row besides its field. Texts, lists and sid are handled one by one. code
 * stands apart: it reads a file and returns the start of its verified checksum.
 */
#include "BeamModelIO/BeamModelIO.h"

#include "BeamModelIO/AnnotatedPhotonSourceModel.h"
#include "BeamModelIO/IOHelper.h"

#include <boost/optional.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Tavri {

namespace pt = boost::property_tree;

namespace {

// Held by the numeric fields between reset and read. Once construction has succeeded, a table
// field holds it only if the document itself gives 9999.
constexpr double SENTINEL = 9999.0;
constexpr double DEFAULT_LEAF_GAP_WIDTH = 0.1;

// One row for each required number. The property tree splits the path at its dots, so the first
// part names a top-level element. The member pointer lets one loop fill differently named fields
// through this->*key.field.
struct DoubleKey {
    const char* path;
    double BeamModelIO::*field;
};

// Reading order of the document's numeric parameters.
const DoubleKey SOURCE_PARAMETERS[] = {
    {"photonsourcemodel.pri_weight", &BeamModelIO::pri_weight},
    {"photonsourcemodel.sec_weight", &BeamModelIO::sec_weight},
    {"photonsourcemodel.e_weight", &BeamModelIO::e_weight},
    {"photonsourcemodel.emax_pri", &BeamModelIO::emax_pri},
    {"photonsourcemodel.b_pri", &BeamModelIO::b_pri},
    {"photonsourcemodel.sigma_pri", &BeamModelIO::sigma_pri},
    {"photonsourcemodel.b_sec", &BeamModelIO::b_sec},
    {"photonsourcemodel.sigma_sec", &BeamModelIO::sigma_sec},
    {"photonsourcemodel.emax_e", &BeamModelIO::emax_e},
    {"photonsourcemodel.emean_e", &BeamModelIO::emean_e},
    {"photonsourcemodel.sigma_e", &BeamModelIO::sigma_e},
    {"photonsourcemodel.max_field_tangens", &BeamModelIO::max_field_tangens},
    {"photonsourcemodel.min_energy", &BeamModelIO::min_energy},
    {"photonsourcemodel.pri_spectrum_param_oa_inc", &BeamModelIO::pri_spectrum_param_oa_inc},
    {"photonsourcemodel.central_att_fac", &BeamModelIO::central_att_fac},
    {"photonsourcemodel.peri_att_fac", &BeamModelIO::peri_att_fac},
    {"photonsourcemodel.att_material_const", &BeamModelIO::att_material_const},
    {"photonsourcemodel.sec_src_pos", &BeamModelIO::sec_src_pos},
    {"photonsourcemodel.contamination_src_pos", &BeamModelIO::contamination_src_pos},
    {"photonsourcemodel.e_fluence_profile_unit", &BeamModelIO::e_fluence_profile_unit},
};

// Read from top to bottom after the lists, so when several keys are missing the error names the
// uppermost one.
const DoubleKey REQUIRED_COLLIMATOR_PARAMETERS[] = {
    {"mlcgeometry.max_yjaw_retraction", &BeamModelIO::max_yjaw_retraction},
    {"mlcgeometry.max_xjaw_retraction", &BeamModelIO::max_xjaw_retraction},
    {"mlcgeometry.max_leaf_overtravel", &BeamModelIO::max_leaf_overtravel},
    {"mlcgeometry.max_yjaw_overtravel", &BeamModelIO::max_yjaw_overtravel},
    {"mlcgeometry.max_xjaw_overtravel", &BeamModelIO::max_xjaw_overtravel},
    {"mlcgeometry.min_leaf_separation", &BeamModelIO::min_leaf_separation},
    {"mlcgeometry.max_leaf_separation", &BeamModelIO::max_leaf_separation},
    {"mlcgeometry.max_protrusion_from_leaf", &BeamModelIO::max_protrusion_from_leaf},
    {"mlcgeometry.max_protrusion_from_xjaw", &BeamModelIO::max_protrusion_from_xjaw},
    {"mlcgeometry.max_leaf_interdigitation", &BeamModelIO::max_leaf_interdigitation},
    {"mlcgeometry.min_yjaw_separation", &BeamModelIO::min_yjaw_separation},
    {"mlcgeometry.min_xjaw_separation", &BeamModelIO::min_xjaw_separation},
    {"mlcgeometry.source_mlc_plane_distance", &BeamModelIO::source_mlc_plane_distance},
    {"mlcgeometry.source_yjaw_plane_distance", &BeamModelIO::source_yjaw_plane_distance},
    {"mlcgeometry.source_xjaw_plane_distance", &BeamModelIO::source_xjaw_plane_distance},
    {"mlcgeometry.leaf_height", &BeamModelIO::leaf_height},
    {"mlcgeometry.leaf_edge_width", &BeamModelIO::leaf_edge_width},
    {"mlcgeometry.yjaw_height", &BeamModelIO::yjaw_height},
    {"mlcgeometry.xjaw_height", &BeamModelIO::xjaw_height},
    {"mlcgeometry.leaf_end_correction", &BeamModelIO::leaf_end_correction},
    {"mlcgeometry.yjaw_end_correction", &BeamModelIO::yjaw_end_correction},
    {"mlcgeometry.xjaw_end_correction", &BeamModelIO::xjaw_end_correction},
};

// Like DoubleKey, plus the value the field takes when the lookup yields no number.
struct OptionalKey {
    const char* path;
    double BeamModelIO::*field;
    double fallback;
};

// leaf_gap_width is the one row whose fallback is not zero: without a value it becomes 0.1.
const OptionalKey OPTIONAL_COLLIMATOR_PARAMETERS[] = {
    {"mlcgeometry.leaf_gap_width", &BeamModelIO::leaf_gap_width, DEFAULT_LEAF_GAP_WIDTH},
    {"mlcgeometry.xjaw_shift", &BeamModelIO::xjaw_shift, 0.0},
    {"mlcgeometry.yjaw_shift", &BeamModelIO::yjaw_shift, 0.0},
    {"mlcgeometry.leaf_shift", &BeamModelIO::leaf_shift, 0.0},
    {"mlcgeometry.xjaw_backscatter", &BeamModelIO::xjaw_backscatter, 0.0},
    {"mlcgeometry.yjaw_backscatter", &BeamModelIO::yjaw_backscatter, 0.0},
    {"mlcgeometry.mlc_scatter", &BeamModelIO::mlc_scatter, 0.0},
};

// Whether the document nests elements deeper than the limit, counted the way the
// property tree's reader descends (one level of recursion per open element): comments,
// processing instructions, CDATA sections, declarations and quoted attribute values
// are skipped as that reader skips them. Where the text is not well-formed the reader
// fails at that point, so the count up to there is all that matters.
bool nestsDeeperThan(const std::string& text, std::size_t limit) {
    // A single pass over the text, with i as the read position and depth as the number of open
    // elements. With a limit of 256 the 256th open element still passes, and the 257th returns
    // true without looking at the rest.
    const std::size_t n = text.size();
    std::size_t depth = 0;
    std::size_t i = 0;
    // i can equal n here, when the text ends in "<". compare accepts that position and matches no
    // prefix.
    const auto startsWith = [&](const char* prefix) {
        return text.compare(i, std::char_traits<char>::length(prefix), prefix) == 0;
    };
    // A construct that is never closed moves i to the end, so the next search for "<" finds
    // nothing and the scan ends with false.
    const auto skipPast = [&](const char* end) {
        const std::size_t at = text.find(end, i);
        i = at == std::string::npos ? n : at + std::char_traits<char>::length(end);
    };
    for (;;) {
        i = text.find('<', i);
        if (i == std::string::npos) {
            return false;
        }
        ++i;
        if (startsWith("/")) {
            // Without this test a stray closing tag would wrap the unsigned depth, and the next
            // opening tag would bring it to 0 instead of 1.
            if (depth > 0) {
                --depth;
            }
            skipPast(">");
        } else if (startsWith("?")) {
            skipPast("?>");
        } else if (startsWith("!--")) {
            // The opener is stepped over first so that its own dashes cannot serve as the end: a
            // ">" right after them would otherwise close the comment.
            i += 3;
            skipPast("-->");
        } else if (startsWith("![CDATA[")) {
            i += 8;
            skipPast("]]>");
        } else if (startsWith("!DOCTYPE") && i + 8 < n &&
                   std::strchr(" \t\r\n", text[i + 8]) != nullptr && text[i + 8] != '\0') {
            // Brackets of the internal subset nest; quotes mean nothing here.
            i += 9;
            // A ">" inside the brackets, such as the one that ends an entity declaration, does not
            // end the DOCTYPE. The condition above tests for a zero byte separately because strchr
            // also finds the terminator of its list.
            while (i < n && text[i] != '>') {
                if (text[i] == '[') {
                    int brackets = 1;
                    for (++i; i < n && brackets > 0; ++i) {
                        brackets += text[i] == '[' ? 1 : text[i] == ']' ? -1 : 0;
                    }
                } else {
                    ++i;
                }
            }
            // Steps over the closing ">". If the declaration is unclosed, i becomes n + 1, which
            // find accepts and answers with npos.
            ++i;
        } else if (startsWith("!")) {
            skipPast(">");
        } else {
            // Looks for the ">" that ends the opening tag. A quoted value is closed only by the
            // same kind of quote, so a ">" or the other quote inside it is passed over.
            char quote = 0;
            for (; i < n; ++i) {
                const char c = text[i];
                if (quote != 0) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // The tag has no end, so the reader fails here and descends no further.
            if (i >= n) {
                return false;
            }
            // At least the "<" lies before i, so i - 1 is in range. An element closed by "/" in
            // its own tag has no closing tag to lower depth again, so counting it would leave
            // depth too high.
            const bool empty = text[i - 1] == '/';
            ++i;
            if (!empty && ++depth > limit) {
                return true;
            }
        }
    }
}

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// get_optional is empty both when the path is missing and when its text is not wholly a number, so
// both cases give the same message.
double requiredDouble(const pt::ptree& tree, const char* path) {
    const boost::optional<double> value = tree.get_optional<double>(path);
    if (!value) {
        throw std::runtime_error("Could not read PT data " + inQuotes(path));
    }
    return *value;
}

// A list element whose children each carry one number under the given name.
std::vector<double> readList(const pt::ptree& tree, const std::string& path,
                             const std::string& entryName) {
    std::vector<double> values;
    // A missing list throws a bad-path error here, and an entry that is not a number a bad-data
    // error below; the constructor words both. A list without entries comes back empty, and the
    // caller decides whether that is allowed.
    for (const pt::ptree::value_type& child : tree.get_child(path)) {
        // The property tree also stores attributes and comments as children, under names of its
        // own, so a list that contains them is refused too.
        if (child.first != entryName) {
            // For "mlcgeometry.leaf_edges" the message names only "leaf_edges", the part after the
            // first dot.
            throw std::runtime_error("Can only have " + inQuotes(entryName) + " entries under " +
                                     inQuotes(path.substr(path.find('.') + 1)));
        }
        values.push_back(child.second.get_value<double>());
    }
    return values;
}

}  // namespace

pt::ptree BeamModelIO::convertStringToPt(const std::string& text) {
    // The reader recurses once per level: a deep document would exhaust the stack.
    if (nestsDeeperThan(text, MAX_DEPTH)) {
        throw std::runtime_error(
            "Error when trying to convert data from String to Pt (error message: 'elements "
            "nested deeper than " +
            std::to_string(MAX_DEPTH) + " levels')");
    }
    std::istringstream stream(text);
    pt::ptree tree;
    try {
        pt::read_xml(stream, tree);
    } catch (const pt::xml_parser_error& e) {
        // The parser's exception type is replaced by a plain std::runtime_error that keeps its
        // text.
        throw std::runtime_error(
            "Error when trying to convert data from String to Pt (error message: '" +
            std::string(e.what()) + "')");
    }
    return tree;
}

BeamModelIO::BeamModelIO(pt::ptree tree) {
    // Set here because reset leaves the creation group alone; read falls back on it when
    // beammodelinfo has no ver.
    ver = "1.0";
    if (tree.empty()) {
        throw std::runtime_error("Constructing BeamModelIO with invalid input");
    }
    reset();
    // ptree_bad_path derives from ptree_error, and that from std::runtime_error, so the handlers
    // must run from narrow to wide. A missing text value ends in the first, a list entry that is
    // not a number in the second, and messages built by read itself pass through the third
    // unchanged.
    try {
        read(tree);
    } catch (const pt::ptree_bad_path& e) {
        throw std::runtime_error(std::string("Error when parsing beam model: ") + e.what());
    } catch (const pt::ptree_error& e) {
        throw std::runtime_error(std::string("Error when trying to get data from beam model: '") +
                                 e.what());
    } catch (const std::runtime_error&) {
        throw;
    } catch (...) {
        std::throw_with_nested(
            std::runtime_error("Unknown error when trying to read Beam Model Pt."));
    }
}

void BeamModelIO::reset() {
    source_model_id = "XXX";
    vendor_id = "XXX";
    type = "XXX";
    char text[32];
    // "%g" writes 9999.0 as "9999", so the id text and the number agree in the sentinel state too.
    std::snprintf(text, sizeof text, "%g", SENTINEL);
    nominal_energy_id = text;
    nominal_energy = SENTINEL;
    for (const DoubleKey& key : SOURCE_PARAMETERS) {
        this->*key.field = SENTINEL;
    }
    sid = SENTINEL;
    for (const DoubleKey& key : REQUIRED_COLLIMATOR_PARAMETERS) {
        this->*key.field = SENTINEL;
    }
    for (const OptionalKey& key : OPTIONAL_COLLIMATOR_PARAMETERS) {
        this->*key.field = SENTINEL;
    }
    e_fluence_profile.clear();
    max_leaf_retractions.clear();
    leaf_edges.clear();
}

void BeamModelIO::read(const pt::ptree& tree) {
    // The creation group may be absent as a whole and then keeps its defaults. Once present it
    // must hold the step index and the message, while ver stays optional.
    if (tree.get_child_optional("beammodelinfo")) {
        ver = tree.get<std::string>("beammodelinfo.ver", ver);
        creation_step_index = tree.get<std::int32_t>("beammodelinfo.creation_step_index");
        creation_message = tree.get<std::string>("beammodelinfo.creation_message");
    }

    source_model_id = tree.get<std::string>("photonsourcemodel.source_model_id");
    vendor_id = tree.get<std::string>("photonsourcemodel.vendor_id");
    nominal_energy_id = tree.get<std::string>("photonsourcemodel.nominal_energy");
    // The number is derived from the id text just read, so this line has to follow it.
    nominal_energy = AnnotatedPhotonSourceModel::extractNominalEnergyFromID(nominal_energy_id);

    for (const DoubleKey& key : SOURCE_PARAMETERS) {
        this->*key.field = requiredDouble(tree, key.path);
    }

    e_fluence_profile =
        readList(tree, "photonsourcemodel.e_fluence_profile", "e_fluence_profile_value");
    // Must come before back(), which is undefined on an empty vector.
    if (e_fluence_profile.empty()) {
        throw std::runtime_error(
            "The list of \"e_fluence_profile_value\" entries under \"e_fluence_profile\" is "
            "required to end with the value '0.0' but is empty");
    }
    if (e_fluence_profile.back() != 0.0) {  // -0 counts as 0, not-a-number does not
        throw std::runtime_error(
            "The last entry of the list of \"e_fluence_profile_value\" entries under "
            "\"e_fluence_profile\" is required to have the value '0.0'");
    }

    // sid is read with get, outside the tables, so a missing one is reported as a bad path and not
    // with the text of requiredDouble.
    sid = tree.get<double>("mlcgeometry.sid");
    type = tree.get<std::string>("mlcgeometry.type");
    leaf_edges = readList(tree, "mlcgeometry.leaf_edges", "leaf_edge");
    max_leaf_retractions = readList(tree, "mlcgeometry.max_leaf_retractions", "retraction");

    for (const DoubleKey& key : REQUIRED_COLLIMATOR_PARAMETERS) {
        this->*key.field = requiredDouble(tree, key.path);
    }
    for (const OptionalKey& key : OPTIONAL_COLLIMATOR_PARAMETERS) {
        try {
            this->*key.field = tree.get_optional<double>(key.path).value_or(key.fallback);
        } catch (...) {
            std::throw_with_nested(
                std::runtime_error("Could not read PT data " + inQuotes(key.path) + "."));
        }
    }
}

std::string BeamModelIO::code(std::string fileName) {
    try {
        // A checksum that passed has 40 characters, so four can be cut from it. A payload too
        // short to hold one raises std::out_of_range, which is not a std::runtime_error and so
        // reaches the last handler.
        return IOHelper::readStringFromDisk(fileName).second.substr(0, 4);
    } catch (const std::runtime_error&) {
        throw;
    } catch (...) {
        std::throw_with_nested(std::runtime_error("Unknown error when trying to decode bbm-file " +
                                                  inQuotes(fileName)));
    }
}

}  // namespace Tavri
