/*
 * Holds the settings of one calculation run behind a pointer to a private struct, so that the
 * fields and their layout stay out of the header. The constructor fills every plain field in one
 * pass, and afterwards each setter replaces one field without looking at the others. Values may
 * therefore be inconsistent while scripts are being layered, and isValid is the single place that
 * judges them together. Getters of class types hand out references into the private struct, except
 * densityOverrideRanges, which builds a new list.
 */
#include "plancalc/frame/SessionArguments.h"

#include "plancalc/frame/ClientLog.h"

// The scalar fields here have no initial values and Impl is created with a plain new, so a number,
// flag or level added to this struct is indeterminate until the constructor body assigns it.
// Strings and vectors start empty by themselves.
struct SessionArguments::Impl {
    Tavri::MCCalibrationMethod calibration;
    std::array<double, 3> gridSize;
    HUToDensityTable huToDensityTable;
    std::vector<std::string> ctImageFiles;
    std::string server;
    bool remoteInterface;
    std::string machine;
    std::vector<BeamModelVersionEntry> beamModelVersionMap;
    Tavri::UncertaintyContainer minimumUncertainty;
    std::string outputDirectory;
    std::string dvhDirectory;
    std::string rtPlanFile;
    std::string ckPlanFile;
    std::string ckPlanDetailsFile;
    std::string ckReportsFile;
    std::string tomoPlanFile;
    std::string registrationFile;
    std::vector<RoiDensitySetting> roiDensityMap;
    double siemensVirtualWedgeCorrection;
    DensityOverrideRange steelDensityRange;
    std::string rtStructureSetFile;
    DensityOverrideRange titaniumDensityRange;
    double minROIOccupancy;
    double externalDensityThreshold;
    bool removeTreatmentTable;
    bool alwaysKeepTomotherapyTable;
    ValidationLevel validateStudyInstanceUID;
    ValidationLevel validatePlanStudyUID;
    ValidationLevel validatePatientID;
    ValidationLevel validatePatientName;
    ValidationLevel validateImagesInStructureSet;
    ValidationLevel validateStructureSetPresent;
    ValidationLevel validateStructureSetIntegrity;
    ValidationLevel validateMLCCompatibility;
    ValidationLevel validateWedgeType;
    std::string clientIdentifier;
};

// Many neighbouring parameters share a type: the five plan and report files and the structure set
// file are all strings in a row. Swapping two of them still compiles, so a caller must follow the
// declared order exactly. All arguments are copied, and none is checked here.
SessionArguments::SessionArguments(
    const std::string& server, bool remoteInterface, const std::string& rtPlanFile,
    const std::string& ckPlanFile, const std::string& ckPlanDetailsFile,
    const std::string& ckReportsFile, const std::string& tomoPlanFile,
    const std::string& rtStructureSetFile, const std::vector<std::string>& ctImageFiles,
    const std::string& registrationFile, const std::string& machine,
    const std::vector<BeamModelVersionEntry>& beamModelVersionMap,
    const std::array<double, 3>& gridSize, const Tavri::UncertaintyContainer& minimumUncertainty,
    const Tavri::MCCalibrationMethod& calibration, const HUToDensityTable& huToDensityTable,
    const std::vector<RoiDensitySetting>& roiDensityMap,
    const DensityOverrideRange& steelDensityRange, const DensityOverrideRange& titaniumDensityRange,
    double siemensVirtualWedgeCorrection, const std::string& outputDirectory,
    const std::string& dvhDirectory, double minROIOccupancy, double externalDensityThreshold,
    bool removeTreatmentTable, bool alwaysKeepTomotherapyTable)
    : impl_(new Impl) {
    // Assignment goes by name, so neither the order of these lines nor the different field order
    // in Impl matters; what matters is that no scalar field is left out.
    impl_->server = server;
    impl_->remoteInterface = remoteInterface;
    impl_->rtPlanFile = rtPlanFile;
    impl_->ckPlanFile = ckPlanFile;
    impl_->ckPlanDetailsFile = ckPlanDetailsFile;
    impl_->ckReportsFile = ckReportsFile;
    impl_->tomoPlanFile = tomoPlanFile;
    impl_->rtStructureSetFile = rtStructureSetFile;
    impl_->ctImageFiles = ctImageFiles;
    impl_->registrationFile = registrationFile;
    impl_->machine = machine;
    impl_->beamModelVersionMap = beamModelVersionMap;
    impl_->gridSize = gridSize;
    impl_->minimumUncertainty = minimumUncertainty;
    impl_->calibration = calibration;
    impl_->huToDensityTable = huToDensityTable;
    impl_->roiDensityMap = roiDensityMap;
    impl_->steelDensityRange = steelDensityRange;
    impl_->titaniumDensityRange = titaniumDensityRange;
    impl_->siemensVirtualWedgeCorrection = siemensVirtualWedgeCorrection;
    impl_->outputDirectory = outputDirectory;
    impl_->dvhDirectory = dvhDirectory;
    impl_->minROIOccupancy = minROIOccupancy;
    impl_->externalDensityThreshold = externalDensityThreshold;
    impl_->removeTreatmentTable = removeTreatmentTable;
    impl_->alwaysKeepTomotherapyTable = alwaysKeepTomotherapyTable;
    // The validation levels are not parameters. They start at the strictest value, so a caller
    // that never sets them gets Error for each check. The client identifier is not a parameter
    // either and stays an empty string until setClientIdentifier is called.
    impl_->validateStudyInstanceUID = ValidationLevel::Error;
    impl_->validatePlanStudyUID = ValidationLevel::Error;
    impl_->validatePatientID = ValidationLevel::Error;
    impl_->validatePatientName = ValidationLevel::Error;
    impl_->validateImagesInStructureSet = ValidationLevel::Error;
    impl_->validateStructureSetPresent = ValidationLevel::Error;
    impl_->validateStructureSetIntegrity = ValidationLevel::Error;
    impl_->validateMLCCompatibility = ValidationLevel::Error;
    impl_->validateWedgeType = ValidationLevel::Error;
}

// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it,
// and Impl is only defined in this file.
SessionArguments::~SessionArguments() = default;

// The reference points into Impl: it stays usable as long as this object lives, and it shows the
// new value after a later setCalibration. The other reference getters work the same way.
const Tavri::MCCalibrationMethod& SessionArguments::calibration() const {
    return impl_->calibration;
}

void SessionArguments::setCalibration(const Tavri::MCCalibrationMethod& value) {
    impl_->calibration = value;
}

const std::array<double, 3>& SessionArguments::gridSize() const {
    return impl_->gridSize;
}

// No range is enforced here. The limits on the three dimensions are applied by getGridSize in the
// reader before the value gets this far, so a direct caller has to keep to them itself.
void SessionArguments::setGridSize(const std::array<double, 3>& value) {
    impl_->gridSize = value;
}

// Replaces the whole table, never merges points into it, so both huToDensityMapHolder and
// huToDensityMap answer from the new table afterwards.
void SessionArguments::setHUToDensityMap(const HUToDensityTable& value) {
    impl_->huToDensityTable = value;
}

const std::vector<std::string>& SessionArguments::ctImageFiles() const {
    return impl_->ctImageFiles;
}

// Replaces the list. References or iterators to elements taken earlier through ctImageFiles must
// not be used after this call, because the assignment may reallocate or overwrite them.
void SessionArguments::setCTImageFiles(const std::vector<std::string>& value) {
    impl_->ctImageFiles = value;
}

const std::string& SessionArguments::server() const {
    return impl_->server;
}

void SessionArguments::setServer(const std::string& value) {
    impl_->server = value;
}

bool SessionArguments::remoteInterface() const {
    return impl_->remoteInterface;
}

void SessionArguments::setRemoteInterface(bool value) {
    impl_->remoteInterface = value;
}

const std::string& SessionArguments::machine() const {
    return impl_->machine;
}

void SessionArguments::setMachine(const std::string& value) {
    impl_->machine = value;
}

const std::vector<BeamModelVersionEntry>& SessionArguments::beamModelVersionMap() const {
    return impl_->beamModelVersionMap;
}

// Overwrites the list. The reader gets its appending behaviour by passing in a new vector that
// already contains the old entries followed by the new ones.
void SessionArguments::setBeamModelVersionMap(const std::vector<BeamModelVersionEntry>& value) {
    impl_->beamModelVersionMap = value;
}

const Tavri::UncertaintyContainer& SessionArguments::minimumUncertainty() const {
    return impl_->minimumUncertainty;
}

void SessionArguments::setMinimumUncertainty(const Tavri::UncertaintyContainer& value) {
    impl_->minimumUncertainty = value;
}

const std::string& SessionArguments::outputDirectory() const {
    return impl_->outputDirectory;
}

void SessionArguments::setOutputDirectory(const std::string& value) {
    impl_->outputDirectory = value;
}

const std::string& SessionArguments::dvhDirectory() const {
    return impl_->dvhDirectory;
}

void SessionArguments::setDvhDirectory(const std::string& value) {
    impl_->dvhDirectory = value;
}

const std::string& SessionArguments::rtPlanFile() const {
    return impl_->rtPlanFile;
}

// An empty name stands for a plan file that was not found; assignDataDirectoryFiles relies on that
// when it looks for conflicting plan types.
void SessionArguments::setRTPlanFile(const std::string& value) {
    impl_->rtPlanFile = value;
}

