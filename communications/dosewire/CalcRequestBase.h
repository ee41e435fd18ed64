/*
 * Defines the abstract common part of calculation requests and leaves to derived classes how the
 * beam model is found. Those classes supply beamModelID() and beamInfo(), pass the shared values
 * to a base constructor, and serialize this part from their own serialize(). The members are
 * private with const getters, so after construction they change only through assignment or an
 * archive.
 */
#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/PatientModel.h"
#include "dosewire/PlanData.h"
#include "dosewire/UncertaintyContainer.h"

namespace Tavri {

// What a calculation request holds whichever way it names its beam model: the client's
// request identifier, accuracy level, dose mode, patient model and plan data.
class DOSEWIRE_API CalcRequestBase {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int { EMPTY_CALC_REQUEST_ID = 0, UNSUPPORTED_VERSION = 1 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    CalcRequestBase(const Array<char>& calcRequestID,
                    const UncertaintyContainer& nominalMinUncertainty,
                    const MCCalibrationMethod& calibrationMethod, const PatientModel& patientModel,
                    const PlanData& planData);
    CalcRequestBase(const CalcRequestBase& other);
    CalcRequestBase& operator=(const CalcRequestBase& other);
    // Pure to keep the class abstract, and virtual so that deleting a derived request through a
    // base pointer destroys the whole object.
    virtual ~CalcRequestBase() = 0;

    // Returned by value, so an override may build the text on the spot; beamInfo() returns a
    // reference and needs an object that outlives the call.
    virtual Array<char> beamModelID() const = 0;
    virtual const BeamInfo& beamInfo() const = 0;

    const Array<char>& calcRequestID() const { return calcRequestID_; }
    const UncertaintyContainer& nominalMinUncertainty() const { return nominalMinUncertainty_; }
    const MCCalibrationMethod& calibrationMethod() const { return calibrationMethod_; }
    const PatientModel& patientModel() const { return patientModel_; }
    const Array<char>& patientModelID() const { return patientModel_.modelID(); }
    const PlanData& planData() const { return planData_; }
    const Array<char>& planID() const { return planData_.planID(); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

protected:
    // Empty identifier, EXTRA_FAST, DOSE_TO_WATER, default patient model and plan data: the
    // state an archive read starts from.
    CalcRequestBase();

private:
    friend class boost::serialization::access;

    void checkInvariant() const;

    // Not empty once the checked constructor or a load has succeeded.
    Array<char> calcRequestID_;
    UncertaintyContainer nominalMinUncertainty_;
    MCCalibrationMethod calibrationMethod_;
    PatientModel patientModel_;
    PlanData planData_;
};

}  // namespace Tavri

// Written with new data. serialize() refuses anything above 1, so raising this number needs a
// matching branch there.
BOOST_CLASS_VERSION(Tavri::CalcRequestBase, 1)
BOOST_CLASS_TRACKING(Tavri::CalcRequestBase, boost::serialization::track_never)
