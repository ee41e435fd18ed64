/*
 * Delivers log calls to the channels registered under a name, using two locks. Dispatch takes the
 * map lock shared and then the write mutex, in that order throughout, while add and erase take the
 * map lock alone.
 */
#include "plancalc/frame/zad/registry.h"

#include <boost/thread/locks.hpp>

namespace zad {

registry& registry::instance() {
    // Never destroyed: channels may still unregister during static teardown.
    static registry* const the_registry = new registry;
    return *the_registry;
}

// Names may repeat: the multimap puts an equal key after the existing ones, which gives delivery
// in registration order.
registry::position registry::add(const std::string& name, channel* c) {
    boost::unique_lock<boost::shared_mutex> lock(map_mutex_);
    return channels_.insert(map_type::value_type(name, c));
}

// Must not be called from within a channel's callback, where this thread already holds the map
// lock shared and would wait for itself.
void registry::erase(position p) {
    boost::unique_lock<boost::shared_mutex> lock(map_mutex_);
    channels_.erase(p);
}

template <class Call>
void registry::dispatch(const std::string& name, Call call) {
    boost::shared_lock<boost::shared_mutex> shared(map_mutex_);
    const auto range = channels_.equal_range(name);
    // A name without channels returns before the write mutex, so unheard records don't queue
    // behind slow writers.
    if (range.first == range.second)
        return;
    boost::lock_guard<boost::mutex> writing(write_mutex_);
    for (auto it = range.first; it != range.second; ++it)
        call(*it->second);
}

void registry::write(const std::string& name, std::uint32_t line, const std::string& file,
                     const std::string& function, const std::string& text) {
    dispatch(name, [&](channel& c) { c.write(line, file, function, text); });
}

void registry::enter(const std::string& name, std::uint32_t line, const std::string& file,
                     const std::string& function) {
    dispatch(name, [&](channel& c) { c.enter(line, file, function); });
}

void registry::leave(const std::string& name, const std::string& file,
                     const std::string& function) {
    dispatch(name, [&](channel& c) { c.leave(file, function); });
}

// Reaches just the channel at this position, not others that share its name.
void registry::enter_channel(position p, std::uint32_t line, const std::string& file,
                             const std::string& function) {
    boost::shared_lock<boost::shared_mutex> shared(map_mutex_);
    boost::lock_guard<boost::mutex> writing(write_mutex_);
    p->second->enter(line, file, function);
}

void registry::leave_channel(position p, const std::string& file, const std::string& function) {
    boost::shared_lock<boost::shared_mutex> shared(map_mutex_);
    boost::lock_guard<boost::mutex> writing(write_mutex_);
    p->second->leave(file, function);
}

}  // namespace zad
