/*
 * Holds the checking, comparison and archiving code for one set of photon beam parameters. Values
 * enter through the public constructor or through serialize, and both end in checkInvariant, which
 * throws an Error with the code of the first rule broken. Texts are tested first, then numbers,
 * then the profile, so an object with several bad values reports just the earliest. The limits are
 * class constants, while the accepted vendor names are listed here. A new field must be added to
 * the constructors, operator==, checkInvariant and serialize together.
 */
#include "dosewire/PhotonSourceModel.h"

#include <algorithm>

#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

PhotonSourceModel::Error::Error(ErrorType type) : type_(type) {}
PhotonSourceModel::Error::Error(const Error& other) = default;
PhotonSourceModel::Error& PhotonSourceModel::Error::operator=(const Error& other) = default;
PhotonSourceModel::Error::~Error() = default;

// Returns string literals, so the pointer outlives the exception and nothing is allocated while an
// error is being handled.
const char* PhotonSourceModel::Error::what() const noexcept {
    // The switch has no default, which lets a compiler that checks enum switches warn when a new
    // code has no text.
    switch (type_) {
        case EMPTY_MODEL_ID:
            return "Empty string provided to PhotonSourceModel for model ID.";
        case EMPTY_VENDOR_ID:
            return "Empty string provided to PhotonSourceModel for vendor ID.";
        case INVALID_VENDOR_ID:
            return "vendorID-string provided to PhotonSourceModel invalid.";
        case INVALID_NOMINAL_ENERGY:
            return "Specified nominal energy is outside allowable limits.";
        case INVALID_MAXIMUM_FIELD_TANGENS:
            return "Specified tangens of maximum field radius is outside allowable limits.";
        case INVALID_PRIMARY_SOURCE_NORM:
            return "Specified primary source norm is invalid.";
        case INVALID_PRIMARY_SOURCE_SIGMA:
            return "Specified primary source sigma is outside allowable limits.";
        case INVALID_MINIMUM_ENERGY:
            return "Specified minimum energy is outside allowable limits.";
        case INVALID_MAXIMUM_ENERGY:
            return "Specified maximum energy is outside allowable limits.";
        case INVALID_PRIMARY_SPECTRUM_PARAM:
            return "Primary spectrum param is outside allowable limits.";
        case INVALID_PRIMARY_SPECTRUM_PARAM_OA_INC:
            return "Primary spectrum param OAInc is outside allowable limits.";
        case INVALID_CENTRAL_ATTENUATOR_FACTOR:
            return "Central attenuator factor is outside allowable limits.";
        case INVALID_PERIPHERAL_ATTENUATOR_FACTOR:
            return "Peripheral attenuator factor is outside allowable limits.";
        case INVALID_ATTENUATOR_MATERIAL_CONSTANT:
            return "Specified attenuator material constant is outside allowable limits.";
        case INVALID_SECONDARY_SOURCE_POSITION:
            return "Secondary source position is outside allowable limits.";
        case INVALID_SECONDARY_SOURCE_NORM:
            return "Secondary source norm is outside allowable limits.";
        case INVALID_SECONDARY_SOURCE_SIGMA:
            return "Secondary source sigma is outside allowable limits.";
        case INVALID_SECONDARY_SPECTRUM_PARAM:
            return "Secondary spectrum param is outside allowable limits.";
        case INVALID_CONTAMINATION_SOURCE_POSITION:
            return "Contamination source position is outside allowable limits.";
        case INVALID_CONTAMINATION_SOURCE_NORM:
            return "Contamination source norm is outside allowable limits.";
        case INVALID_CONTAMINATION_SOURCE_SIGMA:
            return "Contamination source sigma is outside allowable limits.";
        case INVALID_CONTAMINATION_MAX_ENERGY:
            return "Contamination max energy is outside allowable limits.";
        case INVALID_CONTAMINATION_MEAN_ENERGY:
            return "Contamination mean energy is outside allowable limits.";
        case INVALID_ENERGY_FLUENCE_PROFILE_UNIT:
            return "Energy fluence profile unit is outside allowable limits.";
        case INVALID_ENERGY_FLUENCE_PROFILE:
            return "Energy fluence profile is invalid.";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by PhotonSourceModel::serialize()";
    }
    // Reached when type_ holds a number outside the enumerators, which a cast from int can produce
    // because the enum has int as its fixed underlying type.
    return "Unknown error in PhotonSourceModel";
}

