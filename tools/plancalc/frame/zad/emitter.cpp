/*
 * Turns the lifetime of one emitter into registry calls: enter and write on construction, then an
 * optional closing write and leave on destruction. The strings are copied into members because the
 * destructor needs them again after the constructor's arguments may be gone.
 */
#include "plancalc/frame/zad/emitter.h"

#include <exception>

#include "plancalc/frame/zad/registry.h"

namespace zad {

const char* const VOID_CLOSING = "__ZAD_VOID__";

emitter::emitter(const std::string& name, const std::string& text, const std::string& closing,
                 std::uint32_t line, const std::string& file, const std::string& function)
    : name_(name), closing_(closing), file_(file), function_(function) {
    registry::instance().enter(name_, line, file_, function_);
    registry::instance().write(name_, line, file_, function_, text);
}

emitter::~emitter() {
    // A destructor must not throw: a failing channel here loses the record.
    try {
        // Compares contents, not addresses, so a caller's equal string also suppresses the closing
        // record.
        if (closing_ != VOID_CLOSING) {
            const std::uint32_t no_line = static_cast<std::uint32_t>(-1);
            // Positive while this thread is unwinding; the marker then precedes the closing text
            // as a separate record.
            if (std::uncaught_exceptions() > 0)
                registry::instance().write(name_, no_line, file_, function_,
                                           "[Detected active exception]");
            registry::instance().write(name_, no_line, file_, function_, closing_);
        }
        registry::instance().leave(name_, file_, function_);
    } catch (...) {
    }
}

}  // namespace zad
