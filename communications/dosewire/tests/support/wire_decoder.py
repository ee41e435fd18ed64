#!/usr/bin/env python3
"""Independent decoder and encoder of dosewire's portable binary archive.

Written from the wire format alone (header, integer encoding, Boost's object framing and the
member order of each class), sharing no code with the C++ archive: a C++ writer and reader
with the same bug would pass their own round trip, but not this.

Usage: wire_decoder.py <WireFixture program>
Runs "<program> write DIR", decodes every cpp_*.bin, compares the values with the fixture
formulas and re-encodes them byte for byte; then writes py_*.bin with other values and runs
"<program> check DIR", which must accept them.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile

SIGNATURE = b"serialization::archive"
LIBRARY_VERSION = 11


class DecodeError(Exception):
    pass


# --- class table: version, tracked, and member layout -------------------------------------

CLASS_VERSION = {}
TRACKED = set()
NO_CLASS_INFO = {"vector<char>", "vector<double>"}
READERS = {}
WRITERS = {}


def layout(name, version=0, tracked=False):
    def register(pair):
        read, write = pair
        CLASS_VERSION[name] = version
        if tracked:
            TRACKED.add(name)
        READERS[name] = read
        WRITERS[name] = write
        return pair

    return register


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.preambles = {}
        self.objects = 0
        self.big_endian = False
        if self.string() != SIGNATURE:
            raise DecodeError("bad signature")
        if self.integer(2) > LIBRARY_VERSION:
            raise DecodeError("unsupported library version")
        self.big_endian = (self.raw(1)[0] << 8) & 0x4000 != 0

    def raw(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise DecodeError("stream too short at %d" % self.pos)
        out = self.data[self.pos : self.pos + n]
        self.pos += n
        return out

    def integer(self, limit):
        length = struct.unpack("b", self.raw(1))[0]
        if length == 0:
            return 0
        if length == -128:
            raise DecodeError("length byte 0x80")
        n = abs(length)
        if n > limit:
            raise DecodeError("integer cannot be represented")
        value = int.from_bytes(self.raw(n), "big" if self.big_endian else "little")
        return -value if length < 0 else value

    def double(self):
        return struct.unpack("<d", self.raw(8))[0]

    def float32s(self, n):
        return list(struct.unpack("<%df" % n, self.raw(4 * n)))

    def string(self):
        return self.raw(self.integer(8))

    def obj(self, name):
        if name in NO_CLASS_INFO:
            tracking, version = False, 0
        elif name not in self.preambles:
            tracking = self.integer(1) != 0
            version = self.integer(4)
            self.preambles[name] = (tracking, version)
        else:
            tracking, version = self.preambles[name]
        if tracking:
            oid = self.integer(4)
            if oid < self.objects:
                raise DecodeError("object reference %d" % oid)
            self.objects += 1
        return READERS[name](self, version)

    def done(self):
        return self.pos == len(self.data)


class Writer:
    def __init__(self):
        self.out = bytearray()
        self.preambles = set()
        self.objects = 0
        self.string(SIGNATURE)
        self.integer(LIBRARY_VERSION)
        self.out.append(0)

    def integer(self, value):
        if value == 0:
            self.out.append(0)
            return
        magnitude = abs(value)
        n = (magnitude.bit_length() + 7) // 8
        self.out += struct.pack("b", -n if value < 0 else n)
        self.out += magnitude.to_bytes(n, "little")

    def double(self, value):
        self.out += struct.pack("<d", value)

    def float32s(self, values):
        self.out += struct.pack("<%df" % len(values), *values)

    def string(self, data):
        self.integer(len(data))
        self.out += data

    def obj(self, name, value):
        if name not in NO_CLASS_INFO and name not in self.preambles:
            self.integer(1 if name in TRACKED else 0)
            self.integer(CLASS_VERSION[name])
            self.preambles.add(name)
        if name in TRACKED:
            self.integer(self.objects)
            self.objects += 1
        WRITERS[name](self, value)


# --- layouts ------------------------------------------------------------------------------


def _read_chars(r, version):
    count = r.integer(8)
    r.integer(4)  # item version
    return r.raw(count)


def _write_chars(w, value):
    w.integer(len(value))
    w.integer(0)
    w.out += value


layout("vector<char>")((_read_chars, _write_chars))


def _read_doubles(r, version):
    count = r.integer(8)
    r.integer(4)
    return [r.double() for _ in range(count)]


def _write_doubles(w, value):
    w.integer(len(value))
    w.integer(0)
    for d in value:
        w.double(d)


layout("vector<double>")((_read_doubles, _write_doubles))
layout("Array<char>")((lambda r, v: r.obj("vector<char>"), lambda w, x: w.obj("vector<char>", x)))
layout("Array<double>")(
    (lambda r, v: r.obj("vector<double>"), lambda w, x: w.obj("vector<double>", x))
)


def _read_3d(r, version):
    return (r.double(), r.double(), r.double())


def _write_3d(w, value):
    for d in value:
        w.double(d)


layout("GridSize")((_read_3d, _write_3d))
layout("IsoCenter")((_read_3d, _write_3d))
layout("Angle")((lambda r, v: r.double(), lambda w, x: w.double(x)))


def _read_volume(r, version):
    dims = (r.integer(8), r.integer(8), r.integer(8))
    return {"dims": dims, "values": r.float32s(dims[0] * dims[1] * dims[2])}


def _write_volume(w, value):
    for d in value["dims"]:
        w.integer(d)
    w.float32s(value["values"])


layout("CubicArray<float>")((_read_volume, _write_volume))


def _read_float_grid(r, version):
    return {"gridSize": r.obj("GridSize"), "grid": r.obj("CubicArray<float>")}


def _write_float_grid(w, value):
    w.obj("GridSize", value["gridSize"])
    w.obj("CubicArray<float>", value["grid"])


layout("FloatGrid")((_read_float_grid, _write_float_grid))
layout("DensityGrid")((lambda r, v: r.obj("FloatGrid"), lambda w, x: w.obj("FloatGrid", x)))
layout("DoseGrid")((lambda r, v: r.obj("FloatGrid"), lambda w, x: w.obj("FloatGrid", x)))


def _read_patient_model(r, version):
    return {"modelID": r.obj("Array<char>"), "densityGrid": r.obj("DensityGrid")}


def _write_patient_model(w, value):
    w.obj("Array<char>", value["modelID"])
    w.obj("DensityGrid", value["densityGrid"])


layout("PatientModel")((_read_patient_model, _write_patient_model))


def _read_request_id(r, version):
    texts = [r.obj("Array<char>") for _ in range(5)]
    return {"texts": texts, "myID": r.integer(4)}


def _write_request_id(w, value):
    for t in value["texts"]:
        w.obj("Array<char>", t)
    w.integer(value["myID"])


layout("RequestID", tracked=True)((_read_request_id, _write_request_id))
layout("MCCalibrationMethod")((lambda r, v: r.integer(4), lambda w, x: w.integer(x)))
layout("UncertaintyContainer")((lambda r, v: r.integer(4), lambda w, x: w.integer(x)))
layout("UserCredentials", tracked=True)(
    (lambda r, v: r.obj("Array<char>"), lambda w, x: w.obj("Array<char>", x))
)

DOSE_RESULT_MEMBERS = [
    ("requestID", "RequestID"),
    ("calibrationMethod", "MCCalibrationMethod"),
    ("nominalMinUncertainty", "UncertaintyContainer"),
    ("dose", "DoseGrid"),
]


def _read_dose_result(r, version):
    return {key: r.obj(cls) for key, cls in DOSE_RESULT_MEMBERS}


def _write_dose_result(w, value):
    for key, cls in DOSE_RESULT_MEMBERS:
        w.obj(cls, value[key])


layout("DoseResult", tracked=True)((_read_dose_result, _write_dose_result))


layout("CalcStatusState")((lambda r, v: r.integer(4), lambda w, x: w.integer(x)))


def _read_calc_status(r, version):
    return {
        "requestID": r.obj("RequestID"),
        "state": r.obj("CalcStatusState"),
        "percentComplete": r.double(),
    }


def _write_calc_status(w, value):
    w.obj("RequestID", value["requestID"])
    w.obj("CalcStatusState", value["state"])
    w.double(value["percentComplete"])


layout("CalcStatusData", tracked=True)((_read_calc_status, _write_calc_status))


def _read_strings(r, version):
    count = r.integer(8)
    r.integer(4)
    return [r.string() for _ in range(count)]


def _write_strings(w, value):
    w.integer(len(value))
    w.integer(0)
    for text in value:
        w.string(text)


layout("vector<string>")((_read_strings, _write_strings))
layout("ErrorContainer", tracked=True)(
    (lambda r, v: r.obj("vector<string>"), lambda w, x: w.obj("vector<string>", x))
)
layout("MessageContainer", tracked=True)((lambda r, v: r.string(), lambda w, x: w.string(x)))


def _read_limits(r, version):
    return {
        "mlcType": r.obj("Array<char>"),
        "leafEdges": r.obj("Array<double>"),
        "maxLeafRetractions": r.obj("Array<double>"),
        "maxXJawRetraction": r.double(),
        "maxYJawRetraction": r.double(),
    }


def _write_limits(w, value):
    w.obj("Array<char>", value["mlcType"])
    w.obj("Array<double>", value["leafEdges"])
    w.obj("Array<double>", value["maxLeafRetractions"])
    w.double(value["maxXJawRetraction"])
    w.double(value["maxYJawRetraction"])


layout("CollimatorLimits")((_read_limits, _write_limits))

BEAM_INFO_TEXTS = ["beamModelID", "name", "energy", "commissioningDate"]


def _read_beam_info(r, version):
    value = {"receiptNmbr": r.integer(4) if version >= 1 else 0}
    for key in BEAM_INFO_TEXTS:
        value[key] = r.obj("Array<char>")
    value["owner"] = r.obj("UserCredentials")
    return value


def _write_beam_info(w, value):
    w.integer(value["receiptNmbr"])
    for key in BEAM_INFO_TEXTS:
        w.obj("Array<char>", value[key])
    w.obj("UserCredentials", value["owner"])


layout("BeamInfo", version=1, tracked=True)((_read_beam_info, _write_beam_info))


def _read_machine(r, version):
    return {"beamInfo": r.obj("BeamInfo"), "collimatorLimits": r.obj("CollimatorLimits")}


def _write_machine(w, value):
    w.obj("BeamInfo", value["beamInfo"])
    w.obj("CollimatorLimits", value["collimatorLimits"])


layout("MachineSpecification", tracked=True)((_read_machine, _write_machine))


def _read_machine_vector(r, version):
    count = r.integer(8)
    item_version = r.integer(4)
    if item_version != CLASS_VERSION["MachineSpecification"]:
        raise DecodeError("item version %d" % item_version)
    return [r.obj("MachineSpecification") for _ in range(count)]


def _write_machine_vector(w, value):
    w.integer(len(value))
    w.integer(CLASS_VERSION["MachineSpecification"])
    for machine in value:
        w.obj("MachineSpecification", machine)


layout("vector<MachineSpecification>")((_read_machine_vector, _write_machine_vector))
layout("Array<MachineSpecification>")(
    (
        lambda r, v: r.obj("vector<MachineSpecification>"),
        lambda w, x: w.obj("vector<MachineSpecification>", x),
    )
)
layout("MachineSpecificationContainer", tracked=True)(
    (
        lambda r, v: r.obj("Array<MachineSpecification>"),
        lambda w, x: w.obj("Array<MachineSpecification>", x),
    )
)


def array_of(cls):
    """Registers vector<cls> (count, item version = class version of cls, objects) and the
    Array<cls> that wraps it."""

    def read_vector(r, version):
        count = r.integer(8)
        item_version = r.integer(4)
        if item_version != CLASS_VERSION[cls]:
            raise DecodeError("item version %d of %s" % (item_version, cls))
        return [r.obj(cls) for _ in range(count)]

    def write_vector(w, value):
        w.integer(len(value))
        w.integer(CLASS_VERSION[cls])
        for item in value:
            w.obj(cls, item)

    layout("vector<%s>" % cls)((read_vector, write_vector))
    layout("Array<%s>" % cls)(
        (lambda r, v: r.obj("vector<%s>" % cls), lambda w, x: w.obj("vector<%s>" % cls, x))
    )


def _read_control_point(r, version):
    value = {
        "isoCenterOffset": r.obj("Array<double>") if version >= 2 else [0.0, 0.0, 0.0],
        "wedge": (r.integer(1) != 0) if version >= 1 else False,
    }
    value["left"] = r.obj("Array<double>")
    value["right"] = r.obj("Array<double>")
    value["jaws"] = [r.double() for _ in range(4)]
    value["angles"] = [r.obj("Angle") for _ in range(3)]
    value["cumulativeMU"] = r.double()
    value["collimatorLimits"] = r.obj("CollimatorLimits")
    return value


def _write_control_point(w, value):
    w.obj("Array<double>", value["isoCenterOffset"])
    w.integer(1 if value["wedge"] else 0)
    w.obj("Array<double>", value["left"])
    w.obj("Array<double>", value["right"])
    for d in value["jaws"]:
        w.double(d)
    for a in value["angles"]:
        w.obj("Angle", a)
    w.double(value["cumulativeMU"])
    w.obj("CollimatorLimits", value["collimatorLimits"])


layout("ControlPoint", version=2)((_read_control_point, _write_control_point))
array_of("ControlPoint")


def _read_sequence(r, version):
    return {"sequence": r.obj("Array<ControlPoint>"), "isoCenter": r.obj("IsoCenter")}


def _write_sequence(w, value):
    w.obj("Array<ControlPoint>", value["sequence"])
    w.obj("IsoCenter", value["isoCenter"])


layout("ControlPointSequence")((_read_sequence, _write_sequence))
array_of("ControlPointSequence")


def _read_plan(r, version):
    return {
        "planID": r.obj("Array<char>"),
        "sequences": r.obj("Array<ControlPointSequence>"),
        "leafEdgesFromFile": r.obj("Array<double>"),
        "scaleFactor": r.double(),
    }


def _write_plan(w, value):
    w.obj("Array<char>", value["planID"])
    w.obj("Array<ControlPointSequence>", value["sequences"])
    w.obj("Array<double>", value["leafEdgesFromFile"])
    w.double(value["scaleFactor"])


layout("PlanData")((_read_plan, _write_plan))


def check_plan(value):
    """What the fixture's plan must hold: one beam of two open-field control points at 0 and
    100 monitor units around isocentre (1, 2, 3), the standard leaf edges, scale 1."""
    beam = value["sequences"][0]
    return (
        value["planID"] == b"PLAN-1"
        and len(value["sequences"]) == 1
        and beam["isoCenter"] == (1.0, 2.0, 3.0)
        and [cp["cumulativeMU"] for cp in beam["sequence"]] == [0.0, 100.0]
        and all(cp["isoCenterOffset"] == [0.0, 0.0, 0.0] for cp in beam["sequence"])
        and value["leafEdgesFromFile"] == [-20.0, -10.0, 0.0, 10.0, 20.0]
        and value["scaleFactor"] == 1.0
    )


def python_plan(decoded):
    """The Python side's plan: the decoded one renamed, its beam twice, scale 0.5."""
    plan = dict(decoded)
    plan["planID"] = b"py-plan"
    plan["sequences"] = decoded["sequences"] * 2
    plan["scaleFactor"] = 0.5
    return plan


