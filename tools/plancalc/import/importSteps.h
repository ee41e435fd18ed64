#pragma once

// The steps of the import of one data directory, in the order importDataDirectory runs them.
// Each failure is an AllDataManager::Error (its record is in the client log) unless a step
// says otherwise.

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientDICOM/Registration.h"
#include "DesktopClientDICOM/StructureSet.h"
#include "DesktopClientResampler/Grid3D.h"
#include "plancalc/frame/SessionArguments.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/import/ImportedData.h"
#include "plancalc/translation/TomoSector.h"

namespace importSteps {

// --- cross-checks ---

// Runs one governed check: level None skips it, Warning logs a mismatch, any other level
// stops the import with the text.
void check(ValidationLevel level, bool mismatch, const std::string& text);

// Every image the structure set references must be in the image set; with `warnOnly` a
// missing one is a Warning record and the result false, else the import stops.
bool validateReferencedSOPiUIDisInImageSet(const ImageSet& imageSet,
                                           const StructureSet& structureSet, bool warnOnly);

// The registration that takes the image set's frame to the plan's; null when none is needed
// (the same frame, a plan drawn on this structure set, a plan without a frame).
std::shared_ptr<Registration> validateFramesOfReference(
    const std::string& imageFrame, const std::string& structureSetFrame,
    const std::string& planFrame, const std::string& structureSetUID,
    const std::string& planStructureSetUID,
    const std::vector<std::shared_ptr<Registration>>& registrations);

// The patient name and ID of the image set against a plan from `source` ("DICOM",
// "CyberKnife").
void checkPatient(const SessionArguments& settings, const ImageSet& imageSet,
                  const PlanComponents& plan, const std::string& source);

// The plan's study and patient position against the image set's.
void checkPlanAgainstImageSet(const SessionArguments& settings, const ImageSet& imageSet,
                              const PlanComponents& plan);

// --- planning files ---

struct PlanningFiles {
    boost::shared_ptr<Grid3D<float>> ctGrid;  // CT numbers
    boost::shared_ptr<StructureSet> structureSet;
};

// The CT series (its header record into `imageSet`) and the structure set, or an empty one
// made from the image set when there is none, with their consistency checks.
PlanningFiles readPlanningFiles(const SessionArguments& settings,
                                std::unique_ptr<ImageSet>& imageSet);

// --- plan sources ---

// What one plan source gives; a later source replaces an earlier one.
struct PlanSource {
    boost::shared_ptr<PlanComponents> plan;
    // Empty unless the plan is a TomoTherapy plan.
    boost::shared_ptr<std::vector<Tavri::TomoSector>> sectors;
    // The plan brings no outline of its own for the calculation volume (CyberKnife,
    // TomoTherapy).
    bool outlineFromPlan = false;
    // The plan's SOP instance UID is a DICOM RT Plan's (not a CyberKnife plan name).
    bool planFromDicom = false;
};

// The DICOM RT Plan, when the scan found one.
PlanSource readDicomPlan(const SessionArguments& settings, const ImageSet& imageSet);

// The CyberKnife export translated, given the DICOM plan (may be null).
PlanSource readCyberKnifePlan(const SessionArguments& settings, const ImageSet& imageSet,
                              const boost::shared_ptr<PlanComponents>& dicomPlan,
                              const std::string& configuration);

// The TomoTherapy plan with its sectors; prints the line of its first beam on the standard
// output once the sectors are made.
PlanSource readTomoTherapyPlan(const SessionArguments& settings, const ImageSet& imageSet,
                               const std::string& configuration);

// The plan sources in the order DICOM RT Plan, CyberKnife export, TomoTherapy plan, each
// where the scan found its files; refuses a data directory without any.
PlanSource readPlanSources(const SessionArguments& settings, const ImageSet& imageSet,
                           const std::string& configuration);

// --- settings layers ---

// Layers 1 and 2 over the default settings: the CT calibration of the image set, the case
// class script of the plan and the data directory's case script.
void applySettingsLayers(std::unique_ptr<SessionArguments>& settings, const ImageSet& imageSet,
                         const PlanComponents& plan, const std::string& configuration,
                         const std::string& dataDirectory);

// Refuses incomplete settings, then fixes the output directory: the command line's, else the
// settings', else the data directory.
void completeSettings(SessionArguments& settings, const std::string& dataDirectory,
                      const std::string& outputDirectory);

// "SessionRecovery.xml" in the output directory.
void writeSessionRecovery(const SessionArguments& settings);

// The outline detection against regions the settings erase.
void checkOutlineAgainstErasedRegions(const SessionArguments& settings,
                                      const StructureSet& structureSet);

// A beam model ID for every beam, from the Machine setting or the beam model dictionary.
void assignMachineIDsToPlanComponents(PlanComponents& plan, const SessionArguments& settings,
                                      const std::string& configuration);

// --- model building ---

// The patient model and the plan data factory into `data`, the beam model list and the
// specification-point results into `result`.
void buildModels(ImportedData& data, PlanningFiles& files, const Registration* registration,
                 const SessionArguments& settings, AllDataManager::ImportResult& result);

}  // namespace importSteps
