/*
 * Declares the settings object that the script reader fills layer by layer and the rest of the run
 * reads. It is built once with a full set of values, then adjusted through setters, and isValid
 * should be asked after the last change because no setter checks anything. Storage sits behind
 * impl_, so new fields do not alter the size of the class. Class-type getters return references
 * tied to the object's lifetime, while flags, numbers and levels come back by value.
 */
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/UncertaintyContainer.h"
#include "plancalc/frame/BeamModelVersionEntry.h"
#include "plancalc/frame/DensityOverrideRange.h"
#include "plancalc/frame/HUToDensityTable.h"
#include "plancalc/frame/RoiDensitySetting.h"
#include "plancalc/frame/ValidationLevel.h"

// Every setting of one run of plancalc once the settings layers and the
// data-directory scan are in. Accepts any value; isValid judges the whole.
class SessionArguments {
public:
    // The definition repeats this long list, and the reader's createArguments passes values by
    // position, so a change of order has to be made in all three places. Neighbours of the same
    // type, such as the two final flags or the run of file names, would not be caught by the
    // compiler if exchanged.
    SessionArguments(const std::string& server, bool remoteInterface, const std::string& rtPlanFile,
                     const std::string& ckPlanFile, const std::string& ckPlanDetailsFile,
                     const std::string& ckReportsFile, const std::string& tomoPlanFile,
                     const std::string& rtStructureSetFile,
                     const std::vector<std::string>& ctImageFiles,
                     const std::string& registrationFile, const std::string& machine,
                     const std::vector<BeamModelVersionEntry>& beamModelVersionMap,
                     const std::array<double, 3>& gridSize,
                     const Tavri::UncertaintyContainer& minimumUncertainty,
                     const Tavri::MCCalibrationMethod& calibration,
                     const HUToDensityTable& huToDensityTable,
                     const std::vector<RoiDensitySetting>& roiDensityMap,
                     const DensityOverrideRange& steelDensityRange,
                     const DensityOverrideRange& titaniumDensityRange,
                     double siemensVirtualWedgeCorrection, const std::string& outputDirectory,
                     const std::string& dvhDirectory, double minROIOccupancy,
                     double externalDensityThreshold, bool removeTreatmentTable,
                     bool alwaysKeepTomotherapyTable);

    // Declared here and defined in the source file, where Impl is complete; an inline default
    // would not compile in files that only see the forward declaration.
    ~SessionArguments();
    // With copying deleted and no move operations declared, the object cannot be moved either. It
    // is shared by reference or handed over in a unique_ptr, as the reader does.
    SessionArguments(const SessionArguments&) = delete;
    SessionArguments& operator=(const SessionArguments&) = delete;

    // True when the settings are complete and consistent; logs an Error
    // record for each problem found.
    bool isValid() const;

    // Steel first, then titanium: the order in which they are applied.
    std::vector<DensityOverrideRange> densityOverrideRanges() const;

    // The table object itself; huToDensityMap is the shortcut to its list of pairs. Both read the
    // value last stored by setHUToDensityMap.
    const HUToDensityTable& huToDensityMapHolder() const;
    const std::vector<std::pair<float, float>>& huToDensityMap() const;

    // The identifier that sessions present to the server: a credential, so
    // it is never logged, printed or written to a file.
    const std::string& clientIdentifier() const;
    // Not part of the constructor, so it has to be called separately after construction; until
    // then the identifier is empty.
    void setClientIdentifier(const std::string& identifier);

