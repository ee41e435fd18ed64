/*
 * Makes damaged variants of a good DICOM file. The factory functions only describe a change: they
 * return a TagMutation whose function holds copies of its arguments, and nothing happens until
 * writeMutated runs it on a copy of the dataset. Dataset changes come before the save, truncation
 * after it, as it works on the bytes of the file.
 */
#include "tests/support/dicom/TagMutation.h"

#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpath.h>

#include <boost/filesystem.hpp>
#include <stdexcept>

#include "tests/support/dicom/FixturePatient.h"

namespace dicomfixtures {

namespace {

DcmObject* find(DcmDataset& dataset, const std::string& path, bool create) {
    DcmPathProcessor processor;
    if (processor.findOrCreatePath(&dataset, path.c_str(), create).bad())
        throw std::runtime_error("no attribute at " + path);
    OFList<DcmPath*> results;
    // A path with a wildcard can match several attributes; that is refused, so the caller gets one
    // definite object. The dataset owns it, so it outlives the processor.
    if (processor.getResults(results) != 1)
        throw std::runtime_error("not one attribute at " + path);
    return results.front()->back()->m_obj;
}

}  // namespace

TagMutation removeAttribute(const std::string& path) {
    return {
        "remove " + path, [path](DcmDataset& dataset) {
            DcmPathProcessor processor;
            Uint32 deleted = 0;
            // A path that matches nothing throws, so a variant cannot pass as damaged while still
            // equal to the good file.
            if (processor.findOrDeletePath(&dataset, path.c_str(), deleted).bad() || deleted == 0)
                throw std::runtime_error("nothing to remove at " + path);
        }};
}

TagMutation setAttribute(const std::string& path, const std::string& value) {
    return {"set " + path + " to '" + value + "'", [path, value](DcmDataset& dataset) {
                // A path that ends in an item, such as "Seq[1]", yields an object that is no
                // DcmElement, so the cast gives null and the call throws.
                auto* element = dynamic_cast<DcmElement*>(find(dataset, path, true));
                if (element == nullptr || element->putString(value.c_str()).bad())
                    throw std::runtime_error("cannot set " + path);
            }};
}

TagMutation retypeAttribute(const std::string& path, DcmEVR vr, const std::string& value) {
    return {"retype " + path + " as " + DcmVR(vr).getVRName(),
            [path, vr, value](DcmDataset& dataset) {
                DcmObject* old = find(dataset, path, true);
                auto* parent = dynamic_cast<DcmItem*>(old->getParent());
                if (parent == nullptr)
                    throw std::runtime_error("no item holds " + path);
                // Copies the tag key while the old element still exists; the insert below deletes
                // that element.
                DcmTag tag(old->getTag().getXTag());
                tag.setVR(DcmVR(vr));
                DcmElement* element = nullptr;
                if (DcmItem::newDicomElementWithVR(element, tag).bad() || element == nullptr)
                    throw std::runtime_error("cannot make " + path + " of that VR");
                if (!value.empty() && element->putString(value.c_str()).bad()) {
                    // Until the insert the parent does not own the element, so it is freed here.
                    delete element;
                    throw std::runtime_error("cannot set " + path);
                }
                parent->insert(element, true);
            }};
}

TagMutation truncateFile(std::size_t keptBytes) {
    TagMutation m{"truncate to " + std::to_string(keptBytes) + " bytes", nullptr};
    m.truncate = true;
    m.keptBytes = keptBytes;
    return m;
}

TagMutation combine(const std::string& name, const std::vector<TagMutation>& mutations) {
    TagMutation m{name, [mutations](DcmDataset& dataset) {
                      for (const TagMutation& each : mutations)
                          if (each.apply)
                              each.apply(dataset);
                  }};
    // The last truncation in the list wins, even if it keeps more: 200 followed by 500 keeps 500
    // bytes.
    for (const TagMutation& each : mutations)
        if (each.truncate) {
            m.truncate = true;
            m.keptBytes = each.keptBytes;
        }
    return m;
}

std::string writeMutated(const DcmFileFormat& good, const TagMutation& mutation,
                         const std::string& path, E_TransferSyntax transferSyntax) {
    DcmFileFormat copy(good);
    if (mutation.apply)
        mutation.apply(*copy.getDataset());
    saveFile(copy, path, transferSyntax);
    if (mutation.truncate) {
        const auto size = boost::filesystem::file_size(path);
        // resize_file can also lengthen a file, so the smaller size is taken: 300 bytes with
        // keptBytes 1000 stay 300.
        boost::filesystem::resize_file(path, std::min<std::uintmax_t>(size, mutation.keptBytes));
    }
    return path;
}

}  // namespace dicomfixtures
