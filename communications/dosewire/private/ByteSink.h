/*
 * Lets stream-writing code fill a std::string: no put area is set, so bulk writes reach xsputn(),
 * single characters reach overflow(), and nothing waits for a flush.
 */
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace Tavri {

// Appends everything written to a string owned by the caller.
class ByteSink : public std::streambuf {
public:
    explicit ByteSink(std::string& target) : target(target) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize n) override {
        target.append(data, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            target.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }

private:
    // The string must outlive the sink.
    std::string& target;
};

}  // namespace Tavri
