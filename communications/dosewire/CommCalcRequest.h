/*
 * Declares a calculation request that owns its beam model through a shared pointer and answers the
 * base class's beam queries from it. A request built from values or read from an archive holds a
 * non-null model, otherwise Error is thrown.
 */
#pragma once

#include <exception>
#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "dosewire/BeamModelData.h"
#include "dosewire/CalcRequestBase.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// A commissioning calculation: the request carries its complete beam model. Copies of a
// request share that beam model.
class DOSEWIRE_API CommCalcRequest : public CalcRequestBase {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        // The first value reports a null model after construction or reading, the second an
        // archive version other than 0.
        enum ErrorType : int { NO_BEAM_MODEL_DATA = 0, UNSUPPORTED_VERSION = 1 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    CommCalcRequest(const std::string& calcRequestID,
                    const UncertaintyContainer& nominalMinUncertainty,
                    const MCCalibrationMethod& calibrationMethod, const PatientModel& patientModel,
                    const PlanData& planData, const BeamModelData& beamData);
    CommCalcRequest(const CommCalcRequest& other);
    CommCalcRequest& operator=(const CommCalcRequest& other);
    ~CommCalcRequest() override;

    // Dereferences without a test, relying on checkInvariant(). The reference stays valid while
    // some request still shares the model.
    const BeamModelData& beamData() const { return *beamData_; }
    Array<char> beamModelID() const override;
    const BeamInfo& beamInfo() const override;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    // The base's default state and no beam model: the state an archive read starts from.
    CommCalcRequest();

    void checkInvariant() const;

    // Null only in a default-constructed request that has not yet been filled from an archive.
    boost::shared_ptr<BeamModelData> beamData_;
};

}  // namespace Tavri

// serialize() accepts only this number, so the two must change together.
BOOST_CLASS_VERSION(Tavri::CommCalcRequest, 0)
BOOST_CLASS_TRACKING(Tavri::CommCalcRequest, boost::serialization::track_always)
