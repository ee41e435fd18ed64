/*
 * Runs posted tasks on a fixed set of threads that share one ordered map under one mutex. post()
 * files a task under its lane, turn and a running number and wakes one thread; work() takes the
 * entry with the smallest key and runs it with the mutex released. The destructor raises the stop
 * flag, wakes the threads and joins them, so it returns only once the queue has drained.
 */
#include "dosewire/private/WorkerPool.h"

#include <atomic>
#include <utility>

#include "ProcessorCount/usableProcessorCount.h"

namespace Tavri {

WorkerPool::WorkerPool(unsigned workers) : posted(0), stopping(false) {
    if (workers == 0) {
        workers = 1;
    }
    threads.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i) {
            threads.emplace_back(&WorkerPool::work, this);
        }
    } catch (...) {
        // The threads already running wait on this object: stop them before it goes.
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& t : threads) {
            t.join();
        }
        throw;
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) {
        t.join();
    }
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(usableProcessorCount());
    return pool;
}

std::uint64_t WorkerPool::takeTurn() {
    static std::atomic<std::uint64_t> turns(0);
    return turns++;
}

unsigned WorkerPool::size() const {
    return static_cast<unsigned>(threads.size());
}

void WorkerPool::post(std::function<void()> task, Lane lane, std::uint64_t turn) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The running number keeps the keys distinct, so emplace never drops a task: on a new
        // pool, two posts of one lane with turn 7 get (lane, 7, 0) and (lane, 7, 1).
        tasks.emplace(Order(lane, turn, posted++), std::move(task));
    }
    wake.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this]() { return stopping || !tasks.empty(); });
            // Queued work is finished before stopping: its callers are waiting for it.
            if (tasks.empty()) {
                return;
            }
            task = std::move(tasks.begin()->second);
            tasks.erase(tasks.begin());
        }
        task();
    }
}

}  // namespace Tavri
