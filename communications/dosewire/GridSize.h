#pragma once

#include <exception>

#include <boost/serialization/tracking.hpp>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// Voxel size along x, y and z in millimetres, each within [MIN_DIM, MAX_DIM].
class DOSEWIRE_API GridSize {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int {
            INVALID_X_DIM = 0,
            INVALID_Y_DIM = 1,
            INVALID_Z_DIM = 2,
            UNSUPPORTED_VERSION = 3  // kept for its number; every version is read as 0
        };
        explicit Error(ErrorType type) : type_(type) {}
        Error(const Error&) = default;
        Error& operator=(const Error&) = default;
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    static constexpr double MIN_DIM = 0.5;
    static constexpr double MAX_DIM = 10.0;

    GridSize();  // (-1, -1, -1), not validated: the state an archive load starts from
    GridSize(double x, double y, double z);

    const double& xDim() const { return xDim_; }
    const double& yDim() const { return yDim_; }
    const double& zDim() const { return zDim_; }
    double volume() const { return xDim_ * yDim_ * zDim_; }

    bool operator==(const GridSize& other) const {
        return xDim_ == other.xDim_ && yDim_ == other.yDim_ && zDim_ == other.zDim_;
    }
    bool operator!=(const GridSize& other) const { return !(*this == other); }

    // Three doubles; reading passes them through the validating constructor, whatever the
    // version in the archive.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    void checkInvariant() const;

    double xDim_;
    double yDim_;
    double zDim_;
};

}  // namespace Tavri

// Never held through a pointer: pinned untracked, whatever serializers the program links.
BOOST_CLASS_TRACKING(Tavri::GridSize, boost::serialization::track_never)
