/*
 * Assembles settings XML as plain strings: settingsScript supplies the declaration and root
 * element, and the other functions supply or embed the content. Nothing is parsed or escaped on
 * the way, so each piece must already be well-formed XML.
 */
#pragma once

#include <string>
#include <vector>

// Settings-script texts shared by the reader tests and the fuzz seed writer.
inline std::string settingsScript(const std::string& body) {
    // The body goes in verbatim and should end with its own newline to keep the closing tag on a
    // separate line. An empty body gives a Settings element without children.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n" + body + "</Settings>\n";
}

// Returns a fragment of two sibling elements, not a document, so it has to pass through
// settingsScript. The type is inserted unescaped.
inline std::string twoRowHUTable(const std::string& type = "Mass") {
    return "\t<DensityType>" + type +
           "</DensityType>\n\t<HUToDensityMap>\n\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n"
           "\t\t<Mapping HU=\"3000\" Density=\"2.5\"/>\n\t</HUToDensityMap>\n";
}

// A default script that sets every key the reader knows.
inline std::string fullDefaultScript() {
    // The values differ in spelling: flags appear as yes, no, true and false, and one validation
    // level is capitalised while another is not. The machine name reads as "Linac & Co" once the
    // entity is resolved.
    return settingsScript(
        "\t<Server>calc.example</Server>\n"
        "\t<RemoteInterface>no</RemoteInterface>\n"
        "\t<ClientIdentifier>site-credential</ClientIdentifier>\n"
        "\t<Machine>Linac &amp; Co</Machine>\n"
        "\t<GridSize>2.5, 3, 4</GridSize>\n"
        "\t<MinimumUncertainty>Fine</MinimumUncertainty>\n"
        "\t<Calibration>DoseToWater</Calibration>\n" +
        twoRowHUTable("relative electron") +
        "\t<ROIDensityMap>\n"
        "\t\t<Mapping ROI=\"Bolus\" Density=\"erase\" Priority=\"false\"/>\n"
        "\t\t<Mapping ROI=\"Lung\" Density=\"0.3\" Priority=\"true\"/>\n"
        "\t</ROIDensityMap>\n"
        "\t<SteelDensityRange>7.5, 8.5</SteelDensityRange>\n"
        "\t<TitaniumDensityRange>4.4, 4.7</TitaniumDensityRange>\n"
        "\t<SiemensVirtualWedgeCorrection>1.05</SiemensVirtualWedgeCorrection>\n"
        "\t<OutputDirectory>/out</OutputDirectory>\n"
        "\t<DvhDirectory>dvh</DvhDirectory>\n"
        "\t<MinROIOccupancy>0.25</MinROIOccupancy>\n"
        "\t<ExternalDensityThreshold>0.3</ExternalDensityThreshold>\n"
        "\t<RemoveTreatmentTable>yes</RemoveTreatmentTable>\n"
        "\t<AlwaysKeepTomotherapyTable>false</AlwaysKeepTomotherapyTable>\n"
        "\t<ValidateStudyInstanceUID>None</ValidateStudyInstanceUID>\n"
        "\t<ValidatePatientID>Warning</ValidatePatientID>\n"
        "\t<ValidateWedgeType>warning</ValidateWedgeType>\n");
}

// A case script with a beam-model version map.
inline std::string caseScriptWithVersionMap() {
    // GridSize has no spaces here, unlike in the full script, and the threshold is a word instead
    // of a number. As text BM10 sorts before BM6, so a string-keyed map reverses the order written
    // here.
    return settingsScript(
        "\t<BeamModelVersionMap>\n"
        "\t\t<Mapping ModelID=\"BM6\" Revision=\"3\"/>\n"
        "\t\t<Mapping ModelID=\"BM10\" Revision=\"1024\"/>\n"
        "\t</BeamModelVersionMap>\n"
        "\t<GridSize>2,2,2</GridSize>\n"
        "\t<ExternalDensityThreshold>off</ExternalDensityThreshold>\n");
}
