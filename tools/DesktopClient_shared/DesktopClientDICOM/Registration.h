#pragma once

#include <boost/numeric/ublas/matrix.hpp>
#include <memory>
#include <string>

// A rigid registration between two frames of reference: the 4 x 4 homogeneous matrix maps
// coordinates of the "from" frame into the "to" frame (a point is a column vector). Never
// changed after construction.
class Registration {
public:
    using Matrix = boost::numeric::ublas::bounded_matrix<double, 4, 4>;

    Registration(const std::string& fromFrameOfReferenceUID,
                 const std::string& toFrameOfReferenceUID, const Matrix& matrix);
    ~Registration();

    Registration(const Registration& other);
    Registration& operator=(const Registration& other);

    const std::string& getFromFrameOfReferenceUID() const;
    const std::string& getToFrameOfReferenceUID() const;
    // Row-major: element (r, c) is row r, column c.
    const Matrix& getMatrix() const;

private:
    struct Body;
    std::unique_ptr<Body> body_;
};
