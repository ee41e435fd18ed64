#!/usr/bin/python3
"""Independent reader of the import's image-side DICOM objects (CT series, RT Structure
Set, Spatial Registration), written with pydicom and numpy only. It prints what it finds as
lines of text that the C++ tests compose the same way from the C++ readers' results:

  image_side_reader.py ct FILE...      grid size, slice order, record fields, checksums, samples
  image_side_reader.py rtss FILE       identifiers, ROIs, densities, contour counts, first points
  image_side_reader.py reg FILE        registrations with their composed matrices

Numbers are printed with '%.9g'; checksums are sums of float64 values of integers, exact.
"""
import math
import sys

import numpy
import pydicom
from pydicom.pixel_data_handlers.util import apply_modality_lut


def num(value):
    return "%.9g" % float(value)


def text(dataset, keyword):
    """First value as text with padding removed; empty when absent."""
    if keyword not in dataset:
        return ""
    value = dataset.data_element(keyword).value
    if value is None:
        return ""
    if isinstance(value, (list, pydicom.multival.MultiValue)):
        value = value[0] if len(value) > 0 else ""
    return str(value).strip(" \0")


def all_values(dataset, keyword):
    """All values as stored, joined by backslashes, as the raw text of the element."""
    element = dataset.data_element(keyword)
    raw = dataset.get_item(element.tag)
    if hasattr(raw, "value") and isinstance(raw.value, bytes):
        return raw.value.decode("ascii").strip(" \0")
    value = element.value
    if isinstance(value, (list, pydicom.multival.MultiValue)):
        return "\\".join(str(v) for v in value)
    return str(value)


def orientation_code(c):
    near = lambda v: abs(v - 1.0) < 0.001
    plus_x, minus_x, plus_y, minus_y = near(c[0]), near(-c[0]), near(c[4]), near(-c[4])
    if plus_x and plus_y:
        return 0
    if minus_x and plus_y:
        return 2
    if plus_x and minus_y:
        return 3
    if minus_x and minus_y:
        return 1
    return -1