// Skips checkInvariant on purpose: the empty identifier would make it throw EMPTY_MODEL_ID. An
// object in this state is not usable until serialize has filled it and run the check.
PhotonSourceModel::PhotonSourceModel()
    : sourceModelID_(),
      vendorID_(),
      nominalEnergy_(0),
      maximumFieldTangens_(0),
      primarySourceNorm_(0),
      primarySourceSigma_(0),
      minimumEnergy_(0),
      maximumEnergy_(0),
      primarySpectrumParam_(0),
      primarySpectrumParamOAInc_(0),
      centralAttenuatorFactor_(0),
      peripheralAttenuatorFactor_(0),
      attenuatorMaterialConstant_(0),
      secondarySourcePosition_(0),
      secondarySourceNorm_(0),
      secondarySourceSigma_(0),
      secondarySpectrumParam_(0),
      contaminationSourcePosition_(0),
      contaminationSourceNorm_(0),
      contaminationSourceSigma_(0),
      contaminationMaxEnergy_(0),
      contaminationMeanEnergy_(0),
      energyFluenceProfileUnit_(0),
      energyFluenceProfile_() {}

// Copies the arguments as given and checks them afterwards. The long run of doubles means that two
// swapped arguments still compile, and the check notices only if a swapped value breaks a limit.
// Keep the order the same as in the declaration.
PhotonSourceModel::PhotonSourceModel(
    const std::string& sourceModelID, const std::string& vendorID, double nominalEnergy,
    double maximumFieldTangens, double primarySourceNorm, double primarySourceSigma,
    double minimumEnergy, double maximumEnergy, double primarySpectrumParam,
    double primarySpectrumParamOAInc, double centralAttenuatorFactor,
    double peripheralAttenuatorFactor, double attenuatorMaterialConstant,
    double secondarySourcePosition, double secondarySourceNorm, double secondarySourceSigma,
    double secondarySpectrumParam, double contaminationSourcePosition,
    double contaminationSourceNorm, double contaminationSourceSigma, double contaminationMaxEnergy,
    double contaminationMeanEnergy, double energyFluenceProfileUnit,
    const std::vector<double>& energyFluenceProfile)
    : sourceModelID_(sourceModelID),
      vendorID_(vendorID),
      nominalEnergy_(nominalEnergy),
      maximumFieldTangens_(maximumFieldTangens),
      primarySourceNorm_(primarySourceNorm),
      primarySourceSigma_(primarySourceSigma),
      minimumEnergy_(minimumEnergy),
      maximumEnergy_(maximumEnergy),
      primarySpectrumParam_(primarySpectrumParam),
      primarySpectrumParamOAInc_(primarySpectrumParamOAInc),
      centralAttenuatorFactor_(centralAttenuatorFactor),
      peripheralAttenuatorFactor_(peripheralAttenuatorFactor),
      attenuatorMaterialConstant_(attenuatorMaterialConstant),
      secondarySourcePosition_(secondarySourcePosition),
      secondarySourceNorm_(secondarySourceNorm),
      secondarySourceSigma_(secondarySourceSigma),
      secondarySpectrumParam_(secondarySpectrumParam),
      contaminationSourcePosition_(contaminationSourcePosition),
      contaminationSourceNorm_(contaminationSourceNorm),
      contaminationSourceSigma_(contaminationSourceSigma),
      contaminationMaxEnergy_(contaminationMaxEnergy),
      contaminationMeanEnergy_(contaminationMeanEnergy),
      energyFluenceProfileUnit_(energyFluenceProfileUnit),
      energyFluenceProfile_(energyFluenceProfile) {
    // Runs in the body because the rules compare fields with each other, so all of them must be
    // set first. A throw here means that no object comes into being.
    checkInvariant();
}

// Copying does not run the check again; a copy is exactly as valid as its source.
PhotonSourceModel::PhotonSourceModel(const PhotonSourceModel& other) = default;
PhotonSourceModel& PhotonSourceModel::operator=(const PhotonSourceModel& other) = default;
PhotonSourceModel::~PhotonSourceModel() = default;

