#pragma once

#include <boost/core/noncopyable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "plancalc/frame/zad/channel.h"

namespace zad {

// Process-wide map from channel names to channels. Dispatch holds the map
// lock shared and then the write mutex, so records of concurrent threads
// never interleave; adding or removing a channel holds the map lock
// exclusively and therefore waits until no dispatch uses the channel.
class registry : private boost::noncopyable {
public:
    using map_type = std::multimap<std::string, channel*>;
    using position = map_type::iterator;

    static registry& instance();

    position add(const std::string& name, channel* c);
    void erase(position p);

    void write(const std::string& name, std::uint32_t line, const std::string& file,
               const std::string& function, const std::string& text);
    void enter(const std::string& name, std::uint32_t line, const std::string& file,
               const std::string& function);
    void leave(const std::string& name, const std::string& file, const std::string& function);

    void enter_channel(position p, std::uint32_t line, const std::string& file,
                       const std::string& function);
    void leave_channel(position p, const std::string& file, const std::string& function);

private:
    registry() = default;

    template <class Call>
    void dispatch(const std::string& name, Call call);

    map_type channels_;
    boost::shared_mutex map_mutex_;
    boost::mutex write_mutex_;
};

}  // namespace zad