def ct(paths):
    slices = []
    for order, path in enumerate(paths):
        d = pydicom.dcmread(path)
        z = float(d.ImagePositionPatient[2])
        slices.append((z, order, path, d))
    lowest = min(slices, key=lambda s: (s[0], s[1]))[3]
    slices.sort(key=lambda s: (s[0], s[1]))
    out = []
    first = slices[0][3]
    ny, nx = int(first.Rows), int(first.Columns)
    out.append("grid %d %d %d" % (nx, ny, len(slices)))
    for z, _, _, d in slices:
        out.append("slice %s %s" % (num(z), d.SOPInstanceUID))
    for keyword in ["PatientName", "PatientID", "PatientBirthDate", "PatientSex",
                    "StudyInstanceUID", "SeriesInstanceUID", "PatientPosition",
                    "FrameOfReferenceUID", "StudyDate", "StudyTime", "StudyID", "SeriesDate",
                    "SeriesTime", "AccessionNumber", "StudyDescription", "ConvolutionKernel",
                    "ManufacturerModelName", "StationName"]:
        out.append("field %s %s" % (keyword, text(lowest, keyword)))
    iop = [float(v) for v in lowest.ImageOrientationPatient]
    positions = ["HFS", "HFP", "FFS", "FFP"]
    out.append("codes %d %d" % (orientation_code(iop),
                                positions.index(lowest.PatientPosition)))
    out.append("first %s %s %s" % (num(first.ImagePositionPatient[0]),
                                   num(first.ImagePositionPatient[1]), num(slices[0][0])))
    out.append("spacing %s %s" % (num(first.PixelSpacing[1]), num(first.PixelSpacing[0])))
    total = 0.0
    weighted = 0.0
    samples = []
    for k, (_, _, _, d) in enumerate(slices):
        values = numpy.asarray(apply_modality_lut(d.pixel_array, d), dtype=numpy.float64)
        values = values.reshape(ny, nx)
        flat = values.reshape(-1)
        index = numpy.arange(flat.size, dtype=numpy.int64) + k * flat.size
        total += float(flat.sum())
        weighted += float((flat * ((index % 1009) + 1)).sum())
        for x, y in [(0, 0), (nx - 1, 0), (0, ny - 1), (nx - 1, ny - 1), (nx // 2, ny // 2)]:
            samples.append("sample %d %d %d %s" % (x, y, k, num(values[y, x])))
    out.append("sum %s %s" % (num(total), num(weighted)))
    out.extend(samples)
    return out


def mass_density(properties):
    candidate = -1.0
    for item in properties:
        if "ROIPhysicalProperty" not in item:
            continue
        prop = str(item.ROIPhysicalProperty).upper()
        if prop not in ("REL_MASS_DENSITY", "REL_ELEC_DENSITY"):
            continue
        value = float(item.ROIPhysicalPropertyValue)
        if prop == "REL_MASS_DENSITY":
            candidate = value
            break
        if value <= 0:
            candidate = 0.0
        elif value < 1:
            candidate = max(0.0, (math.sqrt(0.04 * value + 0.9801) - 0.99) / 0.02)
        else:
            candidate = (value - 0.15) / 0.85
    return candidate


def rtss(path):
    d = pydicom.dcmread(path)
    out = []
    for keyword in ["PatientID", "PatientName", "StudyInstanceUID", "SOPInstanceUID"]:
        out.append("field %s %s" % (keyword, text(d, keyword)))
    frame = d.ReferencedFrameOfReferenceSequence[0]
    out.append("field FrameOfReferenceUID %s" % frame.FrameOfReferenceUID)
    series = frame.RTReferencedStudySequence[0].RTReferencedSeriesSequence[0]
    for image in series.ContourImageSequence:
        out.append("image %s" % image.ReferencedSOPInstanceUID)
    rois = [{"number": int(r.ROINumber), "name": str(r.ROIName), "contours": [],
             "density": -1.0} for r in d.StructureSetROISequence]
    rois.sort(key=lambda r: r["number"])
    index = {}
    for position, roi in enumerate(rois):
        index.setdefault(roi["number"], position)
    for item in d.get("ROIContourSequence", []):
        roi = rois[index[int(item.ReferencedROINumber)]]
        for contour in item.get("ContourSequence", []):
            data = [float(v) for v in contour.ContourData]
            points = [(data[i], data[i + 1]) for i in range(0, len(data), 3)]
            roi["contours"].append((data[2], points + [points[0]]))
    for item in d.get("RTROIObservationsSequence", []):
        roi = rois[index[int(item.ReferencedROINumber)]]
        density = mass_density(item.get("ROIPhysicalPropertiesSequence", []))
        if density >= 0:
            roi["density"] = density
    for roi in rois:
        if not roi["contours"]:
            continue
        out.append("roi %d %s %s %d" % (roi["number"], num(numpy.float32(roi["density"])),
                                        roi["name"], len(roi["contours"])))
        for z, points in roi["contours"]:
            out.append("contour %s %d %s %s" % (num(z), len(points), num(points[0][0]),
                                                num(points[0][1])))
    return out


def reg(path):
    d = pydicom.dcmread(path)
    to = str(d.FrameOfReferenceUID)
    out = []
    for item in d.get("RegistrationSequence", []):
        source = str(item.FrameOfReferenceUID)
        if source == to:
            continue
        m = numpy.identity(4)
        for matrix in reversed(list(item.MatrixRegistrationSequence[0].MatrixSequence)):
            values = [float(v) for v in matrix.FrameOfReferenceTransformationMatrix][:16]
            m = m @ numpy.array(values).reshape(4, 4)
        out.append("registration %s %s" % (source, to))
        out.append("matrix " + " ".join(num(v) for v in m.reshape(-1)))
    return out


def main(argv):
    commands = {"ct": lambda a: ct(a), "rtss": lambda a: rtss(a[0]), "reg": lambda a: reg(a[0])}
    if len(argv) < 3 or argv[1] not in commands:
        sys.stderr.write(__doc__)
        return 2
    for line in commands[argv[1]](argv[2:]):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