// Compares doubles exactly, without a tolerance, so a value that was rounded on its way through
// text can make two models unequal. A NaN would make an object differ from itself, but
// checkInvariant lets none through.
bool PhotonSourceModel::operator==(const PhotonSourceModel& other) const {
    return sourceModelID_ == other.sourceModelID_ && vendorID_ == other.vendorID_ &&
           nominalEnergy_ == other.nominalEnergy_ &&
           maximumFieldTangens_ == other.maximumFieldTangens_ &&
           primarySourceNorm_ == other.primarySourceNorm_ &&
           primarySourceSigma_ == other.primarySourceSigma_ &&
           minimumEnergy_ == other.minimumEnergy_ && maximumEnergy_ == other.maximumEnergy_ &&
           primarySpectrumParam_ == other.primarySpectrumParam_ &&
           primarySpectrumParamOAInc_ == other.primarySpectrumParamOAInc_ &&
           centralAttenuatorFactor_ == other.centralAttenuatorFactor_ &&
           peripheralAttenuatorFactor_ == other.peripheralAttenuatorFactor_ &&
           attenuatorMaterialConstant_ == other.attenuatorMaterialConstant_ &&
           secondarySourcePosition_ == other.secondarySourcePosition_ &&
           secondarySourceNorm_ == other.secondarySourceNorm_ &&
           secondarySourceSigma_ == other.secondarySourceSigma_ &&
           secondarySpectrumParam_ == other.secondarySpectrumParam_ &&
           contaminationSourcePosition_ == other.contaminationSourcePosition_ &&
           contaminationSourceNorm_ == other.contaminationSourceNorm_ &&
           contaminationSourceSigma_ == other.contaminationSourceSigma_ &&
           contaminationMaxEnergy_ == other.contaminationMaxEnergy_ &&
           contaminationMeanEnergy_ == other.contaminationMeanEnergy_ &&
           energyFluenceProfileUnit_ == other.energyFluenceProfileUnit_ &&
           energyFluenceProfile_ == other.energyFluenceProfile_;
}

namespace {

// Every test is written so that NaN fails it.
bool closed(double v, double lo, double hi) {
    // Both ends count as inside: with limits 1 and 25, the value 25 passes and 25.1 does not.
    // Turning this into a negated "v < lo || v > hi" would let NaN pass, since each comparison
    // with NaN is false.
    return v >= lo && v <= hi;
}

// The match is exact and case-sensitive, so "cobalt" is accepted but "Cobalt" or "cobalt " is not.
bool knownVendor(const std::string& vendor) {
    static const char* const vendors[] = {"elekta",        "varian", "varianTB", "varianTB+",
                                          "varianHalcyon", "tomo",   "cobalt"};
    // The searched value is a std::string, so each comparison looks at the characters and not at
    // the pointers in the table.
    return std::find(std::begin(vendors), std::end(vendors), vendor) != std::end(vendors);
}

}  // namespace

