/*
 * Connects a named registry entry to an output stream. Construction checks the stream, registers
 * the channel and announces it; records dispatched to the name then arrive in write, where the
 * glue formats them; destruction reverses the registration. The factory function at the end
 * deduces the glue type and returns the owner whose lifetime is the registration.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "plancalc/frame/zad/channel.h"
#include "plancalc/frame/zad/endl.h"
#include "plancalc/frame/zad/glue.h"
#include "plancalc/frame/zad/message.h"
#include "plancalc/frame/zad/registry.h"

namespace zad {

// Writes each record as one formatted line to a stream that it does not own.
// Registered for its whole lifetime under the name given at construction.
template <class Glue>
class ostream_channel : public channel {
public:
    // The stream check runs while the first member is initialized, so a refused stream throws
    // before anything is registered. Registration comes last because other threads may call write
    // as soon as add returns, when the members it uses must be ready.
    ostream_channel(std::ostream& stream, std::uint32_t line, const std::string& file,
                    const std::string& function, const std::string& name, const Glue& g)
        : glue_(checked(stream, name, file, line, g)),
          stream_(stream),
          file_(file),
          function_(function) {
        position_ = registry::instance().add(name, this);
        registry::instance().enter_channel(position_, line, file_, function_);
    }

    // The leave call needs a valid position, so it precedes the erase. Erasing waits for running
    // dispatches, after which the members can be destroyed.
    ~ostream_channel() override {
        registry::instance().leave_channel(position_, file_, function_);
        registry::instance().erase(position_);
    }

    void write(std::uint32_t, const std::string&, const std::string&,
               const std::string& text) override {
        glue_(stream_, text);
    }
    void enter(std::uint32_t, const std::string&, const std::string&) override {}
    void leave(const std::string&, const std::string&) override {}

private:
    static const Glue& checked(std::ostream& stream, const std::string& name,
                               const std::string& file, std::uint32_t line, const Glue& g) {
        if (!stream.good())
            throw std::invalid_argument(
                "Something is wrong with the stream that got passed to ZAD (id: \"" + name +
                "\", in " + file + ", line " + std::to_string(line) + ")");
        return g;
    }

    Glue glue_;
    // Must outlive this channel, since a record can arrive until the destructor has erased the
    // registration.
    std::ostream& stream_;
    registry::position position_;
    std::string file_;
    std::string function_;
};

using ostream_line_channel = ostream_channel<glue<message, zad::endl>>;

template <class Glue>
std::unique_ptr<ostream_channel<Glue>> make_ostream_channel(const std::string& name,
                                                            std::ostream& stream, const Glue& g,
                                                            std::uint32_t line,
                                                            const std::string& file,
                                                            const std::string& function) {
    return std::make_unique<ostream_channel<Glue>>(stream, line, file, function, name, g);
}

}  // namespace zad
