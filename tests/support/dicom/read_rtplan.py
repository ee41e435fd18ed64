#!/usr/bin/python3
"""Independent reader of RT Plan files for the tests, written against pydicom.

Usage: read_rtplan.py linac|tomo FILE

Prints the plan as the C++ reader should have understood it, one "key=value" line per
value; numbers in Python's shortest round-trip form, lists space-separated, a value the
plan never gave as UNSET. Exits with 1 and a message on the error stream when the file is
not a plan this reader accepts.
"""

import sys

import pydicom
from pydicom.tag import Tag

UNSET = "UNSET"

TOMO_GANTRY_PERIOD = Tag(0x300D, 0x1040)
TOMO_PLAN_GEOMETRY = Tag(0x300D, 0x10A4)
TOMO_SINOGRAM = Tag(0x300D, 0x10A7)


class Rejected(Exception):
    pass


def element_of(dataset, keyword_or_tag):
    return dataset[keyword_or_tag] if keyword_or_tag in dataset else None


def values(dataset, keyword_or_tag):
    """All values of an attribute as a list of strings (empty when absent or empty)."""
    element = element_of(dataset, keyword_or_tag)
    if element is None:
        return []
    value = element.value
    if value is None:
        return []
    if isinstance(value, bytes):
        # A private attribute read in implicit VR without a dictionary entry: raw text.
        text = value.decode("ascii").strip(" \0")
        return [part.strip() for part in text.split("\\")] if text else []
    if isinstance(value, (list, pydicom.multival.MultiValue)):
        return [str(v).strip() for v in value]
    text = str(value).strip()
    return [text] if text != "" else []


def text(dataset, keyword):
    element = element_of(dataset, keyword)
    if element is None:
        return None
    if element.value is None:
        return ""
    return str(element.value).strip()


def number(dataset, keyword):
    found = values(dataset, keyword)
    return float(found[0]) if found else None


def integer(dataset, keyword):
    found = values(dataset, keyword)
    return int(found[0]) if found else None


def fmt(value):
    if value is None:
        return UNSET
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, (list, tuple)):
        return " ".join(fmt(v) for v in value)
    return str(value)


def beam_map(ds):
    """ReferencedBeamNumber -> (meterset, fractions, dose, point) over all fraction groups."""
    result = {}
    for group in ds.FractionGroupSequence:
        referenced = group.get("ReferencedBeamSequence")
        if referenced is None or len(referenced) == 0:
            continue
        fractions = int(group.NumberOfFractionsPlanned)
        for item in referenced:
            meterset = number(item, "BeamMeterset")
            dose, point = 0.0, [0.0, 0.0, 0.0]
            if meterset is None:
                meterset = -1.0
            else:
                dose = number(item, "BeamDose") or 0.0
                given = values(item, Tag(0x300A, 0x0082))
                if given:
                    point = [float(v) for v in given[:3]]
            result[int(item.ReferencedBeamNumber)] = (meterset, fractions, dose, point)
    return result


def fractions_of(ds):
    total = 0
    for group in ds.FractionGroupSequence:
        referenced = group.get("ReferencedBeamSequence")
        if referenced is not None and len(referenced) > 0:
            total += int(group.NumberOfFractionsPlanned)
    return total


