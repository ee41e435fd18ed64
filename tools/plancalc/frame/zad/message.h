/*
 * Writes a record text to a stream, breaking it at blanks when it is longer than the width. Texts
 * that fit, or that already contain a newline, go out unchanged.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace zad {

// Line wrapping of record texts. A width of all bits set (built from -1)
// never wraps.
struct message {
    std::uint32_t width;
    std::string indent;

    message(std::int64_t w, std::string ind)
        : width(static_cast<std::uint32_t>(w)), indent(std::move(ind)) {}

    void operator()(std::ostream& stream, const std::string& text) const {
        if (static_cast<std::uint64_t>(width) >= text.size() ||
            text.find('\n') != std::string::npos) {
            stream << text;
            return;
        }
        // Counts the characters on the current line. With width 10, "aaa bbb ccc" reaches 11,
        // because the joining blank is left out of the comparison (7 + 3 is not above 10); "dddd"
        // then wraps.
        std::uint64_t count = 0;
        std::string::size_type pos = 0;
        while (pos < text.size()) {
            const std::string::size_type next = text.find(' ', pos);
            const std::string::size_type end = next == std::string::npos ? text.size() : next;
            // Equal positions mean a leading, trailing or repeated blank, which is dropped.
            if (end > pos) {
                const std::uint64_t length = end - pos;
                if (width < count + length) {
                    if (count != 0) {
                        stream << std::endl << indent;
                        count = indent.size();
                    }
                } else if (count != 0) {
                    stream << ' ';
                    ++count;
                }
                stream.write(text.data() + pos, static_cast<std::streamsize>(length));
                count += length;
            }
            if (next == std::string::npos)
                break;
            pos = next + 1;
        }
    }
};

}  // namespace zad