const std::string& SessionArguments::ckPlanFile() const {
    return impl_->ckPlanFile;
}

void SessionArguments::setCKPlanFile(const std::string& value) {
    impl_->ckPlanFile = value;
}

const std::string& SessionArguments::ckPlanDetailsFile() const {
    return impl_->ckPlanDetailsFile;
}

void SessionArguments::setCKPlanDetailsFile(const std::string& value) {
    impl_->ckPlanDetailsFile = value;
}

const std::string& SessionArguments::ckReportsFile() const {
    return impl_->ckReportsFile;
}

void SessionArguments::setCKReportsFile(const std::string& value) {
    impl_->ckReportsFile = value;
}

const std::string& SessionArguments::tomoPlanFile() const {
    return impl_->tomoPlanFile;
}

void SessionArguments::setTomoPlanFile(const std::string& value) {
    impl_->tomoPlanFile = value;
}

const std::string& SessionArguments::registrationFile() const {
    return impl_->registrationFile;
}

void SessionArguments::setRegistrationFile(const std::string& value) {
    impl_->registrationFile = value;
}

const std::vector<RoiDensitySetting>& SessionArguments::roiDensityMap() const {
    return impl_->roiDensityMap;
}

// Replaces all density overrides, so a caller that wants to add to them has to pass the earlier
// entries as well.
void SessionArguments::setROIDensityMap(const std::vector<RoiDensitySetting>& value) {
    impl_->roiDensityMap = value;
}

double SessionArguments::siemensVirtualWedgeCorrection() const {
    return impl_->siemensVirtualWedgeCorrection;
}

// Stores any number, including zero or a negative one; isValid is what refuses those later.
void SessionArguments::setSiemensVirtualWedgeCorrection(double value) {
    impl_->siemensVirtualWedgeCorrection = value;
}

const DensityOverrideRange& SessionArguments::steelDensityRange() const {
    return impl_->steelDensityRange;
}

// Takes the bounds and the density together. A caller that wants to change only the bounds has to
// carry the density over, as getDensityRange does by starting from its default.
void SessionArguments::setSteelDensityRange(const DensityOverrideRange& value) {
    impl_->steelDensityRange = value;
}

const std::string& SessionArguments::rtStructureSetFile() const {
    return impl_->rtStructureSetFile;
}

void SessionArguments::setRTStructureSetFile(const std::string& value) {
    impl_->rtStructureSetFile = value;
}

const DensityOverrideRange& SessionArguments::titaniumDensityRange() const {
    return impl_->titaniumDensityRange;
}

void SessionArguments::setTitaniumDensityRange(const DensityOverrideRange& value) {
    impl_->titaniumDensityRange = value;
}

double SessionArguments::minROIOccupancy() const {
    return impl_->minROIOccupancy;
}

void SessionArguments::setMinROIOccupancy(double value) {
    impl_->minROIOccupancy = value;
}

double SessionArguments::externalDensityThreshold() const {
    return impl_->externalDensityThreshold;
}

// The reader stores -1.0 here when the threshold is switched off or not given. isValid does not
// examine this value, so a negative number does not make the settings invalid.
void SessionArguments::setExternalDensityThreshold(double value) {
    impl_->externalDensityThreshold = value;
}

bool SessionArguments::removeTreatmentTable() const {
    return impl_->removeTreatmentTable;
}

void SessionArguments::setRemoveTreatmentTable(bool value) {
    impl_->removeTreatmentTable = value;
}

bool SessionArguments::alwaysKeepTomotherapyTable() const {
    return impl_->alwaysKeepTomotherapyTable;
}

void SessionArguments::setAlwaysKeepTomotherapyTable(bool value) {
    impl_->alwaysKeepTomotherapyTable = value;
}

ValidationLevel SessionArguments::validateStudyInstanceUID() const {
    return impl_->validateStudyInstanceUID;
}

// The reader calls this and the eight other validation setters through member pointers in its item
// table, so they must all keep the signature void(ValidationLevel).
void SessionArguments::setValidateStudyInstanceUID(ValidationLevel value) {
    impl_->validateStudyInstanceUID = value;
}

ValidationLevel SessionArguments::validatePlanStudyUID() const {
    return impl_->validatePlanStudyUID;
}

void SessionArguments::setValidatePlanStudyUID(ValidationLevel value) {
    impl_->validatePlanStudyUID = value;
}

ValidationLevel SessionArguments::validatePatientID() const {
    return impl_->validatePatientID;
}

void SessionArguments::setValidatePatientID(ValidationLevel value) {
    impl_->validatePatientID = value;
}

