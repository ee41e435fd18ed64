#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dosewire/private/WorkerPool.h"

namespace {

using Tavri::WorkerPool;
using Lane = WorkerPool::Lane;

// One worker held by a first task until the rest is queued, so that the order in which the
// others start is the pool's choice alone.
TEST(WorkerPool, StartsDecodingBeforeCompressionAndEachLaneByTurn) {
    struct Task {
        Lane lane;
        std::uint64_t turn;
        std::string name;
    };
    const std::vector<Task> posted = {
        {Lane::COMPRESSION, 7, "compress later body 1"},
        {Lane::COMPRESSION, 3, "compress body 1"},
        {Lane::DECODING, 9, "decode 1"},
        {Lane::COMPRESSION, 7, "compress later body 2"},
        {Lane::COMPRESSION, 3, "compress body 2"},
        {Lane::DECODING, 9, "decode 2"},
        {Lane::DECODING, 2, "decode earlier"},
    };
    const std::vector<std::string> expected = {
        "decode earlier",        "decode 1",        "decode 2",
        "compress body 1",       "compress body 2", "compress later body 1",
        "compress later body 2",
    };
    WorkerPool pool(1);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::mutex mutex;
    std::vector<std::string> ran;  // guarded by mutex
    std::vector<std::future<void>> done;
    pool.post([opened]() { opened.wait(); }, Lane::DECODING, 0);
    for (const Task& t : posted) {
        auto task = std::make_shared<std::packaged_task<void()>>([&mutex, &ran, t]() {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(t.name);
        });
        done.push_back(task->get_future());
        pool.post([task]() { (*task)(); }, t.lane, t.turn);
    }
    gate.set_value();
    for (auto& d : done) {
        d.get();
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(ran, expected);
}

// The first two processors of the calling thread's mask become its whole mask.
bool narrowToTwoProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) {
        return false;
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    }
    return sched_setaffinity(0, sizeof two, &two) == 0;
}

#if defined(__x86_64__)
#define DOSEWIRE_TEST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define DOSEWIRE_TEST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#endif

#ifdef DOSEWIRE_TEST_AUDIT_ARCH
// From here on sched_getaffinity fails with EPERM in this process, as under a sandbox that
// does not let it read its mask.
bool denyReadingTheMask() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, DOSEWIRE_TEST_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sched_getaffinity, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    cpu_set_t set;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           sched_getaffinity(0, sizeof set, &set) != 0;
}
#endif

// Each case runs in a process of its own, which makes the process's pool under a narrowed mask.
[[noreturn]] void reportSharedPoolUnderTwoProcessors(bool maskUnreadable) {
    if (!narrowToTwoProcessors()) {
        std::fprintf(stderr, "cannot narrow the mask");
        std::_Exit(2);
    }
#ifdef DOSEWIRE_TEST_AUDIT_ARCH
    if (maskUnreadable && !denyReadingTheMask()) {
        std::fprintf(stderr, "cannot deny reading the mask");
        std::_Exit(2);
    }
#endif
    std::fprintf(stderr, "workers %u platform %u", WorkerPool::shared().size(),
                 std::thread::hardware_concurrency());
    std::_Exit(0);
}

class SharedPoolSize : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2 ||
            std::thread::hardware_concurrency() < 3) {
            GTEST_SKIP() << "needs a mask of two processors or more on a machine of three or more";
        }
    }
};

TEST_F(SharedPoolSize, CountsTheProcessorsOfTheAffinityMask) {
    const std::string platform = std::to_string(std::thread::hardware_concurrency());
    EXPECT_EXIT(reportSharedPoolUnderTwoProcessors(false), ::testing::ExitedWithCode(0),
                "^workers 2 platform " + platform + "$");
}

#ifdef DOSEWIRE_TEST_AUDIT_ARCH
TEST_F(SharedPoolSize, CountsWhatThePlatformReportsWhenTheMaskCannotBeRead) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtimes read the mask of every thread they start";
#endif
    const std::string platform = std::to_string(std::thread::hardware_concurrency());
    EXPECT_EXIT(reportSharedPoolUnderTwoProcessors(true), ::testing::ExitedWithCode(0),
                "^workers " + platform + " platform " + platform + "$");
}
#endif

}  // namespace
