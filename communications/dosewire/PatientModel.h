#pragma once

#include <exception>

#include <boost/serialization/tracking.hpp>
#include "dosewire/Array.h"
#include "dosewire/DensityGrid.h"

#include "dosewire/DosewireExport.h"

namespace boost {
namespace serialization {
class access;
}
}  // namespace boost

namespace Tavri {

class CalcRequestBase;
class CalcRequest;
class CommCalcRequest;

// A named density grid, one per calculation request. The identifier is never empty in a built
// object; the grid is taken as it is (it was checked when it was built).
class DOSEWIRE_API PatientModel {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int { MISSING_MODEL_ID = 0, UNSUPPORTED_VERSION = 1 };
        explicit Error(ErrorType type) : type_(type) {}
        Error(const Error&) = default;
        Error& operator=(const Error&) = default;
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    PatientModel(const Array<char>& modelID, const DensityGrid& densityGrid);

    const Array<char>& modelID() const { return modelID_; }
    const DensityGrid& densityGrid() const { return densityGrid_; }

    // The identifier, then the density grid (class version 0; other versions throw Error 1);
    // the identifier test runs after writing and after reading.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    // Empty identifier and grid: the state an archive load, or a request built before
    // reading, starts from.
    PatientModel();
    friend class boost::serialization::access;
    friend class CalcRequestBase;
    friend class CalcRequest;
    friend class CommCalcRequest;

    void checkInvariant() const;

    Array<char> modelID_;
    DensityGrid densityGrid_;
};

}  // namespace Tavri

// Never held through a pointer: pinned untracked, whatever serializers the program links.
BOOST_CLASS_TRACKING(Tavri::PatientModel, boost::serialization::track_never)