ValidationLevel SessionArguments::validatePatientName() const {
    return impl_->validatePatientName;
}

void SessionArguments::setValidatePatientName(ValidationLevel value) {
    impl_->validatePatientName = value;
}

ValidationLevel SessionArguments::validateImagesInStructureSet() const {
    return impl_->validateImagesInStructureSet;
}

void SessionArguments::setValidateImagesInStructureSet(ValidationLevel value) {
    impl_->validateImagesInStructureSet = value;
}

ValidationLevel SessionArguments::validateStructureSetPresent() const {
    return impl_->validateStructureSetPresent;
}

void SessionArguments::setValidateStructureSetPresent(ValidationLevel value) {
    impl_->validateStructureSetPresent = value;
}

ValidationLevel SessionArguments::validateStructureSetIntegrity() const {
    return impl_->validateStructureSetIntegrity;
}

void SessionArguments::setValidateStructureSetIntegrity(ValidationLevel value) {
    impl_->validateStructureSetIntegrity = value;
}

ValidationLevel SessionArguments::validateMLCCompatibility() const {
    return impl_->validateMLCCompatibility;
}

void SessionArguments::setValidateMLCCompatibility(ValidationLevel value) {
    impl_->validateMLCCompatibility = value;
}

ValidationLevel SessionArguments::validateWedgeType() const {
    return impl_->validateWedgeType;
}

void SessionArguments::setValidateWedgeType(ValidationLevel value) {
    impl_->validateWedgeType = value;
}

// Gives the whole table object, for callers that need more than the pairs which huToDensityMap
// returns.
const HUToDensityTable& SessionArguments::huToDensityMapHolder() const {
    return impl_->huToDensityTable;
}

// The pairs belong to the table held in Impl, so setHUToDensityMap invalidates what was taken from
// this reference earlier.
const std::vector<std::pair<float, float>>& SessionArguments::huToDensityMap() const {
    return impl_->huToDensityTable.massDensityTable();
}

const std::string& SessionArguments::clientIdentifier() const {
    return impl_->clientIdentifier;
}

void SessionArguments::setClientIdentifier(const std::string& identifier) {
    impl_->clientIdentifier = identifier;
}

// Returns copies, so changing the result does not affect the settings, and a later change of a
// range does not show in a list already taken. There are always two entries, even when a range is
// invalid.
std::vector<DensityOverrideRange> SessionArguments::densityOverrideRanges() const {
    return {impl_->steelDensityRange, impl_->titaniumDensityRange};
}

// Runs through all checks without stopping at the first failure, so one call logs every problem it
// can detect. File names, grid size, external density threshold and validation levels are not
// examined. Nothing is changed, so it can be called again after a correction.
bool SessionArguments::isValid() const {
    // The comparisons are written so that a NaN fails them as well.
    bool valid = true;
    // The line is a parameter because __LINE__ inside the lambda would give the lambda's own line
    // for every record; passed from the call, it tells the checks apart. The text is a generic
    // parameter, so literals reach logError with their own type.
    const auto fail = [&valid](const auto& text, std::uint32_t line) {
        logError(RecordSource{line, __FILE__, "SessionArguments::isValid"}, text);
        valid = false;
    };
    // The reader falls back to a default address and treats an empty tag as absent, so an empty
    // server can only come from a direct caller.
    if (impl_->server.empty())
        fail("IP Address Undefined", __LINE__);
    // A table with no points or just one is refused. The reader passes a default-constructed table
    // when no script gave one, which is why a missing table is judged here and not while a script
    // is read.
    if (impl_->huToDensityTable.massDensityTable().size() < 2)
        fail("HU-to-Density Table Undefined", __LINE__);
    // Equal bounds pass, so 8.0 to 8.0 is valid while 8.1 to 7.9 is not. Only the order is tested;
    // the wider window for script values is enforced by the reader.
    if (!(impl_->steelDensityRange.minimum <= impl_->steelDensityRange.maximum))
        fail("Invalid Steel Density Range", __LINE__);
    if (!(impl_->titaniumDensityRange.minimum <= impl_->titaniumDensityRange.maximum))
        fail("Invalid Titanium Density Range", __LINE__);
    // Zero is refused as well as negative values; the reader's default of 1.0 passes.
    if (!(impl_->siemensVirtualWedgeCorrection > 0.0))
        fail("Siemens Wedge Correction Factor Invalid", __LINE__);
    // The range is half open: 0.0 passes and is the reader's default, 0.99 passes, 1.0 fails.
    if (!(impl_->minROIOccupancy >= 0.0 && impl_->minROIOccupancy < 1.0))
        fail("Minimum ROI Occupancy Invalid", __LINE__);
    return valid;
}
