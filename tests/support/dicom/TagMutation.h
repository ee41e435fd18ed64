#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <cstddef>
#include <functional>
#include <string>

namespace dicomfixtures {

// One damage done to a good file, for tables of damaged variants. Attributes are named by
// DCMTK path, keywords or tags with item numbers: "Rows", "(0028,0010)",
// "ROIContourSequence[0].ContourSequence[1].ContourData".
struct TagMutation {
    std::string name;
    // Changes the dataset before it is saved; may be empty.
    std::function<void(DcmDataset&)> apply;
    // When set, only the first keptBytes bytes of the saved file remain.
    bool truncate = false;
    std::size_t keptBytes = 0;
};

// Removes the attribute (or sequence item, "Seq[1]") at `path`.
TagMutation removeAttribute(const std::string& path);
// Sets the value at `path` (created if missing); a value list is written "a\b\c".
TagMutation setAttribute(const std::string& path, const std::string& value);
// Replaces the attribute at `path` by one of the same tag but VR `vr` holding `value`.
TagMutation retypeAttribute(const std::string& path, DcmEVR vr, const std::string& value);
// Keeps the first `keptBytes` bytes of the file.
TagMutation truncateFile(std::size_t keptBytes);
// Several mutations in order, under one name.
TagMutation combine(const std::string& name, const std::vector<TagMutation>& mutations);

// Saves a copy of `good` with `mutation` applied at `path`; `good` is unchanged. Throws
// std::runtime_error when the path does not name an attribute or the file cannot be saved.
std::string writeMutated(const DcmFileFormat& good, const TagMutation& mutation,
                         const std::string& path,
                         E_TransferSyntax transferSyntax = EXS_LittleEndianExplicit);

}  // namespace dicomfixtures
