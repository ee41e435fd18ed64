// Arbitrary bytes as a DICOM file, judged by the nesting walk and read by the library itself:
// wherever the walk passes a file, the tree the library builds from it is no deeper than the
// walk found (and so within the bound). The library reads on a thread whose stack holds any
// depth a fuzz input can reach, so a disagreement ends in the abort, not in a stack overflow.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "plancalc/frame/DicomNesting.h"
#include "plancalc/frame/private/DicomJudgement.h"
#include "plancalc/frame/private/DicomWalk.h"
#include "plancalc/frame/private/LargeStack.h"
#include "tests/support/FuzzScratchFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzScratchFile::create("/tmp/dicom-walk-fuzz-XXXXXX");
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzScratchFile::write(data, size))
        return 0;
    const std::string& path = FuzzScratchFile::path();
    // One thread for both, so that each input costs one large stack.
    onLargeStack([&] {
        DicomJudgement judged;
        try {
            judged = judgeDicomFile(path);
        } catch (const DicomNesting::Error&) {
            return;  // no temporary copy: nothing judged
        }
        if (!judged.refusal.empty())
            return;
        if (judged.depth > DicomNesting::MAX_DEPTH) {
            std::fprintf(stderr, "walk passed a file %u levels deep\n", judged.depth);
            std::abort();
        }
        unsigned built = 0;
        {
            DcmFileFormat file;
            file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
            if (file.getDataset() != nullptr)
                built = treeDepth(*file.getDataset());
            if (file.getMetaInfo() != nullptr)
                built = std::max(built, treeDepth(*file.getMetaInfo()));
        }
        if (built > judged.depth) {
            std::fprintf(stderr, "walk found %u levels, the library built %u\n", judged.depth,
                         built);
            std::abort();
        }
    });
    return 0;
}
