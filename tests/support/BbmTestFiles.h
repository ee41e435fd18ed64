/*
 * Builds the text of ".bbm" files in steps. A Fields map describes the document, documentOf turns
 * it into XML, bbmText appends the checksum of that XML, and bbmTextOfPayload scrambles the result
 * and encodes it as Base64. A test can bring in damage at the step it needs: change the map, edit
 * the XML, or hand bbmTextOfPayload a payload whose checksum does not match. The functions are
 * inline so that several test sources can include this header.
 */
#pragma once

// Test-only producer of ".bbm" files and beam-model documents: the real producer lies
// outside the system.

#include "BeamModelIO/BbmDecoding.h"

#include <boost/uuid/detail/sha1.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace bbmtest {

inline std::string sha1Hex(const std::string& data) {
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(data.data(), data.size());
    unsigned int words[5];
    sha.get_digest(words);
    char text[41];
    for (int i = 0; i < 5; ++i) {
        // Zero padding keeps each word at eight digits, so the result has 40 characters whatever
        // the digest. Each terminator is overwritten by the next word; the last one lands in
        // text[40].
        std::snprintf(text + 8 * i, 9, "%08x", words[i]);
    }
    return std::string(text, 40);
}

inline std::string base64Encode(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    // Three bytes make 24 bits, read as four six-bit indexes: "Man" becomes "TWFu". The test adds
    // to i because bytes.size() - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0xFF would otherwise widen to -1 and
        // set all the higher bits of v.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += alphabet[(v >> 6) & 63];
        text += alphabet[v & 63];
    }
    // At most two bytes are left here. A single one fills the first index and two bits of the
    // second, the rest being zero: "M" becomes "TQ==". When nothing is left, as with empty input,
    // neither branch runs.
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes give 16 bits, so the third index holds four of them and two zero bits: "Ma"
        // becomes "TWE=".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += alphabet[(v >> 6) & 63];
        text += '=';
    }
    return text;
}

// File text of a ".bbm" file holding the given payload (XML followed by its checksum).
inline std::string bbmTextOfPayload(const std::string& payload) {
    std::string scrambled = payload;
    const std::string& key = Tavri::scrambleKey();
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        // The key repeats along the payload, so it must not be empty: its size is the divisor. XOR
        // with the same key a second time restores the payload.
        scrambled[i] = static_cast<char>(scrambled[i] ^ key[i % key.size()]);
    }
    return base64Encode(scrambled);
}

// The checksum covers the plain XML and follows it without a separator, so it is the last 40
// characters of the payload before scrambling.
inline std::string bbmText(const std::string& xml) {
    return bbmTextOfPayload(xml + sha1Hex(xml));
}

// Binary mode writes the bytes unchanged, without line-end translation, and trunc replaces what an
// existing file held.
inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Fields of a valid document; tests change or remove entries to derive damaged ones.
// Keys are element paths; an empty value removes the element.
using Fields = std::map<std::string, std::string>;

inline Fields goodFields() {
    Fields f;
    f["beammodelinfo.ver"] = "2.1";
    f["beammodelinfo.creation_step_index"] = "7";
    f["beammodelinfo.creation_message"] = "commissioned";
    f["photonsourcemodel.source_model_id"] = "Linac1_6X";
    f["photonsourcemodel.vendor_id"] = "elekta";
    f["photonsourcemodel.nominal_energy"] = "6X";
    const char* source[] = {"pri_weight",
                            "sec_weight",
                            "e_weight",
                            "emax_pri",
                            "b_pri",
                            "sigma_pri",
                            "b_sec",
                            "sigma_sec",
                            "emax_e",
                            "emean_e",
                            "sigma_e",
                            "max_field_tangens",
                            "min_energy",
                            "pri_spectrum_param_oa_inc",
                            "central_att_fac",
                            "peri_att_fac",
                            "att_material_const",
                            "sec_src_pos",
                            "contamination_src_pos",
                            "e_fluence_profile_unit"};
    // Every name gets its own number, from 1.5 for pri_weight to 20.5 for e_fluence_profile_unit,
    // so two swapped fields show up. Fractions of .5 and .25 are exact in binary, which allows
    // comparison for equality.
    int n = 1;
    for (const char* name : source) {
        f[std::string("photonsourcemodel.") + name] = std::to_string(n++) + ".5";
    }
    // The value is markup, not text: documentOf inserts values unescaped, which is what lets one
    // entry hold a list of nested elements.
    f["photonsourcemodel.e_fluence_profile"] =
        "<e_fluence_profile_value>1.0</e_fluence_profile_value>"
        "<e_fluence_profile_value>0.5</e_fluence_profile_value>"
        "<e_fluence_profile_value>0.0</e_fluence_profile_value>";
    f["mlcgeometry.sid"] = "1000";
    f["mlcgeometry.type"] = "MLCX";
    // Three edges bound two leaves, -10 to 0 and 0 to 10, which matches the two retractions below.
    // A test that changes one list has to keep the other in step.
    f["mlcgeometry.leaf_edges"] =
        "<leaf_edge>-10</leaf_edge><leaf_edge>0</leaf_edge><leaf_edge>10</leaf_edge>";
    f["mlcgeometry.max_leaf_retractions"] =
        "<retraction>200</retraction><retraction>200</retraction>";
    const char* collimator[] = {"max_yjaw_retraction",
                                "max_xjaw_retraction",
                                "max_leaf_overtravel",
                                "max_yjaw_overtravel",
                                "max_xjaw_overtravel",
                                "min_leaf_separation",
                                "max_leaf_separation",
                                "max_protrusion_from_leaf",
                                "max_protrusion_from_xjaw",
                                "max_leaf_interdigitation",
                                "min_yjaw_separation",
                                "min_xjaw_separation",
                                "source_mlc_plane_distance",
                                "source_yjaw_plane_distance",
                                "source_xjaw_plane_distance",
                                "leaf_height",
                                "leaf_edge_width",
                                "yjaw_height",
                                "xjaw_height",
                                "leaf_end_correction",
                                "yjaw_end_correction",
                                "xjaw_end_correction",
                                "leaf_gap_width",
                                "xjaw_shift",
                                "yjaw_shift",
                                "leaf_shift",
                                "xjaw_backscatter",
                                "yjaw_backscatter",
                                "mlc_scatter"};
    // Restarting at 100 with another fraction gives 100.25 to 128.25, so no collimator value
    // equals a source value.
    n = 100;
    for (const char* name : collimator) {
        f[std::string("mlcgeometry.") + name] = std::to_string(n++) + ".25";
    }
    return f;
}

