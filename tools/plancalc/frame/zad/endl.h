#pragma once

#include <ostream>

namespace zad {

// Marks the line end written after each record: a newline and a flush.
struct endl {
    void operator()(std::ostream& stream) const { stream << std::endl; }
};

}  // namespace zad