    // From here on getters and setters come in pairs, apart from setHUToDensityMap, whose getters
    // stand above. A reference from a getter sees later changes, so copy the value if the old one
    // is still needed.
    const Tavri::MCCalibrationMethod& calibration() const;
    void setCalibration(const Tavri::MCCalibrationMethod& value);
    const std::array<double, 3>& gridSize() const;
    void setGridSize(const std::array<double, 3>& value);
    void setHUToDensityMap(const HUToDensityTable& value);
    const std::vector<std::string>& ctImageFiles() const;
    void setCTImageFiles(const std::vector<std::string>& value);
    const std::string& server() const;
    void setServer(const std::string& value);
    bool remoteInterface() const;
    void setRemoteInterface(bool value);
    const std::string& machine() const;
    void setMachine(const std::string& value);
    const std::vector<BeamModelVersionEntry>& beamModelVersionMap() const;
    // Replaces the list; entries are not merged by this class.
    void setBeamModelVersionMap(const std::vector<BeamModelVersionEntry>& value);
    const Tavri::UncertaintyContainer& minimumUncertainty() const;
    void setMinimumUncertainty(const Tavri::UncertaintyContainer& value);
    const std::string& outputDirectory() const;
    void setOutputDirectory(const std::string& value);
    const std::string& dvhDirectory() const;
    void setDvhDirectory(const std::string& value);
    const std::string& rtPlanFile() const;
    void setRTPlanFile(const std::string& value);
    const std::string& ckPlanFile() const;
    void setCKPlanFile(const std::string& value);
    const std::string& ckPlanDetailsFile() const;
    void setCKPlanDetailsFile(const std::string& value);
    const std::string& ckReportsFile() const;
    void setCKReportsFile(const std::string& value);
    const std::string& tomoPlanFile() const;
    void setTomoPlanFile(const std::string& value);
    const std::string& registrationFile() const;
    void setRegistrationFile(const std::string& value);
    const std::vector<RoiDensitySetting>& roiDensityMap() const;
    // Replaces the list as well. The order of the entries is kept as given, with those of earlier
    // scripts in front when the reader builds it.
    void setROIDensityMap(const std::vector<RoiDensitySetting>& value);
    double siemensVirtualWedgeCorrection() const;
    void setSiemensVirtualWedgeCorrection(double value);
    const DensityOverrideRange& steelDensityRange() const;
    void setSteelDensityRange(const DensityOverrideRange& value);
    const std::string& rtStructureSetFile() const;
    void setRTStructureSetFile(const std::string& value);
    const DensityOverrideRange& titaniumDensityRange() const;
    void setTitaniumDensityRange(const DensityOverrideRange& value);
    double minROIOccupancy() const;
    // isValid accepts values from 0.0 up to but not including 1.0.
    void setMinROIOccupancy(double value);
    double externalDensityThreshold() const;
    void setExternalDensityThreshold(double value);
    bool removeTreatmentTable() const;
    void setRemoveTreatmentTable(bool value);
    bool alwaysKeepTomotherapyTable() const;
    void setAlwaysKeepTomotherapyTable(bool value);
    ValidationLevel validateStudyInstanceUID() const;
    // Each of the nine levels starts as Error and is independent of the others. They are stored
    // for the code that performs the checks and play no part in isValid.
    void setValidateStudyInstanceUID(ValidationLevel value);
    ValidationLevel validatePlanStudyUID() const;
    void setValidatePlanStudyUID(ValidationLevel value);
    ValidationLevel validatePatientID() const;
    void setValidatePatientID(ValidationLevel value);
    ValidationLevel validatePatientName() const;
    void setValidatePatientName(ValidationLevel value);
    ValidationLevel validateImagesInStructureSet() const;
    void setValidateImagesInStructureSet(ValidationLevel value);
    ValidationLevel validateStructureSetPresent() const;
    void setValidateStructureSetPresent(ValidationLevel value);
    ValidationLevel validateStructureSetIntegrity() const;
    void setValidateStructureSetIntegrity(ValidationLevel value);
    ValidationLevel validateMLCCompatibility() const;
    void setValidateMLCCompatibility(ValidationLevel value);
    ValidationLevel validateWedgeType() const;
    void setValidateWedgeType(ValidationLevel value);

private:
    // Only named here; its fields can change without recompiling the files that include this
    // header.
    struct Impl;
    // Sole owner of the settings, set in the constructor and never reseated, so the methods use it
    // without a null test. A const method returns const references, but unique_ptr itself would
    // not stop it from changing the fields behind the pointer.
    std::unique_ptr<Impl> impl_;
};