// A document whose values also pass the checks of the server's beam-model classes, so
// that it can be submitted.
inline Fields submittableFields() {
    // Entries not listed below keep their values from goodFields, for example 102.25 for
    // max_leaf_overtravel.
    Fields f = goodFields();
    const std::pair<const char*, const char*> values[] = {
        {"photonsourcemodel.max_field_tangens", "0.3"},
        {"photonsourcemodel.pri_weight", "1.0"},
        {"photonsourcemodel.sigma_pri", "1.0"},
        {"photonsourcemodel.min_energy", "0.5"},
        {"photonsourcemodel.emax_pri", "6.0"},
        {"photonsourcemodel.b_pri", "2.0"},
        {"photonsourcemodel.pri_spectrum_param_oa_inc", "1.0"},
        {"photonsourcemodel.central_att_fac", "1.0"},
        {"photonsourcemodel.peri_att_fac", "0.5"},
        {"photonsourcemodel.att_material_const", "1.0"},
        {"photonsourcemodel.sec_src_pos", "100"},
        {"photonsourcemodel.sec_weight", "0.1"},
        {"photonsourcemodel.sigma_sec", "10"},
        {"photonsourcemodel.b_sec", "2.0"},
        {"photonsourcemodel.contamination_src_pos", "200"},
        {"photonsourcemodel.e_weight", "0.01"},
        {"photonsourcemodel.sigma_e", "10"},
        {"photonsourcemodel.emax_e", "5"},
        {"photonsourcemodel.emean_e", "2"},
        {"photonsourcemodel.e_fluence_profile_unit", "0.005"},
        {"mlcgeometry.max_yjaw_retraction", "200"},
        {"mlcgeometry.max_xjaw_retraction", "200"},
        {"mlcgeometry.source_mlc_plane_distance", "500"},
        {"mlcgeometry.source_yjaw_plane_distance", "300"},
        {"mlcgeometry.source_xjaw_plane_distance", "400"},
        {"mlcgeometry.leaf_height", "60"},
        {"mlcgeometry.yjaw_height", "80"},
        {"mlcgeometry.xjaw_height", "80"},
        {"mlcgeometry.leaf_edge_width", "0.5"},
        {"mlcgeometry.leaf_gap_width", "0.1"},
        {"mlcgeometry.leaf_end_correction", "0.5"},
        {"mlcgeometry.yjaw_end_correction", "0.5"},
        {"mlcgeometry.xjaw_end_correction", "0.5"},
        {"mlcgeometry.xjaw_backscatter", "0.01"},
        {"mlcgeometry.yjaw_backscatter", "0.02"},
        {"mlcgeometry.mlc_scatter", "0.03"},
        {"mlcgeometry.xjaw_shift", "0.1"},
        {"mlcgeometry.yjaw_shift", "0.2"},
        {"mlcgeometry.leaf_shift", "0.3"},
    };
    for (const auto& value : values) {
        // Assignment replaces an existing entry but also creates an absent one, so a misspelled
        // key would add an element and leave the original value in place.
        f[value.first] = value.second;
    }
    return f;
}

// The document: one top-level element per group, elements in the map's order.
inline std::string documentOf(const Fields& fields) {
    std::map<std::string, std::string> groups;
    // This array sets the order of the groups; the map alone would put mlcgeometry before
    // photonsourcemodel. A group not named here is left out of the document.
    std::string order[] = {"beammodelinfo", "photonsourcemodel", "mlcgeometry"};
    for (const auto& entry : fields) {
        const std::size_t dot = entry.first.find('.');
        const std::string group = entry.first.substr(0, dot);
        // Creates the group before its value is looked at. A group whose values are all empty
        // therefore still appears as an empty element; leaving it out takes erasing all its keys
        // from the map. A key without a dot also just creates its group, and its value is ignored.
        groups[group];
        if (dot == std::string::npos || entry.second.empty()) {
            continue;
        }
        // Only the first dot separates; any later one stays in the element name.
        const std::string name = entry.first.substr(dot + 1);
        groups[group] += "  <" + name + ">" + entry.second + "</" + name + ">\n";
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    for (const std::string& group : order) {
        if (groups.count(group)) {
            xml += "<" + group + ">\n" + groups[group] + "</" + group + ">\n";
        }
    }
    return xml;
}

}  // namespace bbmtest
