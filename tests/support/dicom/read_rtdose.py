#!/usr/bin/python3
"""Independent reader of the RT Dose files that plancalc writes.

Usage: read_rtdose.py RTDOSE [EXPECTED_FLOAT32 COLUMNS ROWS FRAMES]

Prints one JSON object: the file's transfer syntax, its header attributes as texts (bytes
as latin-1, so that nothing is decoded twice), the pixel values' shape, the stored values
(column fastest, then row, then frame) of images of at most 4096 pixels, and, when the raw
little-endian float32 dose (column fastest, then row, then frame) is given, the largest
difference between stored value times DoseGridScaling and that dose.
"""
import json
import sys

import numpy
import pydicom

KEYWORDS = [
    "SpecificCharacterSet", "InstanceCreationDate", "InstanceCreationTime", "SOPClassUID",
    "SOPInstanceUID", "Modality", "PatientName", "PatientID", "StudyInstanceUID",
    "SeriesInstanceUID", "ImagePositionPatient", "ImageOrientationPatient",
    "FrameOfReferenceUID", "SamplesPerPixel", "PhotometricInterpretation", "NumberOfFrames",
    "FrameIncrementPointer", "Rows", "Columns", "PixelSpacing", "BitsAllocated", "BitsStored",
    "HighBit", "PixelRepresentation", "DoseUnits", "DoseType", "DoseSummationType",
    "GridFrameOffsetVector", "PatientBirthDate", "PatientSex", "StudyDate", "StudyTime",
    "StudyID", "AccessionNumber", "Manufacturer", "ManufacturerModelName", "SoftwareVersions",
    "ReferringPhysicianName", "OperatorsName", "SeriesNumber", "SliceThickness",
    "PositionReferenceIndicator", "InstanceNumber", "DoseComment", "DoseGridScaling",
]


def raw_text(dataset, keyword):
    """The element's value bytes as stored, padding removed; None when absent."""
    tag = pydicom.datadict.tag_for_keyword(keyword)
    if tag not in dataset:
        return None
    vr = pydicom.datadict.dictionary_VR(tag)
    if vr == "US":
        return str(dataset[tag].value)
    if vr == "AT":
        value = dataset[tag].value
        return "(%04x,%04x)" % (value.group, value.element)
    raw = dataset.get_item(tag)  # still undecoded: the bytes as stored
    data = raw.value
    if isinstance(data, bytes):
        text = data.decode("latin-1")
    elif data is None:
        text = ""
    else:
        text = str(data)
    return text.rstrip(" \0")


def main():
    path = sys.argv[1]
    dataset = pydicom.dcmread(path)
    result = {
        "transferSyntax": str(dataset.file_meta.TransferSyntaxUID),
        "mediaStorageSOPClassUID": str(dataset.file_meta.MediaStorageSOPClassUID),
        "mediaStorageSOPInstanceUID": str(dataset.file_meta.MediaStorageSOPInstanceUID),
        "attributes": {k: raw_text(dataset, k) for k in KEYWORDS},
        "tagsAscending": list(dataset.keys()) == sorted(dataset.keys()),
    }
    plans = dataset.get("ReferencedRTPlanSequence")
    result["referencedPlans"] = [
        [str(item.ReferencedSOPClassUID), str(item.ReferencedSOPInstanceUID)]
        for item in (plans or [])]
    pixels = dataset.pixel_array
    if pixels.ndim == 2:
        pixels = pixels[numpy.newaxis, :, :]
    result["shape"] = list(pixels.shape)
    scaling = float(dataset.DoseGridScaling)
    dose = pixels.astype(numpy.float64) * scaling
    result["maximumStored"] = int(pixels.max())
    if pixels.size <= 4096:
        result["stored"] = [int(v) for v in pixels.flatten()]
    if len(sys.argv) > 2:
        columns, rows, frames = (int(v) for v in sys.argv[3:6])
        expected = numpy.fromfile(sys.argv[2], dtype="<f4").astype(numpy.float64)
        expected = expected.reshape((frames, rows, columns))
        result["maxDifference"] = float(numpy.abs(dose - expected).max())
        result["scaling"] = scaling
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
