// Translates a two-arc VMAT plan (2 x 178 control points, 120-leaf collimator) into plan data
// and, in the same run, builds the same control points, sequences and plan data directly from
// finished values; prints the time per control point (in seconds) of both and their ratio (no
// target: the translation only has to stay far below the seconds a calculation takes).

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/PlanComponents.h"
#include "dosewire/ControlPointSequence.h"
#include "dosewire/PlanData.h"
#include "plancalc/translation/PlanDataFactory.h"
#include "plancalc/translation/tests/PlanFixtures.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

constexpr int kArcs = 2;
constexpr int kPointsPerArc = 178;
constexpr std::size_t kPairs = 60;

// Leaves sweeping sinusoidally, the gantry turning 358 degrees per arc, meterset rising.
fixtures::BeamSpec arc(int number) {
    fixtures::BeamSpec s;
    s.number = number;
    s.meterset = 250;
    s.boundaries = fixtures::millenniumEdges();
    for (int i = 0; i < kPointsPerArc; ++i) {
        ControlPointComponents cp =
            fixtures::controlPoint(i, kPairs, double(i) / (kPointsPerArc - 1), 20, 100, 6);
        const double direction = number % 2 ? 1 : -1;
        cp.gantryAngle = std::fmod(360 + 181 + direction * 358.0 * i / (kPointsPerArc - 1), 360);
        cp.beamLimitingDeviceAngle = number % 2 ? 30 : 330;
        for (std::size_t k = 0; k < kPairs; ++k) {
            const double centre = 40 * std::sin(0.05 * i + 0.2 * double(k));
            cp.leftLeafPositions[k] = centre - 15;
            cp.rightLeafPositions[k] = centre + 15;
        }
        s.controlPoints.push_back(cp);
    }
    return s;
}

const boost::shared_ptr<PlanComponents>& plan() {
    static const boost::shared_ptr<PlanComponents> p = [] {
        std::vector<fixtures::BeamSpec> beams;
        for (int a = 1; a <= kArcs; ++a)
            beams.push_back(arc(a));
        return fixtures::plan(beams);
    }();
    return p;
}

const Tavri::MachineSpecification& machine() {
    static const Tavri::MachineSpecification m =
        fixtures::machine("LINAC_6X", "6", fixtures::millenniumLimits());
    return m;
}

const Tavri::PlanData& translated() {
    static PlanDataFactory factory(plan(), fixtures::identity(), 1.0, true, true);
    return *factory.getPlanData(machine());
}

// Control points per second as the rate, and the time per control point as a counter.
void perControlPoint(benchmark::State& state) {
    const int points = kArcs * kPointsPerArc;
    state.SetItemsProcessed(state.iterations() * points);
    state.counters["time_per_control_point"] = benchmark::Counter(
        points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildPlanDataDirectly(benchmark::State& state) {
    const Tavri::PlanData& reference = translated();
    const Tavri::CollimatorLimits& limits = machine().collimatorLimits();
    for (auto _ : state) {
        std::vector<Tavri::ControlPointSequence> sequences;
        for (const Tavri::ControlPointSequence& s : reference.sequences()) {
            std::vector<Tavri::ControlPoint> points;
            points.reserve(s.sequence().size());
            for (const Tavri::ControlPoint& p : s.sequence())
                points.emplace_back(limits, p.leftLeafPositions(), p.rightLeafPositions(),
                                    p.leftXJawPosition(), p.rightXJawPosition(),
                                    p.upperYJawPosition(), p.lowerYJawPosition(),
                                    p.gantryAngle().degrees(), p.collimatorAngle().degrees(),
                                    p.couchAngle().degrees(), p.cumulativeMU(), p.wedge());
            sequences.emplace_back(Tavri::Array<Tavri::ControlPoint>(points.begin(), points.end()),
                                   s.isoCenter());
        }
        Tavri::PlanData data(
            reference.planID(),
            Tavri::Array<Tavri::ControlPointSequence>(sequences.begin(), sequences.end()),
            reference.leafEdgesFromFile(), 1.0);
        benchmark::DoNotOptimize(data);
    }
    perControlPoint(state);
}

void BM_TranslateVmatPlan(benchmark::State& state) {
    for (auto _ : state) {
        PlanDataFactory factory(plan(), fixtures::identity(), 1.0, true, true);
        benchmark::DoNotOptimize(factory.getPlanData(machine()));
    }
    perControlPoint(state);
}

BENCHMARK(BM_BuildPlanDataDirectly)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TranslateVmatPlan)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Both build the same plan data, so their rates compare the time per control point.
int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_TranslateVmatPlan", "BM_BuildPlanDataDirectly",
          "plan translation, fraction of the direct build of the same plan data"}});
}
