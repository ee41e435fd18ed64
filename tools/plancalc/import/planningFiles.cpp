// The CT series and the structure set of a data directory.
#include <boost/make_shared.hpp>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "DesktopClientDICOM/StructureSetRoi.h"
#include "plancalc/import/importRecords.h"
#include "plancalc/import/importSteps.h"

namespace importSteps {

// Reading the CT has two results: the density grid is returned in the files, and the image set is
// handed to the caller through imageSetRecord. The structure set is then read or made up, and
// compared with that image set.
PlanningFiles readPlanningFiles(const SessionArguments& settings,
                                std::unique_ptr<ImageSet>& imageSetRecord) {
    PlanningFiles files;
    files.ctGrid.reset(rethrown<ImageSetReader::Error>([&] {
                           return ImageSetReader::getDensityGrid(settings.ctImageFiles(),
                                                                 imageSetRecord);
                       }).release());
    // This reference can be taken only now, because the grid reader above fills the record.
    const ImageSet& imageSet = *imageSetRecord;

    // Without a file, the validation level decides whether the import may go on. If it does, an
    // empty structure set takes its patient, study and image identifiers from the CT, so the code
    // below needs no null case.
    if (settings.rtStructureSetFile().empty()) {
        check(settings.validateStructureSetPresent(), true, "StructureSet not present");
        auto rois = std::make_unique<StructureSet::RoiList>();
        files.structureSet = boost::make_shared<StructureSet>(
            imageSet.getPatientID(), imageSet.getPatientName(), imageSet.getStudyInstanceUID(),
            std::string(), imageSet.getSOPInstanceUIDs(), imageSet.getFrameOfReferenceUID(), rois);
    } else {
        files.structureSet.reset(rethrown<StructureSetReader::Error>([&] {
                                     return StructureSetReader::getStructureSet(
                                         settings.rtStructureSetFile());
                                 }).release());
    }
    const StructureSet& structureSet = *files.structureSet;
    check(settings.validateStudyInstanceUID(),
          imageSet.getStudyInstanceUID() != structureSet.getStudyInstanceUID(),
          "StudyInstanceUID of image set and structure set do not match");
    // Level None skips the comparison altogether; the last argument is true for Warning and false
    // for any other level.
    if (settings.validateImagesInStructureSet() != ValidationLevel::None)
        validateReferencedSOPiUIDisInImageSet(
            imageSet, structureSet,
            settings.validateImagesInStructureSet() == ValidationLevel::Warning);
    return files;
}

}  // namespace importSteps
