#pragma once

// The machines and collimators that plans are translated against in the tests, and
// TomoTherapy sectors.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dosewire/tests/support/TestValueFactory.h"
#include "plancalc/translation/TomoSector.h"

namespace fixtures {

using F = Tavri::TestValueFactory;

// n leaf pairs of 10 mm centred on 0, every leaf retracting `retraction`.
inline Tavri::CollimatorLimits limits(std::size_t n, const std::string& mlcType = "MLC",
                                      double retraction = 100, double maxX = 200,
                                      double maxY = 200) {
    std::vector<double> edges(n + 1);
    for (std::size_t i = 0; i <= n; ++i)
        edges[i] = -5.0 * static_cast<double>(n) + 10.0 * static_cast<double>(i);
    const std::vector<double> r(n, retraction);
    return F::collimatorLimits(mlcType, Tavri::Array<double>(edges.begin(), edges.end()),
                               Tavri::Array<double>(r.begin(), r.end()), maxX, maxY);
}

// The 120-leaf collimator of the calculation server's linac models: 60 pairs over
// -200 ... 200 mm, ten of 10 mm at each side and forty of 5 mm in the centre.
inline std::vector<double> millenniumEdges() {
    std::vector<double> edges;
    for (double e = -200; e < -100; e += 10)
        edges.push_back(e);
    for (double e = -100; e < 100; e += 5)
        edges.push_back(e);
    for (double e = 100; e <= 200; e += 10)
        edges.push_back(e);
    return edges;
}

inline Tavri::CollimatorLimits millenniumLimits(const std::string& mlcType = "VARIAN MLC120") {
    const std::vector<double> edges = millenniumEdges();
    const std::vector<double> r(edges.size() - 1, 200);
    return F::collimatorLimits(mlcType, Tavri::Array<double>(edges.begin(), edges.end()),
                               Tavri::Array<double>(r.begin(), r.end()), 200, 200);
}

inline Tavri::MachineSpecification machine(const std::string& beamModelID,
                                           const std::string& energy,
                                           const Tavri::CollimatorLimits& collimator) {
    return Tavri::MachineSpecification(
        Tavri::BeamInfo(F::text(beamModelID), F::text("Linac"), F::text(energy),
                        F::text("2026-12-01"), Tavri::UserCredentials(F::text("physics"))),
        collimator);
}

}  // namespace fixtures

namespace tomo {

using F = Tavri::TestValueFactory;

// A sector with every leaf closed at the given end time and dose rate.
inline Tavri::TomoSector sector(double cumulativeTime, double doseRate,
                                const Tavri::TomoSector::Position& couch = {0, 0, 0}) {
    const std::vector<double> zeros(Tavri::TomoSector::N_LEAVES, 0.0);
    return Tavri::TomoSector(zeros, zeros, 10, -10, 0, couch, cumulativeTime, 0, doseRate);
}

// The 64-leaf collimator, edge i at -200 + 6.25 i; edge `moved` shifted by `shift` (and its
// mirror edge, so that the edges stay symmetric).
inline Tavri::CollimatorLimits limits(std::size_t edges = 65, std::size_t moved = 0,
                                      double shift = 0, double retraction = 20) {
    std::vector<double> e(edges);
    const double width = 400.0 / static_cast<double>(edges - 1);
    for (std::size_t i = 0; i < edges; ++i)
        e[i] = i < edges / 2 ? -200 + width * static_cast<double>(i) : 0;
    for (std::size_t i = edges / 2; i < edges; ++i)
        e[i] = i == edges - 1 - i ? 0 : -e[edges - 1 - i];
    if (shift != 0) {
        e[moved] += shift;
        e[edges - 1 - moved] -= shift;
    }
    const std::vector<double> r(edges - 1, retraction);
    return F::collimatorLimits("TOMO", Tavri::Array<double>(e.begin(), e.end()),
                               Tavri::Array<double>(r.begin(), r.end()), 200, 200);
}

inline Tavri::MachineSpecification machine(const Tavri::CollimatorLimits& l = limits(),
                                           const std::string& id = "TOMO_6X") {
    return Tavri::MachineSpecification(
        Tavri::BeamInfo(F::text(id), F::text("Tomo"), F::text("6FFF"), F::text("2026-12-01"),
                        Tavri::UserCredentials(F::text("physics"))),
        l);
}

}  // namespace tomo
