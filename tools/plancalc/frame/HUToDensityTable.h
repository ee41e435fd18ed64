#pragma once

#include <memory>
#include <utility>
#include <vector>

// CT number to density calibration: the rows as read and their mass-density
// form (converted when the table was given as relative electron densities).
class HUToDensityTable {
public:
    using Rows = std::vector<std::pair<float, float>>;

    HUToDensityTable();
    HUToDensityTable(const Rows& rows, bool electronDensity);
    HUToDensityTable(const HUToDensityTable& other);
    HUToDensityTable& operator=(const HUToDensityTable& other);
    ~HUToDensityTable();

    const Rows& massDensityTable() const;
    const Rows& tableAsRead() const;
    bool isElectronDensity() const;

private:
    struct Body;
    std::unique_ptr<Body> body_;
};
