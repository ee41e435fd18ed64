#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

class CollimatorLimitsFactory;
class ControlPoint;
class MachineSpecification;
class TestValueFactory;

// One machine's collimator: multileaf-collimator type, leaf boundaries (strictly increasing
// and symmetric about 0) and how far leaves and jaws can retract.
class DOSEWIRE_API CollimatorLimits {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int {
            EMPTY_MLC_TYPE = 0,
            INVALID_LEAF_EDGE_COUNT = 1,
            INVALID_LEAF_EDGE = 2,
            INVALID_RETRACTION_COUNT = 3,
            INVALID_LEAF_RETRACTION = 4,
            INVALID_X_JAW_RETRACTION = 5,
            INVALID_Y_JAW_RETRACTION = 6,
            UNSUPPORTED_VERSION = 7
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

    static constexpr unsigned int MIN_LEAF_EDGES = 3;
    static constexpr unsigned int MAX_LEAF_EDGES = 121;
    static constexpr double MIN_LEAF_EDGE = -225;
    static constexpr double MAX_LEAF_EDGE = 225;

    CollimatorLimits(const CollimatorLimits& other);
    CollimatorLimits& operator=(const CollimatorLimits& other);
    ~CollimatorLimits();

    const Array<char>& mlcType() const { return mlcType_; }
    const Array<double>& leafEdges() const { return leafEdges_; }
    const Array<double>& maxLeafRetractions() const { return maxLeafRetractions_; }
    double maxXJawRetraction() const { return maxXJawRetraction_; }
    double maxYJawRetraction() const { return maxYJawRetraction_; }

    unsigned int nLeaves() const;
    // Largest retraction; defined for built objects, whose retraction list is never empty.
    double maxLeafRetraction() const;

    bool operator==(const CollimatorLimits& other) const;
    bool operator!=(const CollimatorLimits& other) const { return !(*this == other); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    // Only the archive and the beam-model submitter's factory build limits from values; a
    // control point or machine specification read from an archive starts from empty limits.
    friend class boost::serialization::access;
    friend class CollimatorLimitsFactory;
    friend class ControlPoint;
    friend class MachineSpecification;
    friend class TestValueFactory;  // fixtures of the tests

    CollimatorLimits();
    CollimatorLimits(const Array<char>& mlcType, const Array<double>& leafEdges,
                     const Array<double>& maxLeafRetractions, double maxXJawRetraction,
                     double maxYJawRetraction);

    void checkInvariant() const;

    Array<char> mlcType_;
    Array<double> leafEdges_;
    Array<double> maxLeafRetractions_;
    double maxXJawRetraction_;
    double maxYJawRetraction_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::CollimatorLimits, 0)
BOOST_CLASS_TRACKING(Tavri::CollimatorLimits, boost::serialization::track_never)
