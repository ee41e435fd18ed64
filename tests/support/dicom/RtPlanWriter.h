#pragma once

#include <memory>
#include <string>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "tests/support/dicom/RtPlanSpec.h"

namespace dosvara_test {

// Builds RT Plan datasets from their description with DCMTK; the private TomoTherapy
// attributes carry their creator element and explicit VRs.
class RtPlanWriter {
public:
    static std::unique_ptr<DcmFileFormat> build(const RtPlanSpec& spec);
    // Writes the file with a meta header in the given transfer syntax; throws on failure.
    static void save(DcmFileFormat& file, const std::string& path,
                     E_TransferSyntax transferSyntax = EXS_LittleEndianExplicit);
    static std::string write(const RtPlanSpec& spec, const std::string& path,
                             E_TransferSyntax transferSyntax = EXS_LittleEndianExplicit);
};

}  // namespace dosvara_test
