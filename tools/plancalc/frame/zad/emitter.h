#pragma once

#include <cstdint>
#include <string>

namespace zad {

// The closing text that means "no closing record".
extern const char* const VOID_CLOSING;

// One log call: sends its text on construction and, when it has a closing
// text, that text on destruction.
class emitter {
public:
    emitter(const std::string& name, const std::string& text, const std::string& closing,
            std::uint32_t line, const std::string& file, const std::string& function);
    ~emitter();

    emitter(const emitter&) = delete;
    emitter& operator=(const emitter&) = delete;

private:
    std::string name_;
    std::string closing_;
    std::string file_;
    std::string function_;
};

}  // namespace zad