# --- fixture values (mirrored in WireFixture.cpp) -------------------------------------------


def volume(w, h, d, step):
    return {"dims": (w, h, d), "values": [step * (n % 7) for n in range(w * h * d)]}


def fixtures(variant):
    dose_grid = {
        "gridSize": (1.0, 1.0, 1.0 + 0.5 * variant),
        "grid": volume(5 + variant, 5, 4, 1.5),
    }
    machines = []
    for i in range(2 + variant):
        machines.append(
            {
                "beamInfo": {
                    "receiptNmbr": 10 * i + variant,
                    "beamModelID": b"BM-%d" % i,
                    "name": b"Linac",
                    "energy": b"6" if i == 0 else b"15",
                    "commissioningDate": b"2026-01-0%d" % (i + 1),
                    "owner": b"owner" if variant == 0 else b"py-owner",
                },
                # The tests' standard limits: four leaf pairs over -20 ... 20.
                "collimatorLimits": {
                    "mlcType": b"MLC" if i == 0 else b"MLC-HD",
                    "leafEdges": [-20.0, -10.0, 0.0, 10.0, 20.0],
                    "maxLeafRetractions": [15.0] * 4,
                    "maxXJawRetraction": 20.0,
                    "maxYJawRetraction": 25.0,
                },
            }
        )
    return {
        "calc_status": (
            "CalcStatusData",
            {
                "requestID": {"texts": [b"R1", b"P", b"PL", b"B", b"D"], "myID": 7 + variant},
                "state": 1 if variant == 0 else 3,
                "percentComplete": 42.5 if variant == 0 else 100.0,
            },
        ),
        "error_container": ("ErrorContainer", [b"failed" if variant == 0 else b"py-failed"]),
        "message_container": ("MessageContainer", b"hello" if variant == 0 else b"py-hello"),
        "machines": ("MachineSpecificationContainer", machines),
        "dose_result": (
            "DoseResult",
            {
                "requestID": {
                    "texts": [b"R1" if variant == 0 else b"py-R", b"P", b"PL", b"B", b"2026-12-21"],
                    "myID": 300 + variant,
                },
                "calibrationMethod": 1 if variant == 0 else 2,
                "nominalMinUncertainty": 3 if variant == 0 else 6,
                "dose": dose_grid,
            },
        ),
        "user_credentials": ("UserCredentials", b"user-1" if variant == 0 else b"py-user"),
        "patient_model": (
            "PatientModel",
            {
                "modelID": b"PM-1" if variant == 0 else b"py-model",
                "densityGrid": {
                    "gridSize": (2.0, 2.5, 3.0 + variant),
                    "grid": volume(6, 5, 3 + variant, 0.5 + variant),
                },
            },
        ),
        "dose_grid": ("DoseGrid", dose_grid),
        "iso_center": ("IsoCenter", (1.0 + variant, -2.0, 3.5)),
        "angle": ("Angle", 45.5 + variant),
        "grid_size": ("GridSize", (0.5 + variant, 10.0, 2.25)),
    }


