/*
 * Declares a value type that gathers the parameters of a photon source, the limits they must keep
 * and the error raised when they do not. Outside code builds a complete object in one constructor
 * call and then reads it through accessors; there are no setters, so values change just by
 * assignment or by an archive load. Boost serialization reaches the private default constructor
 * through the friend declaration, fills the fields and has them checked. The version and tracking
 * settings at the end belong to the stored format and must fit what serialize does.
 */
#pragma once

#include <exception>
#include <string>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// Photon source parameters of a beam model: primary, secondary and contamination sources,
// spectrum, attenuator and energy fluence profile.
class DOSEWIRE_API PhotonSourceModel {
public:
    // Carries a code and no offending value. Callers branch on type(), while what() gives a fixed
    // text for each code.
    class DOSEWIRE_API Error : public std::exception {
    public:
        // The numbers are written out, so code that stores or passes them as int keeps working as
        // long as new codes are appended and old ones are not renumbered. A new code also needs a
        // text in what().
        enum ErrorType : int {
            EMPTY_MODEL_ID = 0,
            EMPTY_VENDOR_ID = 1,
            INVALID_VENDOR_ID = 2,
            INVALID_NOMINAL_ENERGY = 3,
            INVALID_MAXIMUM_FIELD_TANGENS = 4,
            INVALID_PRIMARY_SOURCE_NORM = 5,
            INVALID_PRIMARY_SOURCE_SIGMA = 6,
            INVALID_MINIMUM_ENERGY = 7,
            INVALID_MAXIMUM_ENERGY = 8,
            INVALID_PRIMARY_SPECTRUM_PARAM = 9,
            INVALID_PRIMARY_SPECTRUM_PARAM_OA_INC = 10,
            INVALID_CENTRAL_ATTENUATOR_FACTOR = 11,
            INVALID_PERIPHERAL_ATTENUATOR_FACTOR = 12,
            INVALID_ATTENUATOR_MATERIAL_CONSTANT = 13,
            INVALID_SECONDARY_SOURCE_POSITION = 14,
            INVALID_SECONDARY_SOURCE_NORM = 15,
            INVALID_SECONDARY_SOURCE_SIGMA = 16,
            INVALID_SECONDARY_SPECTRUM_PARAM = 17,
            INVALID_CONTAMINATION_SOURCE_POSITION = 18,
            INVALID_CONTAMINATION_SOURCE_NORM = 19,
            INVALID_CONTAMINATION_SOURCE_SIGMA = 20,
            INVALID_CONTAMINATION_MAX_ENERGY = 21,
            INVALID_CONTAMINATION_MEAN_ENERGY = 22,
            INVALID_ENERGY_FLUENCE_PROFILE_UNIT = 23,
            INVALID_ENERGY_FLUENCE_PROFILE = 24,
            // Concerns the archive layout and not a parameter; serialize throws it, checkInvariant
            // does not.
            UNSUPPORTED_VERSION = 25
        };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        // Returns a reference into the exception object, so copy the value if it is needed after
        // the handler ends.
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    // The limits are public, so callers can test input before building a model. They are handed on
    // by value in the checks; before C++17, binding one to a reference, as std::min does, would
    // need a definition outside the class.
    static constexpr double MIN_NOMINAL_ENERGY = 1;
    static constexpr double MAX_NOMINAL_ENERGY = 25;
    static constexpr double MIN_MAX_FIELD_TANGENS = 0.01;
    static constexpr double MAX_MAX_FIELD_TANGENS = 0.32;
    // Has no matching maximum: the norms are checked from below only.
    static constexpr double MIN_PRIMARY_SOURCE_NORM = 0;
    static constexpr double MIN_PRIMARY_SOURCE_SIGMA = 0;
    static constexpr double MAX_PRIMARY_SOURCE_SIGMA = 2.0002;
    static constexpr double MIN_MIN_ENERGY = 0.1;
    // Equals MIN_MAX_ENERGY, so a minimum energy that passes its range can never exceed a passing
    // maximum energy, and no separate comparison is made. Moving either limit past the other would
    // end that guarantee.
    static constexpr double MAX_MIN_ENERGY = 1;
    static constexpr double MIN_MAX_ENERGY = 1;
    static constexpr double MAX_MAX_ENERGY = 25;
    // Exclusive, unlike most lower limits here: a parameter of exactly 0 is refused, while the
    // maximum of 10 is allowed. The same goes for the OAInc and secondary spectrum limits.
    static constexpr double MIN_PRIMARY_SPECTRUM_PARAM = 0;
    static constexpr double MAX_PRIMARY_SPECTRUM_PARAM = 10;
    static constexpr double MIN_PRIMARY_SPECTRUM_PARAM_OA_INC = 0;
    static constexpr double MAX_PRIMARY_SPECTRUM_PARAM_OA_INC = 10;
    static constexpr double MIN_CENTRAL_ATTENUATOR_FACTOR = 0;
    static constexpr double MAX_CENTRAL_ATTENUATOR_FACTOR = 2.4;
    static constexpr double MIN_PERIPHERAL_ATTENUATOR_FACTOR = 0;
    // The effective upper limit is the smaller of this and the model's own central factor.
    static constexpr double MAX_PERIPHERAL_ATTENUATOR_FACTOR = 2.4;
    static constexpr double MIN_ATTENUATOR_MATERIAL_C = 0.5;
    static constexpr double MAX_ATTENUATOR_MATERIAL_C = 4;
    static constexpr double MIN_SECONDARY_SOURCE_POSITION = 0;
    static constexpr double MAX_SECONDARY_SOURCE_POSITION = 999;
    static constexpr double MIN_SECONDARY_SOURCE_NORM = 0;
    static constexpr double MIN_SECONDARY_SOURCE_SIGMA = 0;
    static constexpr double MAX_SECONDARY_SOURCE_SIGMA = 100;
    static constexpr double MIN_SECONDARY_SPECTRUM_PARAM = 0;
    static constexpr double MAX_SECONDARY_SPECTRUM_PARAM = 10;
    // The effective lower limit is the secondary source position: with that at 300, a
    // contamination position of 250 is refused and 300 is accepted.
    static constexpr double MIN_CONTAMINATION_SOURCE_POSITION = 0;
    static constexpr double MAX_CONTAMINATION_SOURCE_POSITION = 999;
    static constexpr double MIN_CONTAMINATION_SOURCE_NORM = 0;
    static constexpr double MIN_CONTAMINATION_SOURCE_SIGMA = 0;
    static constexpr double MAX_CONTAMINATION_SOURCE_SIGMA = 100;
    static constexpr double MIN_CONTAMINATION_MAX_ENERGY = 0;
    // The nominal energy of the model caps this further, so 25 is reachable only with a nominal
    // energy of 25.
    static constexpr double MAX_CONTAMINATION_MAX_ENERGY = 25;
    // The upper limit is not a constant but the model's contamination maximum energy; if that is
    // 0, the mean must be 0 too.
    static constexpr double MIN_CONTAMINATION_MEAN_ENERGY = 0;
    static constexpr double MIN_ENERGY_FLUENCE_PROFILE_UNIT = 0.001;
    // Equals MIN_MAX_FIELD_TANGENS, so a unit within its range does not exceed a field tangens
    // within its range. Check the profile rule again when changing either one.
    static constexpr double MAX_ENERGY_FLUENCE_PROFILE_UNIT = 0.01;
    static constexpr double MIN_FLUENCE_PROFILE_VALUE = 0;
    static constexpr double MAX_FLUENCE_PROFILE_VALUE = 1.5;

