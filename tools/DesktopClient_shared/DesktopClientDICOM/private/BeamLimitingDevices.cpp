/*
 * Turns a beam's collimator data into leaf edges and into the leaf and jaw positions of its
 * control points. The device sequence comes first: its edges fix the number of leaf pairs against
 * which the positions are checked later. A dual-stack MLC is merged into one list, stack 2 on the
 * even places and stack 1 on the odd ones, and bankSlot interleaves the positions in the same way,
 * so the two must change together. Malformed input throws a PlanReader::Error that names the beam
 * and the item.
 */
#include <dcmtk/dcmdata/dcdeftag.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/private/PlanReading.h"

namespace planreading {

namespace {

// No collimator has more leaf pairs (a Siemens MLC of 160 pairs is the largest the wedge
// rules know). Every control point holds both banks in full, so a larger count would cost
// memory many times the file's size.
const std::int32_t MAX_LEAF_PAIRS = 160;

// The text ends inside an open quote, so whatever a caller appends has to begin with the closing
// one, as in "': Mandatory ...".
std::string deviceItemPrefix(std::size_t b, std::size_t i) {
    return beamPrefix(b) + "': BeamLimitingDeviceSequence item '" + std::to_string(i);
}

// Here k is the ControlPointIndex stored in the file, while c is the place of the control point in
// its sequence; the two need not be equal.
std::string positionItemPrefix(std::size_t b, std::size_t c, std::int32_t k, std::size_t i) {
    return controlPointPrefix(b, c, k) + "'): BeamLimitingDevicePositionSequence item '" +
           std::to_string(i);
}

// The leaf edges of one MLC item, after their count has been checked against
// NumberOfLeafJawPairs.
std::vector<double> readBoundaries(DcmItem& item, std::size_t b, std::size_t i) {
    std::int32_t pairs = 0;
    if (!tryReadInt32(item, DCM_NumberOfLeafJawPairs, pairs))
        throw PlanReader::Error(deviceItemPrefix(b, i) +
                                "': Mandatory NumberOfLeafJawPairs not found.");
    DcmElement* element = nullptr;
    if (item.findAndGetElement(DCM_LeafPositionBoundaries, element).bad() || element == nullptr)
        throw PlanReader::Error(deviceItemPrefix(b, i) +
                                "': Mandatory LeafPositionBoundaries not found.");
    const unsigned long held = element->getVM();
    // N leaf pairs have N + 1 edges, so 60 pairs need 61 values. Both sides are widened to 64 bits
    // because adding one to the largest 32-bit count would overflow.
    if (static_cast<std::int64_t>(held) != static_cast<std::int64_t>(pairs) + 1)
        throw PlanReader::Error(deviceItemPrefix(b, i) + "': inconsistent number of leaves ('" +
                                std::to_string(pairs) + "') and number of leaf edges ('" +
                                std::to_string(held) + "').");
    // Checked before the vector is allocated. Together with the comparison above it limits the
    // list to 161 edges.
    if (pairs > MAX_LEAF_PAIRS)
        throw PlanReader::Error(deviceItemPrefix(b, i) + "': NumberOfLeafJawPairs ('" +
                                std::to_string(pairs) + "') exceeds the " +
                                std::to_string(MAX_LEAF_PAIRS) +
                                " leaf pairs of the largest collimator.");
    std::vector<double> boundaries(held);
    for (unsigned long k = 0; k < held; ++k) {
        Float64 value = 0;
        if (element->getFloat64(value, k).bad())
            throw PlanReader::Error(deviceItemPrefix(b, i) +
                                    "': Invalid leaf position boundary value at entry position '" +
                                    std::to_string(k + 1) + "' of LeafPositionBoundaries list.");
        boundaries[k] = value;
    }
    return boundaries;
}

// Where entry t of a LeafJawPositions list of n values goes in a bank.
struct BankSlot {
    bool left;
    std::size_t index;
};

// The first half of the list belongs to the left bank and the rest to the right one. Single-stack
// leaves keep their order, while the stacks of a dual MLC interleave: with n = 4, MLCX1 fills left
// 1 and 3, then right 1 and 3, and MLCX2 fills 0 and 2 of each bank. The index is not checked
// here; the caller has to compare it with the size of the bank.
BankSlot bankSlot(DeviceType type, std::size_t t, std::size_t n) {
    const std::size_t half = n / 2;
    const bool left = t < half;
    const std::size_t j = left ? t : t - half;
    switch (type) {
        case MLCX1:
            return {left, 2 * j + 1};
        case MLCX2:
            return {left, 2 * j};
        default:
            return {left, j};
    }
}

}  // namespace

// leafBoundaries is written only when an MLC is found, so the caller passes in an empty vector and
// reads an empty result as "no leaves". A beam with jaws alone is therefore accepted, but a
// missing or empty device sequence is not.
void readBeamLimitingDevices(DcmItem& beam, std::vector<double>& leafBoundaries,
                             double& sourceToMLCDistance, std::size_t b) {
    sourceToMLCDistance = 0;
    DcmSequenceOfItems* sequence = nullptr;
    if (beam.findAndGetSequence(DCM_BeamLimitingDeviceSequence, sequence).bad() ||
        sequence == nullptr)
        throw PlanReader::Error(beamPrefix(b) +
                                "' does not contain mandatory BeamLimitingDeviceSequence.");
    if (sequence->card() == 0)
        throw PlanReader::Error(beamPrefix(b) + "': BeamLimitingDeviceSequence is empty.");

    bool singleStack = false;
    bool dualStack = false;
    std::vector<double> stack1;
    std::vector<double> stack2;
    for (std::size_t i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(static_cast<unsigned long>(i));
        throwIfNull(item, deviceItemPrefix(b, i) + "' has invalid BeamLimitingDevice item.");
        std::string typeText;
        if (!tryReadString(*item, DCM_RTBeamLimitingDeviceType, typeText))
            throw PlanReader::Error(deviceItemPrefix(b, i) +
                                    "': Mandatory RTBeamLimitingDeviceType not found.");
        const DeviceType type = classifyBeamLimitingDeviceType(upperCasedAscii(typeText), b);
        // Jaws have no leaf edges, so an item of theirs needs nothing but its type.
        if (type != MLCX && type != MLCX1 && type != MLCX2)
            continue;

        double distance = 0;
        if (!tryReadFloat64(*item, DCM_SourceToBeamLimitingDeviceDistance, distance)) {
            warn(deviceItemPrefix(b, i) + "': SourceToBeamLimitingDeviceDistance not found.");
            distance = 0;
        }
        // The largest distance of the MLC items is kept, so for a dual stack it is that of the
        // stack farther from the source. An item without the attribute counts as 0 and cannot
        // replace a distance already found.
        if (distance > sourceToMLCDistance)
            sourceToMLCDistance = distance;

        std::vector<double> boundaries = readBoundaries(*item, b, i);
        if (type == MLCX) {
            leafBoundaries = std::move(boundaries);
            singleStack = true;
        } else {
            (type == MLCX1 ? stack1 : stack2) = std::move(boundaries);
            dualStack = true;
        }
    }

    // Judged after the loop, since the items may come in any order.
    if (singleStack && dualStack)
        throw PlanReader::Error(beamPrefix(b) +
                                "' has inconclusive definition of single vs. double stack MLC.");
    if (!dualStack)
        return;
    // The interleaving below starts and ends with an edge of stack 2, which works only if that
    // stack has exactly one edge more. It also keeps the index j / 2 within both vectors.
    if (stack2.size() != stack1.size() + 1)
        throw PlanReader::Error(beamPrefix(b) +
                                "' has unsupported arrangement of dual stack MLC. Expecting stack "
                                "2 to have one more leaf then stack 1.");
    // Stack 2's edges on the even positions, stack 1's on the odd ones; the edge at the
    // central axis, which both stacks share, is left out.
    leafBoundaries.clear();
    bool centralEdgeLeftOut = false;
    const std::size_t total = stack1.size() + stack2.size();
    for (std::size_t j = 0; j < total; ++j) {
        // Stack 1 {-5, 5} and stack 2 {-10, 0, 10} are visited as -10, -5, 0, 5, 10 and leave
        // {-10, -5, 5, 10}. That makes three leaf pairs: places 0 and 2 for the two leaves of
        // stack 2 and place 1 for the leaf of stack 1, as bankSlot numbers them.
        const double edge = j % 2 == 0 ? stack2[j / 2] : stack1[j / 2];
        // The comparison is exact: an edge that is merely close to the axis stays in the list and
        // does not count as the central one.
        if (edge == 0.0)
            centralEdgeLeftOut = true;
        else
            leafBoundaries.push_back(edge);
    }
    if (!centralEdgeLeftOut)
        throw PlanReader::Error(beamPrefix(b) +
                                "' has unsupported arrangement of dual stack MLC. Expecting one "
                                "leaf edge at central axis.");
}

// A control point without the sequence is no error: the positions already in point stay, which
// readControlPoints has taken over from the control point before. Devices that the sequence does
// not mention keep theirs in the same way.
void readBeamLimitingDevicePositions(DcmItem& controlPointItem, ControlPointComponents& point,
                                     std::size_t leafPairs, std::size_t b, std::size_t c) {
    DcmSequenceOfItems* sequence = nullptr;
    if (controlPointItem.findAndGetSequence(DCM_BeamLimitingDevicePositionSequence, sequence)
            .bad() ||
        sequence == nullptr)
        return;
    for (std::size_t i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(static_cast<unsigned long>(i));
        throwIfNull(item, controlPointPrefix(b, c, point.controlPointIndex) +
                              "'): BeamLimitingDevicePositionSequence has invalid item '" +
                              std::to_string(i) + "'.");
        std::string typeText;
        if (!tryReadString(*item, DCM_RTBeamLimitingDeviceType, typeText))
            throw PlanReader::Error(positionItemPrefix(b, c, point.controlPointIndex, i) +
                                    "': Mandatory DeviceType not found.");
        const DeviceType type = classifyBeamLimitingDeviceType(upperCasedAscii(typeText), b);
        readLeafJawPositions(*item, point, type, leafPairs, b, c, i);
    }
}

// Works in three passes: slots are checked, then all values are read, and only then is anything
// stored. A list that fails halfway thus leaves point untouched.
void readLeafJawPositions(DcmItem& positionItem, ControlPointComponents& point, DeviceType type,
                          std::size_t leafPairs, std::size_t b, std::size_t c, std::size_t i) {
    const std::int32_t k = point.controlPointIndex;
    DcmElement* element = nullptr;
    if (positionItem.findAndGetElement(DCM_LeafJawPositions, element).bad() || element == nullptr)
        throw PlanReader::Error(positionItemPrefix(b, c, k, i) +
                                "' does not contain Leaf/Jaw Positions.");
    const std::size_t n = element->getVM();
    // Stands before the return for empty lists, so an empty MLCX list is refused when the beam has
    // leaves, whereas an empty jaw or dual-stack list just keeps the former positions.
    if (type == MLCX && n != 2 * leafPairs)
        throw PlanReader::Error(positionItemPrefix(b, c, k, i) +
                                "': Number of leaf/jaw positions differs from machine "
                                "specification in NumberOfLeafJawPairs and "
                                "LeafPositionBoundaries.");
    if (n == 0)
        return;
    const bool leaves = type == MLCX || type == MLCX1 || type == MLCX2;
    if (leaves) {
        // A dual-stack item is not counted against its stack: every entry must find its
        // leaf in the banks before anything is stored.
        for (std::size_t t = 0; t < n; ++t) {
            // With banks of 3 leaves, an MLCX1 list of 2 entries lands on place 1 of each bank and
            // passes; a list of 4 would also need place 3 and is refused.
            const BankSlot slot = bankSlot(type, t, n);
            const std::vector<double>& bank =
                slot.left ? point.leftLeafPositions : point.rightLeafPositions;
            if (slot.index >= bank.size())
                throw PlanReader::Error(positionItemPrefix(b, c, k, i) +
                                        "': LeafJawPositions hold more positions than the leaves "
                                        "of the MLC defined in LeafPositionBoundaries.");
        }
    }
    std::vector<double> values(n);
    for (std::size_t t = 0; t < n; ++t) {
        Float64 value = 0;
        if (element->getFloat64(value, static_cast<unsigned long>(t)).bad())
            throw PlanReader::Error(positionItemPrefix(b, c, k, i) +
                                    "': Invalid leaf/jaw position value at entry position '" +
                                    std::to_string(t + 1) + "' of LeafJawPositions list.");
        values[t] = value;
    }
    for (std::size_t t = 0; t < n; ++t) {
        // Jaw lists alternate between the two sides: entry 0 is the first jaw and entry 1 the
        // second. Leaf lists ignore this flag, as they hold one whole bank after the other.
        const bool first = t % 2 == 0;
        switch (type) {
            case X:
            case ASYMX:
                (first ? point.jawX1 : point.jawX2) = values[t];
                break;
            case Y:
            case ASYMY:
                (first ? point.jawY1 : point.jawY2) = values[t];
                break;
            default: {
                const BankSlot slot = bankSlot(type, t, n);
                (slot.left ? point.leftLeafPositions : point.rightLeafPositions)[slot.index] =
                    values[t];
                break;
            }
        }
    }
}

}  // namespace planreading
