/*
 * Supplies ready-made valid objects that build on each other: limits lead to control points, beams
 * and plans, while beam info and limits lead to machines and, with a transmission and a source, to
 * beam models. Defaults are chosen to fit together, so a test overrides just the argument it is
 * about. All methods are static and keep no state, which makes repeated calls with the same
 * arguments start from the same inputs.
 */
#pragma once

// Builds the value objects that only the server or the beam-model submitter's factory make,
// for the tests and their stand-in server.

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "dosewire/Array.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/BeamModelData.h"
#include "dosewire/CollimatorLimits.h"
#include "dosewire/CollimatorTransmission.h"
#include "dosewire/ControlPoint.h"
#include "dosewire/ControlPointSequence.h"
#include "dosewire/DensityGrid.h"
#include "dosewire/IsoCenter.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/PatientModel.h"
#include "dosewire/PhotonSourceModel.h"
#include "dosewire/PlanData.h"
#include "dosewire/RequestID.h"

namespace Tavri {

class TestValueFactory {
public:
    // Takes the characters without a terminating null, so the array is as long as the string and
    // an empty string gives an empty range.
    static Array<char> text(const std::string& s) { return Array<char>(s.begin(), s.end()); }

    // Inverse of text(): the length comes from the range, so embedded null characters survive.
    static std::string str(const Array<char>& a) { return std::string(a.begin(), a.end()); }

    static Array<double> values(std::initializer_list<double> v) {
        return Array<double>(v.begin(), v.end());
    }

    static CollimatorLimits collimatorLimits(const std::string& mlcType,
                                             const Array<double>& leafEdges,
                                             const Array<double>& maxLeafRetractions,
                                             double maxXJawRetraction, double maxYJawRetraction) {
        // The text is converted here; the numbers go on as given. Callers in these helpers pass
        // one more leaf edge than retractions, since n pairs have n + 1 edges.
        return CollimatorLimits(text(mlcType), leafEdges, maxLeafRetractions, maxXJawRetraction,
                                maxYJawRetraction);
    }

    // Four leaf pairs between edges -20 ... 20, leaves retracting 15, jaws 20 (X) and 25 (Y).
    static CollimatorLimits standardLimits(const std::string& mlcType = "MLC") {
        // Five edges and four retractions have to change together.
        return collimatorLimits(mlcType, values({-20, -10, 0, 10, 20}), values({15, 15, 15, 15}),
                                20, 25);
    }

    // The open field of the limits at the given cumulative meterset.
    static ControlPoint controlPoint(double cumulativeMU, bool wedge = false,
                                     const CollimatorLimits& limits = standardLimits()) {
        // The one-argument constructor works out the open field's positions. They are then copied
        // into the full constructor, the form used here to set the meterset and the wedge as well.
        const ControlPoint open(limits);
        return ControlPoint(limits, open.leftLeafPositions(), open.rightLeafPositions(),
                            open.leftXJawPosition(), open.rightXJawPosition(),
                            open.upperYJawPosition(), open.lowerYJawPosition(), 0, 0, 0,
                            cumulativeMU, wedge);
    }

    // A beam of two open-field control points, 0 and 100 monitor units.
    static ControlPointSequence beam(const CollimatorLimits& limits = standardLimits()) {
        // Order matters because the meterset is cumulative: 0 comes first, then 100. Both points
        // use the same limits and differ in nothing else.
        const ControlPoint points[] = {controlPoint(0, false, limits),
                                       controlPoint(100, false, limits)};
        return ControlPointSequence(Array<ControlPoint>(points, points + 2), IsoCenter(1, 2, 3));
    }

    // Only the model ID varies; name, energy text, date and owner are fixed, so two machines made
    // with different IDs differ in the ID alone unless the collimator type is changed too.
    static BeamInfo beamInfo(const std::string& beamModelID = "Linac_6MV") {
        return BeamInfo(text(beamModelID), text("Linac"), text("6MV"), text("2024-01-31"),
                        UserCredentials(text("owner")));
    }

    static MachineSpecification machine(const std::string& beamModelID = "Linac_6MV",
                                        const std::string& mlcType = "MLC") {
        return MachineSpecification(beamInfo(beamModelID), standardLimits(mlcType));
    }

    // The eighteen numbers of a valid collimator transmission, in constructor order.
    using TransmissionNumbers = std::array<double, 18>;
    // Returned by value, so a test can take the array, change one entry, say n[7], and pass it to
    // transmission() while the other seventeen stay valid.
    static TransmissionNumbers transmissionNumbers() {
        return {1000, 500, 400, 450, 90, 77, 77, 0.5, 0.1, 1, 1, 1, 0.01, 0.01, 0.01, 0, 0, 0};
    }

    static CollimatorTransmission transmission(
        const std::string& mlcType = "MLC", const TransmissionNumbers& n = transmissionNumbers()) {
        // Entries are passed by position, n[0] to n[17]. Reordering the array would still compile
        // but give each number another meaning.
        return CollimatorTransmission(mlcType, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8],
                                      n[9], n[10], n[11], n[12], n[13], n[14], n[15], n[16], n[17]);
    }

    // The twenty-one numbers of a valid photon source model, in constructor order.
    using SourceNumbers = std::array<double, 21>;
    // Works like transmissionNumbers(): a fresh array per call, to be altered at one index and
    // handed to source().
    static SourceNumbers sourceNumbers() {
        return {6, 0.2, 1, 1, 0.5, 6, 1, 1, 1, 0.5, 1, 100, 0.1, 10, 1, 200, 0.01, 10, 6, 2, 0.005};
    }

    static PhotonSourceModel source(const std::string& vendorID = "varian",
                                    const SourceNumbers& n = sourceNumbers(),
                                    const std::vector<double>& profile = {1.0, 0.9}) {
        // The profile is a separate argument after the twenty-one numbers because its length is
        // free, whereas the array's size is fixed by its type.
        return PhotonSourceModel("source-1", vendorID, n[0], n[1], n[2], n[3], n[4], n[5], n[6],
                                 n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14], n[15], n[16],
                                 n[17], n[18], n[19], n[20], profile);
    }

    static BeamModelData beamModel(const std::string& beamModelID = "Linac_6MV") {
        // Machine and transmission both fall back on the collimator type "MLC". Changing the
        // default of one alone would make the two halves of the model name different collimators.
        return BeamModelData(machine(beamModelID), transmission(), source());
    }

    // 5 x 5 x 3 voxels of 1 mm, all of density 1.
    static PatientModel patientModel(const std::string& modelID = "patient") {
        return PatientModel(text(modelID),
                            DensityGrid(CubicArray<float>(5, 5, 3, 1.0f), GridSize(1, 1, 1)));
    }

    // One beam against the standard limits.
    static PlanData plan(const std::string& planID = "plan") {
        // The count-and-value form makes an array of one beam. Edges are taken from
        // standardLimits(), the same limits beam() uses by default, so plan and beam agree on the
        // leaf geometry.
        return PlanData(text(planID), Array<ControlPointSequence>(1, beam()),
                        standardLimits().leafEdges(), 1.0);
    }

    // The first five arguments are all strings, so the compiler can't catch a swapped pair; keep
    // to the order request, patient, plan, beam model, date.
    static RequestID requestID(const std::string& calcRequestID, const std::string& patientModelID,
                               const std::string& planID, const std::string& beamModelID,
                               const std::string& date, unsigned int myID) {
        return RequestID(text(calcRequestID), text(patientModelID), text(planID), text(beamModelID),
                         text(date), myID);
    }
};

}  // namespace Tavri