    // Throws Error if a rule is broken. The two texts and the profile are copied, so the arguments
    // need not outlive the call.
    PhotonSourceModel(const std::string& sourceModelID, const std::string& vendorID,
                      double nominalEnergy, double maximumFieldTangens, double primarySourceNorm,
                      double primarySourceSigma, double minimumEnergy, double maximumEnergy,
                      double primarySpectrumParam, double primarySpectrumParamOAInc,
                      double centralAttenuatorFactor, double peripheralAttenuatorFactor,
                      double attenuatorMaterialConstant, double secondarySourcePosition,
                      double secondarySourceNorm, double secondarySourceSigma,
                      double secondarySpectrumParam, double contaminationSourcePosition,
                      double contaminationSourceNorm, double contaminationSourceSigma,
                      double contaminationMaxEnergy, double contaminationMeanEnergy,
                      double energyFluenceProfileUnit,
                      const std::vector<double>& energyFluenceProfile);
    PhotonSourceModel(const PhotonSourceModel& other);
    PhotonSourceModel& operator=(const PhotonSourceModel& other);
    // Virtual, so an object of a derived class can be deleted through a pointer to this class.
    // Copying by value through this class would still cut off the derived part.
    virtual ~PhotonSourceModel();

    // Accessors that return a reference point into this object: the reference ends with the
    // object, and assigning to the object changes what it shows.
    const std::string& sourceModelID() const { return sourceModelID_; }
    const std::string& vendorID() const { return vendorID_; }
    double nominalEnergy() const { return nominalEnergy_; }
    double maximumFieldTangens() const { return maximumFieldTangens_; }
    double primarySourceNorm() const { return primarySourceNorm_; }
    double primarySourceSigma() const { return primarySourceSigma_; }
    double minimumEnergy() const { return minimumEnergy_; }
    double maximumEnergy() const { return maximumEnergy_; }
    double primarySpectrumParam() const { return primarySpectrumParam_; }
    double primarySpectrumParamOAInc() const { return primarySpectrumParamOAInc_; }
    double centralAttenuatorFactor() const { return centralAttenuatorFactor_; }
    double peripheralAttenuatorFactor() const { return peripheralAttenuatorFactor_; }
    double attenuatorMaterialConstant() const { return attenuatorMaterialConstant_; }
    double secondarySourcePosition() const { return secondarySourcePosition_; }
    double secondarySourceNorm() const { return secondarySourceNorm_; }
    double secondarySourceSigma() const { return secondarySourceSigma_; }
    double secondarySpectrumParam() const { return secondarySpectrumParam_; }
    double contaminationSourcePosition() const { return contaminationSourcePosition_; }
    double contaminationSourceNorm() const { return contaminationSourceNorm_; }
    double contaminationSourceSigma() const { return contaminationSourceSigma_; }
    double contaminationMaxEnergy() const { return contaminationMaxEnergy_; }
    double contaminationMeanEnergy() const { return contaminationMeanEnergy_; }
    double energyFluenceProfileUnit() const { return energyFluenceProfileUnit_; }
    const std::vector<double>& energyFluenceProfile() const { return energyFluenceProfile_; }

