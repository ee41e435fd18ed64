#pragma once

#include <string>

// The nesting guard's judgement of the file at `path`, made on the calling thread (which must
// have a large stack: the library reads the meta group): the text of its refusal (empty when
// the library may parse it) and the deepest level the walk found. Throws DicomNesting::Error.
struct DicomJudgement {
    std::string refusal;
    unsigned depth = 0;
};

DicomJudgement judgeDicomFile(const std::string& path);