def plan_common(ds, out):
    out.append(("plan.patientName", text(ds, "PatientName")))
    out.append(("plan.patientID", text(ds, "PatientID")))
    out.append(("plan.rtPlanLabel", text(ds, "RTPlanLabel") or ""))
    out.append(("plan.rtPlanName", text(ds, "RTPlanName") or ""))
    out.append(("plan.operatorsName", text(ds, "OperatorsName") or ""))
    out.append(("plan.studyInstanceUID", text(ds, "StudyInstanceUID")))
    out.append(("plan.sopInstanceUID", text(ds, "SOPInstanceUID")))
    out.append(("plan.frameOfReferenceUID", text(ds, "FrameOfReferenceUID") or ""))
    structure = ""
    if "ReferencedStructureSetSequence" in ds:
        structure = text(ds.ReferencedStructureSetSequence[0], "ReferencedSOPInstanceUID")
    out.append(("plan.referencedStructureSetUID", structure))
    position = "HFS"
    if "PatientSetupSequence" in ds:
        position = text(ds.PatientSetupSequence[0], "PatientPosition")
    out.append(("plan.patientPosition", position))
    out.append(("plan.numberOfFractions", fractions_of(ds)))
    dose, annotation = 0.0, ""
    for i, reference in enumerate(ds.get("DoseReferenceSequence", [])):
        d = number(reference, "TargetPrescriptionDose") or 0.0
        if i == 0 or d > dose:
            dose, annotation = d, text(reference, "DoseReferenceDescription") or ""
    out.append(("plan.prescriptionDose", dose))
    out.append(("plan.prescriptionPercentage", 100.0))
    out.append(("plan.prescriptionAnnotation", annotation))


