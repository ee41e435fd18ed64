#pragma once

#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cmath>
#include <string>

#include "plancalc/frame/DicomNesting.h"

// Element access shared by the DICOM readers: one item at a time, never searching nested
// sequences; a read counts as failed unless DCMTK reports success.

// Loads the file as the readers do (values over 4096 bytes read after the rest), with all its
// values in memory. A file the library cannot parse safely (nested too
// deeply for its recursive reader, not read to its end as elements, deflated with a value longer
// than its dataset) is not loaded at all: the status carries the refusal. Throws
// DicomNesting::Error when the file cannot be judged for a reason of the system.
inline OFCondition loadDicomFile(DcmFileFormat& file, const std::string& path) {
    OFCondition status = DicomNesting::load(file, path, 4096).status;
    if (status.good())
        status = file.loadAllDataIntoMemory();
    return status;
}

// Value 0 as text with its padding removed, or all values separated by backslashes.
inline bool readText(DcmItem& item, const DcmTagKey& tag, std::string& text,
                     bool allValues = false) {
    OFString value;
    const OFCondition status =
        allValues ? item.findAndGetOFStringArray(tag, value) : item.findAndGetOFString(tag, value);
    if (status.bad())
        return false;
    text.assign(value.c_str(), value.length());
    return true;
}

// A number the file may omit or spell as NaN or infinity: only finite values count as read.
inline bool readFinite(DcmItem& item, const DcmTagKey& tag, unsigned long index, double& value) {
    Float64 v = 0.0;
    if (item.findAndGetFloat64(tag, v, index).bad() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// The sequence of that tag in `item`; null when absent or not a sequence.
inline DcmSequenceOfItems* findSequence(DcmItem& item, const DcmTagKey& tag) {
    DcmSequenceOfItems* sequence = nullptr;
    if (item.findAndGetSequence(tag, sequence).bad())
        return nullptr;
    return sequence;
}
