#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Tavri {

// A fixed set of threads that run queued tasks in the order they were queued. Callers wait
// for their own tasks (through futures); a task must never wait for another task of the
// same pool, or the pool could stall with every worker waiting.
class WorkerPool {
public:
    explicit WorkerPool(unsigned workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process's pool for body compression: one worker per usable processor.
    static WorkerPool& shared();

    unsigned size() const;
    // The task must not throw: wrap it (std::packaged_task) to carry failures home.
    void post(std::function<void()> task);

private:
    void work();

    std::mutex mutex;  // guards tasks and stopping
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping;
    std::vector<std::thread> threads;
};

}  // namespace Tavri
