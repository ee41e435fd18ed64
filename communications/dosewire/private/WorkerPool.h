#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace Tavri {

// A fixed set of threads that run queued tasks, the most urgent first. Callers wait for their
// own tasks (through futures); a task must never wait for another task of the same pool, or the
// pool could stall with every worker waiting.
class WorkerPool {
public:
    // Every queued task of the decoding lane starts before any of the compression lane: a
    // returned result is read before more requests are compressed. Within a lane the lower turn
    // goes first (a body taken earlier), then the task posted first.
    enum class Lane { DECODING = 0, COMPRESSION = 1 };

    explicit WorkerPool(unsigned workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process's pool for body coding: one worker per usable processor.
    static WorkerPool& shared();
    // Turns for the compression lane, in the order taken: a body that takes its turn first has
    // its blocks compressed first.
    static std::uint64_t takeTurn();

    unsigned size() const;
    // The task must not throw: wrap it (std::packaged_task) to carry failures home.
    void post(std::function<void()> task, Lane lane, std::uint64_t turn);

private:
    void work();

    typedef std::tuple<Lane, std::uint64_t, std::uint64_t> Order;  // lane, turn, posted

    std::mutex mutex;  // guards tasks, posted and stopping
    std::condition_variable wake;
    std::map<Order, std::function<void()>> tasks;
    std::uint64_t posted;
    bool stopping;
    std::vector<std::thread> threads;
};

}  // namespace Tavri