def encode(name, value):
    w = Writer()
    w.obj(name, value)
    return bytes(w.out)


def decode(name, data):
    r = Reader(data)
    value = r.obj(name)
    if not r.done():
        raise DecodeError("%d bytes left" % (len(data) - r.pos))
    return value


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([program, "write", tmp], check=True)
        for key, (name, expected) in fixtures(0).items():
            with open(os.path.join(tmp, "cpp_" + key + ".bin"), "rb") as f:
                data = f.read()
            try:
                value = decode(name, data)
            except DecodeError as e:
                failures.append("%s: %s" % (key, e))
                continue
            if value != expected:
                failures.append("%s: decoded %r, expected %r" % (key, value, expected))
            if encode(name, value) != data:
                failures.append("%s: re-encoding differs from the C++ bytes" % key)
        # The plan's control points are built by the C++ test factory: checked in part, and
        # the Python plan is derived from the decoded one.
        with open(os.path.join(tmp, "cpp_plan_data.bin"), "rb") as f:
            data = f.read()
        try:
            plan = decode("PlanData", data)
            if not check_plan(plan):
                failures.append("plan_data: decoded %r" % plan)
            if encode("PlanData", plan) != data:
                failures.append("plan_data: re-encoding differs from the C++ bytes")
            with open(os.path.join(tmp, "py_plan_data.bin"), "wb") as f:
                f.write(encode("PlanData", python_plan(plan)))
        except DecodeError as e:
            failures.append("plan_data: %s" % e)
        for key, (name, value) in fixtures(1).items():
            with open(os.path.join(tmp, "py_" + key + ".bin"), "wb") as f:
                f.write(encode(name, value))
        check = subprocess.run([program, "check", tmp])
        if check.returncode != 0:
            failures.append("C++ reader refused or misread the Python archives")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
