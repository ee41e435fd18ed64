#pragma once

#include <boost/serialization/split_member.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// Accuracy level of a calculation: the nominal minimum uncertainty.
class DOSEWIRE_API UncertaintyContainer {
public:
    enum CalculationUncertainty : int {
        FAST = 1,
        EXTRA_FINE = 2,
        EXTRA_FAST = 3,
        FINE = 4,
        COMMISSIONING = 5,
        ULTIMATE = 6
    };

    // Throws std::invalid_argument for a value outside 1..6.
    UncertaintyContainer(const CalculationUncertainty& uncertainty = EXTRA_FAST);

    const CalculationUncertainty& get() const { return uncertainty_; }
    // Throws std::logic_error for a value outside 1..6.
    Array<char> toString() const;

    bool operator==(const UncertaintyContainer& other) const {
        return uncertainty_ == other.uncertainty_;
    }
    bool operator!=(const UncertaintyContainer& other) const {
        return uncertainty_ != other.uncertainty_;
    }
    // Three ranks: EXTRA_FAST, then FAST, then the four finer levels as equals.
    bool operator<(const UncertaintyContainer& other) const;

    template <class Archive>
    void save(Archive& ar, const unsigned int version) const;
    template <class Archive>
    void load(Archive& ar, const unsigned int version);
    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    CalculationUncertainty uncertainty_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::UncertaintyContainer, 0)
BOOST_CLASS_TRACKING(Tavri::UncertaintyContainer, boost::serialization::track_never)