// Throws on the first broken rule and changes nothing. The constructor and serialize both rely on
// it, so a rule tightened here also refuses archives that were written under the older rule.
void PhotonSourceModel::checkInvariant() const {
    if (sourceModelID_.empty()) {
        throw Error(Error::EMPTY_MODEL_ID);
    }
    if (vendorID_.empty()) {
        throw Error(Error::EMPTY_VENDOR_ID);
    }
    // Comes after the empty test so that a missing vendor and an unknown one get different codes.
    if (!knownVendor(vendorID_)) {
        throw Error(Error::INVALID_VENDOR_ID);
    }
    // Each row pairs the result of a test with the code to throw. All rows are evaluated while the
    // table is built, and the loop below then picks the first failure, so row order decides what
    // is reported. Some rows also compare fields: a central factor of 1.2 with a peripheral factor
    // of 1.5 fails although both lie within 0 to 2.4, and a contamination maximum energy of 8
    // fails when the nominal energy is 6.
    const struct {
        // True when the rule holds. The rows for spectrum parameters use a strict lower bound, so
        // 0 is refused there, while the norms have a lower bound only.
        bool valid;
        // Must stay the second member, because the rows are filled by position.
        Error::ErrorType error;
    } checks[] = {
        {closed(nominalEnergy_, MIN_NOMINAL_ENERGY, MAX_NOMINAL_ENERGY),
         Error::INVALID_NOMINAL_ENERGY},
        {closed(maximumFieldTangens_, MIN_MAX_FIELD_TANGENS, MAX_MAX_FIELD_TANGENS),
         Error::INVALID_MAXIMUM_FIELD_TANGENS},
        {primarySourceNorm_ >= MIN_PRIMARY_SOURCE_NORM, Error::INVALID_PRIMARY_SOURCE_NORM},
        {closed(primarySourceSigma_, MIN_PRIMARY_SOURCE_SIGMA, MAX_PRIMARY_SOURCE_SIGMA),
         Error::INVALID_PRIMARY_SOURCE_SIGMA},
        {closed(minimumEnergy_, MIN_MIN_ENERGY, MAX_MIN_ENERGY), Error::INVALID_MINIMUM_ENERGY},
        {closed(maximumEnergy_, MIN_MAX_ENERGY, MAX_MAX_ENERGY), Error::INVALID_MAXIMUM_ENERGY},
        {primarySpectrumParam_ > MIN_PRIMARY_SPECTRUM_PARAM &&
             primarySpectrumParam_ <= MAX_PRIMARY_SPECTRUM_PARAM,
         Error::INVALID_PRIMARY_SPECTRUM_PARAM},
        {primarySpectrumParamOAInc_ > MIN_PRIMARY_SPECTRUM_PARAM_OA_INC &&
             primarySpectrumParamOAInc_ <= MAX_PRIMARY_SPECTRUM_PARAM_OA_INC,
         Error::INVALID_PRIMARY_SPECTRUM_PARAM_OA_INC},
        {closed(centralAttenuatorFactor_, MIN_CENTRAL_ATTENUATOR_FACTOR,
                MAX_CENTRAL_ATTENUATOR_FACTOR),
         Error::INVALID_CENTRAL_ATTENUATOR_FACTOR},
        {closed(peripheralAttenuatorFactor_, MIN_PERIPHERAL_ATTENUATOR_FACTOR,
                MAX_PERIPHERAL_ATTENUATOR_FACTOR) &&
             peripheralAttenuatorFactor_ <= centralAttenuatorFactor_,
         Error::INVALID_PERIPHERAL_ATTENUATOR_FACTOR},
        {closed(attenuatorMaterialConstant_, MIN_ATTENUATOR_MATERIAL_C, MAX_ATTENUATOR_MATERIAL_C),
         Error::INVALID_ATTENUATOR_MATERIAL_CONSTANT},
        {closed(secondarySourcePosition_, MIN_SECONDARY_SOURCE_POSITION,
                MAX_SECONDARY_SOURCE_POSITION),
         Error::INVALID_SECONDARY_SOURCE_POSITION},
        {secondarySourceNorm_ >= MIN_SECONDARY_SOURCE_NORM, Error::INVALID_SECONDARY_SOURCE_NORM},
        {closed(secondarySourceSigma_, MIN_SECONDARY_SOURCE_SIGMA, MAX_SECONDARY_SOURCE_SIGMA),
         Error::INVALID_SECONDARY_SOURCE_SIGMA},
        {secondarySpectrumParam_ > MIN_SECONDARY_SPECTRUM_PARAM &&
             secondarySpectrumParam_ <= MAX_SECONDARY_SPECTRUM_PARAM,
         Error::INVALID_SECONDARY_SPECTRUM_PARAM},
        {closed(contaminationSourcePosition_, MIN_CONTAMINATION_SOURCE_POSITION,
                MAX_CONTAMINATION_SOURCE_POSITION) &&
             contaminationSourcePosition_ >= secondarySourcePosition_,
         Error::INVALID_CONTAMINATION_SOURCE_POSITION},
        {contaminationSourceNorm_ >= MIN_CONTAMINATION_SOURCE_NORM,
         Error::INVALID_CONTAMINATION_SOURCE_NORM},
        {closed(contaminationSourceSigma_, MIN_CONTAMINATION_SOURCE_SIGMA,
                MAX_CONTAMINATION_SOURCE_SIGMA),
         Error::INVALID_CONTAMINATION_SOURCE_SIGMA},
        {closed(contaminationMaxEnergy_, MIN_CONTAMINATION_MAX_ENERGY,
                MAX_CONTAMINATION_MAX_ENERGY) &&
             contaminationMaxEnergy_ <= nominalEnergy_,
         Error::INVALID_CONTAMINATION_MAX_ENERGY},
        {contaminationMeanEnergy_ >= MIN_CONTAMINATION_MEAN_ENERGY &&
             contaminationMeanEnergy_ <= contaminationMaxEnergy_,
         Error::INVALID_CONTAMINATION_MEAN_ENERGY},
        {closed(energyFluenceProfileUnit_, MIN_ENERGY_FLUENCE_PROFILE_UNIT,
                MAX_ENERGY_FLUENCE_PROFILE_UNIT),
         Error::INVALID_ENERGY_FLUENCE_PROFILE_UNIT},
    };
    // A bad nominal energy can also break the contamination maximum energy rule. As its row comes
    // earlier, the cause is reported and not the consequence.
    for (const auto& check : checks) {
        if (!check.valid) {
            throw Error(check.error);
        }
    }
    const std::vector<double>& profile = energyFluenceProfile_;
    // An empty profile is valid and means that no further profile rule applies. The profile unit
    // has been range-checked above even in that case.
    if (!profile.empty()) {
        // Each value must lie within 0 to 1.5, ends included; a single NaN spoils the whole
        // profile.
        const bool valuesValid = std::all_of(profile.begin(), profile.end(), [](double v) {
            return closed(v, MIN_FLUENCE_PROFILE_VALUE, MAX_FLUENCE_PROFILE_VALUE);
        });
        // A profile needs two values or more: {1.0} is refused and {1.0, 1.0} is accepted. Size,
        // unit and value failures share one code, so the caller cannot tell them apart by type().
        if (profile.size() < 2 || !(energyFluenceProfileUnit_ <= maximumFieldTangens_) ||
            !valuesValid) {
            throw Error(Error::INVALID_ENERGY_FLUENCE_PROFILE);
        }
    }
}

