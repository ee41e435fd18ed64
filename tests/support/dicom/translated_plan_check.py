#!/usr/bin/python3
"""Independent check of linac plan translation.

Usage: translated_plan_check.py <wire_decoder dir> <dir> <rtplan.dcm> <x,y,z> <MV:model:calib>...

For every model, <dir>/<model>.bin is one archived PlanData and <dir>/<model>.json the values
the C++ side holds. The archive is decoded with the independent wire decoder and must equal the
JSON; and the control points are derived here from the RT Plan itself with pydicom (leaf banks,
jaws, angles, meterset of each beam of the model in plan order, the isocentre less the grid
corner <x,y,z> for a head-first-supine series), which the decoded plan data must match.
"""

import json
import math
import os
import sys

import pydicom


def fit180(angle):
    while angle > 180:
        angle -= 360
    while angle < -180:
        angle += 360
    return angle


def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(a), abs(b))


def expected_beam(beam, meterset, fractions, calibration, corner):
    """The points of one beam as the translation must make them (no corrections needed)."""
    mu_scale = fractions * (calibration * (meterset / float(beam.FinalCumulativeMetersetWeight)))
    state = {}
    points = []
    isocentres = []
    run = False
    for cp in beam.ControlPointSequence:
        for key in ("GantryAngle", "BeamLimitingDeviceAngle", "PatientSupportAngle",
                    "CumulativeMetersetWeight"):
            if key in cp:
                state[key] = float(cp.data_element(key).value)
        if "IsocenterPosition" in cp:
            state["iso"] = [float(v) for v in cp.IsocenterPosition]
        for device in cp.get("BeamLimitingDevicePositionSequence", []):
            state[device.RTBeamLimitingDeviceType] = [float(v) for v in device.LeafJawPositions]
        mlc = state["MLCX"]
        half = len(mlc) // 2
        point = {
            "left": mlc[:half],
            "right": mlc[half:],
            "jaws": [state["ASYMX"][0], state["ASYMX"][1], state["ASYMY"][1], state["ASYMY"][0]],
            "angles": [fit180(state.get("GantryAngle", 0.0)),
                       fit180(-state.get("BeamLimitingDeviceAngle", 0.0)),
                       fit180(state.get("PatientSupportAngle", 0.0))],
            "cumulativeMU": mu_scale * state["CumulativeMetersetWeight"],
        }
        if points and point["cumulativeMU"] == points[-1]["cumulativeMU"]:
            if run:
                points[-1] = point
                isocentres[-1] = state["iso"]
                continue
            run = True
        else:
            run = False
        points.append(point)
        isocentres.append(state["iso"])
    assert all(iso == isocentres[0] for iso in isocentres), "isocentre changes within a beam"
    iso = tuple(isocentres[0][k] - corner[k] for k in range(3))
    return {"isoCenter": iso, "sequence": points}


def compare_with_dicom(decoded, beams, failures, model):
    if len(decoded["sequences"]) != len(beams):
        failures.append("%s: %d sequences for %d beams" % (model, len(decoded["sequences"]),
                                                           len(beams)))
        return
    for s, (got, want) in enumerate(zip(decoded["sequences"], beams)):
        where = "%s sequence %d" % (model, s)
        if not all(close(a, b) for a, b in zip(got["isoCenter"], want["isoCenter"])):
            failures.append("%s: isocentre %r, expected %r" % (where, got["isoCenter"],
                                                               want["isoCenter"]))
        if len(got["sequence"]) != len(want["sequence"]):
            failures.append("%s: %d points, expected %d" % (where, len(got["sequence"]),
                                                            len(want["sequence"])))
            continue
        for i, (p, q) in enumerate(zip(got["sequence"], want["sequence"])):
            for key in ("left", "right", "jaws", "angles"):
                if len(p[key]) != len(q[key]) or not all(map(close, p[key], q[key])):
                    failures.append("%s point %d: %s %r, expected %r" % (where, i, key, p[key],
                                                                       q[key]))
            if not close(p["cumulativeMU"], q["cumulativeMU"]):
                failures.append("%s point %d: MU %r, expected %r" % (where, i, p["cumulativeMU"],
                                                                    q["cumulativeMU"]))
            if p["wedge"] or p["isoCenterOffset"] != [0.0, 0.0, 0.0]:
                failures.append("%s point %d: wedge or offset set" % (where, i))


def compare_with_cpp(decoded, held, failures, model):
    plain = {
        "planID": decoded["planID"].decode("latin-1"),
        "scaleFactor": decoded["scaleFactor"],
        "leafEdgesFromFile": decoded["leafEdgesFromFile"],
        "sequences": [{"isoCenter": list(s["isoCenter"]),
                       "sequence": [{key: p[key] for key in ("isoCenterOffset", "wedge", "left",
                                                             "right", "jaws", "angles",
                                                             "cumulativeMU")}
                                    for p in s["sequence"]]}
                      for s in decoded["sequences"]],
    }
    if plain != held:
        failures.append("%s: decoded plan data differs from the C++ values" % model)


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    sys.path.insert(0, argv[1])
    import wire_decoder

    directory, plan_path = argv[2], argv[3]
    corner = [float(v) for v in argv[4].split(",")]
    dataset = pydicom.dcmread(plan_path)
    fractions = sum(int(g.NumberOfFractionsPlanned) for g in dataset.FractionGroupSequence)
    metersets = {int(r.ReferencedBeamNumber): float(r.BeamMeterset)
                 for g in dataset.FractionGroupSequence for r in g.ReferencedBeamSequence}
    failures = []
    for spec in argv[5:]:
        energy, model, calibration = spec.split(":")
        with open(os.path.join(directory, model + ".bin"), "rb") as f:
            data = f.read()
        with open(os.path.join(directory, model + ".json")) as f:
            held = json.load(f)
        try:
            decoded = wire_decoder.decode("PlanData", data)
        except wire_decoder.DecodeError as e:
            failures.append("%s: %s" % (model, e))
            continue
        compare_with_cpp(decoded, held, failures, model)
        if decoded["planID"].decode() != dataset.SOPInstanceUID or decoded["scaleFactor"] != 1.0:
            failures.append("%s: plan identity or scale factor" % model)
        boundaries = [float(v) for v in dataset.BeamSequence[0].BeamLimitingDeviceSequence[-1]
                      .LeafPositionBoundaries]
        if decoded["leafEdgesFromFile"] != boundaries:
            failures.append("%s: leaf edges are not the plan's" % model)
        beams = [expected_beam(b, metersets[int(b.BeamNumber)], fractions, float(calibration),
                               corner)
                 for b in dataset.BeamSequence
                 if math.trunc(float(b.ControlPointSequence[0].NominalBeamEnergy)) == int(energy)]
        compare_with_dicom(decoded, beams, failures, model)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
