#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/CalcRequestBase.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/MachineSpecification.h"

namespace Tavri {

// A calculation request for a beam model that the server already holds.
class DOSEWIRE_API CalcRequest : public CalcRequestBase {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int { INVALID_LEAF_EDGES = 0, UNSUPPORTED_VERSION = 1 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    static constexpr double LEAF_EDGE_TOL = 0.001;

    // The plan's leaf edges must match the machine's within LEAF_EDGE_TOL.
    CalcRequest(const Array<char>& calcRequestID, const UncertaintyContainer& nominalMinUncertainty,
                const MCCalibrationMethod& calibrationMethod, const PatientModel& patientModel,
                const PlanData& planData, const MachineSpecification& machineSpecification);
    CalcRequest(const CalcRequest& other);
    CalcRequest& operator=(const CalcRequest& other);
    ~CalcRequest() override;

    Array<char> beamModelID() const override;
    const BeamInfo& beamInfo() const override;
    const MachineSpecification& machineSpecification() const { return machineSpecification_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    // Request "calcRequestID" with empty plan and machine: the state an archive read starts
    // from.
    CalcRequest();

    bool planLeafEdgesAreValid() const;

    MachineSpecification machineSpecification_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::CalcRequest, 0)
BOOST_CLASS_TRACKING(Tavri::CalcRequest, boost::serialization::track_always)