// The same body writes and reads, since operator& does whichever the archive is for. The sequence
// of the statements is therefore the stored layout, and moving one makes existing archives
// unreadable or puts values into the wrong fields.
template <class Archive>
void PhotonSourceModel::serialize(Archive& ar, const unsigned int version) {
    // Refuses a layout this code does not know before any field is touched.
    if (version > 1) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // Boost passes the class version when saving, which is 1 here, and the stored version when
    // loading. The else branch is thus for loading older data.
    if (version >= 1) {
        ar& vendorID_;
    } else {
        // Without the clear, loading into an object that already has a vendor would keep the old
        // name and could pass the check. As it is, a version 0 archive with a model identifier
        // ends in EMPTY_VENDOR_ID.
        vendorID_.clear();  // version 0 named no vendor; the invariant refuses it
    }
    // From here on the layout is the same for versions 0 and 1.
    ar& sourceModelID_;
    ar& nominalEnergy_;
    ar& maximumFieldTangens_;
    ar& primarySourceNorm_;
    ar& primarySourceSigma_;
    ar& minimumEnergy_;
    ar& maximumEnergy_;
    ar& primarySpectrumParam_;
    ar& primarySpectrumParamOAInc_;
    ar& centralAttenuatorFactor_;
    ar& peripheralAttenuatorFactor_;
    ar& attenuatorMaterialConstant_;
    ar& secondarySourcePosition_;
    ar& secondarySourceNorm_;
    ar& secondarySourceSigma_;
    ar& secondarySpectrumParam_;
    ar& contaminationSourcePosition_;
    ar& contaminationSourceNorm_;
    ar& contaminationSourceSigma_;
    ar& contaminationMaxEnergy_;
    ar& contaminationMeanEnergy_;
    ar& energyFluenceProfileUnit_;
    ar& energyFluenceProfile_;
    // Runs after the transfer. When a load fails here, the object already holds the refused values
    // and must be discarded; when a save fails here, the fields have already gone to the archive.
    checkInvariant();
}

// The body of serialize is visible in this source file alone, so the archive types that other
// files use have to be instantiated here, or linking fails.
TAVRI_INSTANTIATE_SERIALIZE(PhotonSourceModel)

}  // namespace Tavri
