#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/ControlPointSequence.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

class CalcRequest;
class CalcRequestBase;

// The part of a plan that goes to one beam model: identifier, beams, the leaf boundaries as
// the imported plan states them, and a scale factor.
class DOSEWIRE_API PlanData {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int {
            NO_PLAN_ID = 0,
            NO_SEQUENCE = 1,
            NO_LEAF_EDGES = 2,
            INVALID_SCALE_FACTOR = 3,
            LEAF_EDGES_MISMATCH = 4,
            INCONSISTENT_COLLIMATOR_LIMITS = 5,
            UNSUPPORTED_VERSION = 6
        };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    static constexpr double MAX_SCALE_FACTOR = 1000;
    static constexpr double LEAF_EDGE_TOL = 0.001;

    // Whether two leaf edges lie within LEAF_EDGE_TOL of each other. The bound is inclusive:
    // an edge given as exactly 0.001 mm off passes despite the rounding of its decimal text.
    static bool leafEdgesAgree(double a, double b);

    PlanData(const Array<char>& planID, const Array<ControlPointSequence>& sequences,
             const Array<double>& leafEdgesFromFile, double scaleFactor);
    PlanData(const PlanData& other);
    PlanData& operator=(const PlanData& other);
    ~PlanData();

    const Array<char>& planID() const { return planID_; }
    const Array<ControlPointSequence>& sequences() const { return sequences_; }
    const Array<double>& leafEdgesFromFile() const { return leafEdgesFromFile_; }
    double scaleFactor() const { return scaleFactor_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;
    friend class CalcRequest;
    friend class CalcRequestBase;

    // The state an archive read starts from: empty, scale factor -1.
    PlanData();

    void checkInvariant() const;

    Array<char> planID_;
    Array<ControlPointSequence> sequences_;
    Array<double> leafEdgesFromFile_;
    double scaleFactor_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::PlanData, 0)
BOOST_CLASS_TRACKING(Tavri::PlanData, boost::serialization::track_never)