    bool operator==(const PhotonSourceModel& other) const;
    bool operator!=(const PhotonSourceModel& other) const { return !(*this == other); }

    // Defined in the source file, so it links only for the archive types instantiated there.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    // Empty texts and profile, numbers 0; the state an archive read starts from.
    PhotonSourceModel();

    // Const and without a result: returning normally means that all rules hold.
    void checkInvariant() const;

    std::string sourceModelID_;
    // Second here but first in a version 1 archive; the stored order follows serialize and not
    // these declarations.
    std::string vendorID_;
    double nominalEnergy_;
    double maximumFieldTangens_;
    double primarySourceNorm_;
    double primarySourceSigma_;
    double minimumEnergy_;
    double maximumEnergy_;
    double primarySpectrumParam_;
    double primarySpectrumParamOAInc_;
    double centralAttenuatorFactor_;
    double peripheralAttenuatorFactor_;
    double attenuatorMaterialConstant_;
    double secondarySourcePosition_;
    double secondarySourceNorm_;
    double secondarySourceSigma_;
    double secondarySpectrumParam_;
    double contaminationSourcePosition_;
    double contaminationSourceNorm_;
    double contaminationSourceSigma_;
    double contaminationMaxEnergy_;
    double contaminationMeanEnergy_;
    double energyFluenceProfileUnit_;
    // May be empty; otherwise it holds at least two values.
    std::vector<double> energyFluenceProfile_;
};

}  // namespace Tavri

// Raise the number whenever the stored layout changes, and widen the version test in serialize
// along with it. With track_always, Boost identifies saved objects by address: saving the same
// address twice in one archive stores the content once, so one variable must not be reused for
// different models within an archive.
BOOST_CLASS_VERSION(Tavri::PhotonSourceModel, 1)
BOOST_CLASS_TRACKING(Tavri::PhotonSourceModel, boost::serialization::track_always)