def leaf_boundaries(beam):
    single, stack1, stack2 = None, None, None
    distance = 0.0
    for device in beam.BeamLimitingDeviceSequence:
        kind = text(device, "RTBeamLimitingDeviceType").upper()
        if kind not in ("MLCX", "MLCX1", "MLCX2"):
            continue
        d = number(device, "SourceToBeamLimitingDeviceDistance")
        distance = max(distance, d if d is not None else 0.0)
        edges = [float(v) for v in values(device, "LeafPositionBoundaries")]
        if kind == "MLCX":
            single = edges
        elif kind == "MLCX1":
            stack1 = edges
        else:
            stack2 = edges
    if stack1 is not None or stack2 is not None:
        if single is not None or stack1 is None or stack2 is None:
            raise Rejected("unsupported MLC arrangement")
        # Interleave: stack 2 first, the shared central edge once.
        merged = []
        for j in range(len(stack1) + len(stack2)):
            edge = stack2[j // 2] if j % 2 == 0 else stack1[j // 2]
            if edge != 0.0:
                merged.append(edge)
        return merged, distance
    return (single or []), distance


def wedge_of(beam, distance, pairs):
    if int(beam.NumberOfWedges) == 0:
        return 0, 0.0
    wedge = beam.WedgeSequence[0]
    kind = text(wedge, "WedgeType")
    wedge_id = text(wedge, "WedgeID").upper()
    angle = float(int(wedge.WedgeAngle))
    if float(wedge.WedgeOrientation) != 0.0 and kind == "DYNAMIC":
        angle = -angle
    if kind == "MOTORIZED":
        return 2, angle
    if distance > 0:
        siemens = distance <= 360.0
    else:
        siemens = pairs % 2 == 1 or pairs == 160
    if siemens:
        return (3 if kind == "DYNAMIC" and wedge_id == "VW" else 4), angle
    return (5 if kind == "DYNAMIC" and "EDW" in wedge_id else 6), angle


def fluence_of(beam):
    sequence = beam.get("PrimaryFluenceModeSequence")
    if sequence is None:
        return ""
    item = sequence[0]
    if text(item, "FluenceMode") == "STANDARD":
        return ""
    given = text(item, "FluenceModeID")
    return given.upper() if given else "FFF"


def off_the_cut(angle, direction, previous):
    side = direction if direction != 0 else -previous
    if angle == 180.0 and side != 0:
        return 180.001 if side > 0 else 179.999
    if angle == -180.0 and side != 0:
        return -179.999 if side > 0 else -180.001
    return angle


def store_positions(point, position_item, pairs):
    kind = text(position_item, "RTBeamLimitingDeviceType").upper()
    entries = [float(v) for v in values(position_item, "LeafJawPositions")]
    n = len(entries)
    half = n // 2
    for t, value in enumerate(entries):
        if kind in ("X", "ASYMX"):
            point["jawX1" if t % 2 == 0 else "jawX2"] = value
        elif kind in ("Y", "ASYMY"):
            point["jawY1" if t % 2 == 0 else "jawY2"] = value
        else:
            bank = "left" if t < half else "right"
            j = t if t < half else t - half
            index = {"MLCX": j, "MLCX1": 2 * j + 1, "MLCX2": 2 * j}[kind]
            point[bank][index] = value


def linac_control_points(beam, pairs):
    points = []
    previous_direction = 0
    fields = ("energy", "collimator", "couch", "gantry", "jawX1", "jawX2", "jawY1", "jawY2",
              "cmw")
    for item in beam.ControlPointSequence:
        if points:
            point = dict(points[-1])
            point["left"] = list(point["left"])
            point["right"] = list(point["right"])
        else:
            point = {f: None for f in fields}
            point.update(wedgeIn=False, left=[None] * pairs, right=[None] * pairs,
                         isocenter=[None, None, None])
        point["index"] = int(item.ControlPointIndex)
        for field, keyword in (("energy", "NominalBeamEnergy"),
                               ("collimator", "BeamLimitingDeviceAngle"),
                               ("couch", "PatientSupportAngle")):
            given = number(item, keyword)
            if given is not None:
                point[field] = given
        rotation = text(item, "GantryRotationDirection")
        direction = 1 if rotation == "CW" else -1 if rotation == "CC" else 0
        gantry = number(item, "GantryAngle")
        if gantry is not None:
            point["gantry"] = gantry
        if point["gantry"] is not None:
            point["gantry"] = off_the_cut(point["gantry"], direction, previous_direction)
        point["cmw"] = float(item.CumulativeMetersetWeight)
        iso = values(item, "IsocenterPosition")
        if iso:
            point["isocenter"] = [float(v) for v in iso[:3]]
        if "WedgePositionSequence" in item:
            point["wedgeIn"] = text(item.WedgePositionSequence[0], "WedgePosition") == "IN"
        for position_item in item.get("BeamLimitingDevicePositionSequence", []):
            store_positions(point, position_item, pairs)
        points.append(point)
        previous_direction = direction
    return points


def read_linac(ds, out):
    sop_class = str(ds.SOPClassUID)
    types = {"1.2.840.10008.5.1.4.1.1.481.5": 0, "1.2.246.352.70.1.70": 1}
    if sop_class not in types:
        raise Rejected("not an RT Plan")
    out.append(("plan.dataSourceType", types[sop_class]))
    plan_common(ds, out)
    meters = beam_map(ds)
    beams = []
    for beam in ds.BeamSequence:
        delivery = text(beam, "TreatmentDeliveryType")
        if delivery is not None and delivery.upper() not in ("TREATMENT", "IMAGE_BEAM"):
            continue
        beams.append(beam)
    if not beams:
        raise Rejected("no treatment beam")
    out.append(("plan.treatmentMachineName", text(beams[0], "TreatmentMachineName")))
    out.append(("plan.beams", len(beams)))
    for b, beam in enumerate(beams):
        key = "beam.%d." % b
        meterset, fractions, dose, point = meters[int(beam.BeamNumber)]
        boundaries, distance = leaf_boundaries(beam)
        pairs = max(len(boundaries) - 1, 0)
        wedge_type, wedge_angle = wedge_of(beam, distance, pairs)
        points = linac_control_points(beam, pairs)
        out.append((key + "number", int(beam.BeamNumber)))
        out.append((key + "name", text(beam, "BeamName") or ""))
        out.append((key + "type", text(beam, "BeamType") or ""))
        out.append((key + "machine", text(beam, "TreatmentMachineName")))
        out.append((key + "energy", points[0]["energy"]))
        out.append((key + "fluenceModeID", fluence_of(beam)))
        out.append((key + "finalWeight", float(beam.FinalCumulativeMetersetWeight)))
        out.append((key + "meterset", meterset))
        out.append((key + "fractions", fractions))
        out.append((key + "wedgeType", wedge_type))
        out.append((key + "wedgeAngle", wedge_angle))
        out.append((key + "boundaries", boundaries))
        out.append((key + "dose", dose))
        out.append((key + "specificationPoint", point))
        out.append((key + "controlPoints", len(points)))
        for c, p in enumerate(points):
            ck = key + "cp.%d." % c
            for field in ("index", "energy", "wedgeIn", "collimator", "couch", "gantry",
                          "jawX1", "jawX2", "jawY1", "jawY2", "left", "right", "cmw",
                          "isocenter"):
                out.append((ck + field, p[field]))


def read_tomo(ds, out):
    plan_common(ds, out)
    meters = beam_map(ds)
    geometry_text = values(ds, TOMO_PLAN_GEOMETRY)
    geometry = {"HELICAL": 0, "FIXED_ANGLE": 1}[geometry_text[0]] if geometry_text else 2
    beams = [beam for beam in ds.BeamSequence
             if (text(beam, "TreatmentDeliveryType") or "TREATMENT").upper() == "TREATMENT"]
    out.append(("plan.treatmentMachineName", text(beams[0], "TreatmentMachineName")))
    out.append(("plan.beams", len(beams)))
    for b, beam in enumerate(beams):
        key = "beam.%d." % b
        meterset, fractions, _, _ = meters[int(beam.BeamNumber)]
        items = list(beam.ControlPointSequence)
        points = []
        for c, item in enumerate(items):
            if points:
                point = dict(points[-1])
            else:
                point = {"gantry": None, "jaw1": None, "jaw2": None, "sinogram": [0.0] * 64,
                         "cmw": None, "isocenter": [None, None, None]}
            point["index"] = int(item.ControlPointIndex)
            gantry = number(item, "GantryAngle")
            if gantry is not None:
                point["gantry"] = gantry
            if c + 1 < len(items):
                sinogram = values(item, TOMO_SINOGRAM)
                point["sinogram"] = [float(v) for v in sinogram] if sinogram else [0.0] * 64
            point["cmw"] = float(item.CumulativeMetersetWeight)
            iso = values(item, "IsocenterPosition")
            if iso:
                point["isocenter"] = [float(v) for v in iso[:3]]
            for position_item in item.get("BeamLimitingDevicePositionSequence", []):
                kind = text(position_item, "RTBeamLimitingDeviceType").upper()
                if kind == "X":
                    continue
                for t, v in enumerate(values(position_item, "LeafJawPositions")):
                    point["jaw1" if t % 2 == 0 else "jaw2"] = float(v)
            points.append(point)
        static = all(points[i]["gantry"] == points[i - 1]["gantry"]
                     for i in range(1, len(points)))
        period = float(values(beam, TOMO_GANTRY_PERIOD)[0]) if geometry == 0 else 0.0
        decided = geometry
        if geometry == 2:
            decided = 1 if static else 0
            if decided == 0:
                period = meterset * 60.0 / (len(points) - 1) * 51.0
        out.append((key + "number", int(beam.BeamNumber)))
        out.append((key + "description", text(beam, "BeamDescription")))
        out.append((key + "machine", text(beam, "TreatmentMachineName")))
        out.append((key + "meterset", meterset))
        out.append((key + "fractions", fractions))
        out.append((key + "geometry", decided))
        out.append((key + "geometryText", {0: "HELICAL", 1: "FIXED"}.get(decided, "UNDEFINED")))
        out.append((key + "gantryPeriod", period))
        out.append((key + "controlPoints", len(points)))
        for c, p in enumerate(points):
            ck = key + "cp.%d." % c
            for field in ("index", "gantry", "jaw1", "jaw2", "sinogram", "cmw", "isocenter"):
                out.append((ck + field, p[field]))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("linac", "tomo"):
        sys.stderr.write(__doc__)
        return 2
    try:
        ds = pydicom.dcmread(sys.argv[2])
        out = []
        (read_linac if sys.argv[1] == "linac" else read_tomo)(ds, out)
    except (Rejected, AttributeError, KeyError, IndexError, ValueError) as error:
        sys.stderr.write("rejected: %r\n" % (error,))
        return 1
    for key, value in out:
        sys.stdout.write("%s=%s\n" % (key, fmt(value)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
