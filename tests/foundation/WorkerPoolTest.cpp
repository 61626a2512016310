#include "foundation/WorkerPool.h"
#include "foundation/OutOfMemory.h"
#include "foundation/Processors.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VELMORA {
namespace {

using Chunk = std::pair<u32, u32>; // (first, count)

// Thread-safe record of every call a job makes.
// The threads of this process, as the system lists them: a pool's workers
// show here from the moment they start until they have ended.
u32 ThreadsOfProcess() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    u32 count = 0;
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

class CallLog {
public:
    WorkerPoolFunction Recorder(u32 tag = 0) {
        return [this, tag](u32 first, u32 count) {
            std::lock_guard<std::mutex> guard(mutex);
            calls.push_back({tag, first, count, std::this_thread::get_id()});
        };
    }

    std::vector<Chunk> SortedChunks() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Chunk> chunks;
        for (const Call& call : calls) {
            chunks.emplace_back(call.first, call.count);
        }
        std::sort(chunks.begin(), chunks.end());
        return chunks;
    }

    std::vector<u32> Tags() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<u32> tags;
        for (const Call& call : calls) {
            tags.push_back(call.tag);
        }
        return tags;
    }

    bool AnyOnThread(std::thread::id thread) {
        std::lock_guard<std::mutex> guard(mutex);
        return std::any_of(calls.begin(), calls.end(),
                           [&](const Call& call) { return call.thread == thread; });
    }

    bool AllOnThread(std::thread::id thread) {
        std::lock_guard<std::mutex> guard(mutex);
        return std::all_of(calls.begin(), calls.end(),
                           [&](const Call& call) { return call.thread == thread; });
    }

private:
    struct Call {
        u32 tag;
        u32 first;
        u32 count;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Call> calls;
};

// A one-shot barrier that can be opened more than once without harm.
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            open = true;
        }
        condition.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> guard(mutex);
        condition.wait(guard, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
};

struct ChunkingCase {
    u32 threads;
    u32 count;
    std::vector<Chunk> expected; // one per chunk: no chunk is empty
};

void PrintTo(const ChunkingCase& c, std::ostream* out) {
    *out << c.threads << " threads, " << c.count << " items";
}

class WorkerPoolChunkingTest : public ::testing::TestWithParam<ChunkingCase> {};

TEST_P(WorkerPoolChunkingTest, CutsItemsIntoAtMostOneChunkPerThreadOnPoolThreads) {
    const ChunkingCase& c = GetParam();
    WorkerPool pool(c.threads);
    CallLog log;

    const WorkerPoolJobHandle handle = pool.Submit(log.Recorder(), c.count);
    pool.WaitAll();

    // Read right after WaitAll with no other synchronisation: every chunk
    // must already have run.
    EXPECT_EQ(log.SortedChunks(), c.expected);
    EXPECT_EQ(handle.job == nullptr, c.count == 0);
    EXPECT_FALSE(log.AnyOnThread(std::this_thread::get_id()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerPoolChunkingTest,
    ::testing::Values(
        ChunkingCase{4, 10, {{0, 3}, {3, 3}, {6, 3}, {9, 1}}},
        // A fourth chunk would start at 9, past the items: there is none.
        ChunkingCase{4, 9, {{0, 3}, {3, 3}, {6, 3}}},
        ChunkingCase{4, 5, {{0, 2}, {2, 2}, {4, 1}}},
        // Fewer items than threads: one chunk per item.
        ChunkingCase{4, 2, {{0, 1}, {1, 1}}},
        ChunkingCase{8, 3, {{0, 1}, {1, 1}, {2, 1}}},
        // No items: no call and no job, and WaitAll still returns.
        ChunkingCase{4, 0, {}},
        ChunkingCase{4, 4, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        ChunkingCase{1, 10, {{0, 10}}},
        ChunkingCase{3, 0xFFFFFFFFu, {{0, 0x55555555u}, {0x55555555u, 0x55555555u},
                                      {0xAAAAAAAAu, 0x55555555u}}}),
    [](const ::testing::TestParamInfo<ChunkingCase>& info) {
        return std::to_string(info.param.threads) + "Threads" + std::to_string(info.param.count) +
               "Items";
    });

// The processors of the calling thread's affinity mask, as a fixed set
// holds them (the test machines have fewer than 1,024).
std::vector<int> AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// The distinct threads that run a job of many items, each call held until
// `expected` calls have come in (or a few seconds have passed), so that no
// thread can take a second chunk before every thread has taken one.
u32 ThreadsRunningAJob(WorkerPool& pool, u32 expected, u32& calls) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::thread::id> threads;
    pool.Submit(
        [&](u32, u32) {
            std::unique_lock<std::mutex> guard(mutex);
            threads.push_back(std::this_thread::get_id());
            arrived.notify_all();
            arrived.wait_for(guard, std::chrono::seconds(5), [&] { return threads.size() >= expected; });
        },
        1000);
    pool.WaitAll();
    calls = static_cast<u32>(threads.size());
    std::sort(threads.begin(), threads.end());
    return static_cast<u32>(std::unique(threads.begin(), threads.end()) - threads.begin());
}

TEST(WorkerPoolTest, ThreadCountIsTheAffinityMasksUnlessGiven) {
    const std::vector<int> allowed = AllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(AvailableProcessorCount(), allowed.size());
    EXPECT_EQ(WorkerPool(3).GetThreadCount(), 3u);
    EXPECT_EQ(&GetWorkerPool(), &GetWorkerPool());
    EXPECT_EQ(GetWorkerPool().GetThreadCount(), allowed.size());

    // As under taskset: a pool made under a narrower mask runs one thread per
    // processor of the mask, not of the machine. The mask is set on a thread
    // of the test's own, which then ends.
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, allowed.size()}) {
        if (n > allowed.size())
            continue;
        SCOPED_TRACE(testing::Message() << n << " of " << allowed.size() << " processors");
        bool masked = false;
        u32 threads[2] = {0, 0};
        u32 calls[2] = {0, 0};
        std::thread restricted([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < n; ++i)
                CPU_SET(allowed[i], &set);
            if (sched_setaffinity(0, sizeof(set), &set) != 0)
                return;
            masked = true;
            WorkerPool byDefault;
            WorkerPool byZero(0);
            threads[0] = ThreadsRunningAJob(byDefault, static_cast<u32>(n), calls[0]);
            threads[1] = ThreadsRunningAJob(byZero, static_cast<u32>(n), calls[1]);
        });
        restricted.join();
        ASSERT_TRUE(masked);
        for (int pool = 0; pool < 2; ++pool) {
            EXPECT_EQ(calls[pool], n) << "one chunk per thread of the pool";
            EXPECT_EQ(threads[pool], n);
        }
    }
}

// A chunk that runs out of memory ends there: it counts as done, so nobody
// waits for it for ever, the worker lives on (an exception leaving it would
// end the process), and the run learns of it through the note.
TEST(WorkerPoolTest, AChunkOutOfMemoryCountsAsDoneAndIsNoted) {
    ClearOutOfMemoryNote();
    WorkerPool pool(2);
    std::atomic<u32> ran{0};
    pool.Submit(
        [&](u32 first, u32) {
            ++ran;
            if (first == 0) {
                throw std::bad_alloc();
            }
        },
        2);
    pool.WaitAll();
    EXPECT_EQ(ran.load(), 2u);
    EXPECT_TRUE(OutOfMemoryNoted());

    CallLog log;
    pool.Submit(log.Recorder(), 2);
    pool.WaitAll();
    EXPECT_EQ(log.SortedChunks(), (std::vector<Chunk>{{0, 1}, {1, 1}}));
    ClearOutOfMemoryNote();
}

TEST(WorkerPoolTest, ThreadsStartOnFirstSubmit) {
    const u32 before = ThreadsOfProcess();
    ASSERT_GT(before, 0u);
    WorkerPool pool(3);
    EXPECT_EQ(ThreadsOfProcess(), before);
    pool.WaitAll(); // nothing submitted: returns at once

    pool.Submit([](u32, u32) {}, 5);
    EXPECT_EQ(ThreadsOfProcess(), before + 3);
    pool.WaitAll();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Address space of this process, from /proc; 0 when it cannot be read.
rlim_t AddressSpaceInUse() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    unsigned long kib = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::sscanf(line, "VmSize: %lu kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(file);
    return static_cast<rlim_t>(kib) * 1024;
}

// Runs a job in a pool after taking away the room for new thread stacks
// (stacks cached from finished threads may still start a few); the exit
// code says whether every item ran (0), some did not (1) or the address
// space could not be limited (2).
[[noreturn]] void RunPoolWithoutRoomForThreads() {
    WorkerPool pool(4);
    std::atomic<u32> items{0};
    const rlim_t inUse = AddressSpaceInUse();
    rlimit limit{};
    limit.rlim_cur = inUse + (256u << 10);
    limit.rlim_max = limit.rlim_cur;
    if (inUse == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(2);
    }
    pool.Submit([&items](u32, u32 count) { items += count; }, 1000);
    pool.WaitAll();
    _exit(items == 1000 ? 0 : 1);
}

#endif

// With no room left for a thread stack the pool must still run every job,
// on the caller's thread, instead of ending the program.
TEST(WorkerPoolTest, JobsRunWhenNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own mappings need the address space";
#else
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(RunPoolWithoutRoomForThreads(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(WorkerPoolTest, WaitAllWaitsForChunksStillRunning) {
    // Every chunk handed out and still running: the job is neither current
    // nor queued, only active.
    constexpr u32 kThreads = 4;
    WorkerPool pool(kThreads);
    std::latch entered(kThreads);
    Gate release;
    std::atomic<u32> done{0};

    pool.Submit(
        [&](u32, u32) {
            entered.count_down();
            release.Wait();
            // Give a waiter that ignores running chunks every chance to return.
            for (int i = 0; i < 1000; ++i) {
                std::this_thread::yield();
            }
            ++done;
        },
        kThreads);
    entered.wait();
    release.Open();
    pool.WaitAll();

    EXPECT_EQ(done.load(), kThreads);
}

TEST(WorkerPoolTest, QueuedJobsRunInSubmissionOrderWithConsecutiveIds) {
    // One thread held inside the first job, so the next two are surely queued
    // together when it is let go.
    WorkerPool pool(1);
    CallLog log;
    Gate release;
    std::latch entered(1);

    const WorkerPoolJobHandle blocker = pool.Submit(
        [&](u32, u32) {
            entered.count_down();
            release.Wait();
        },
        1);
    entered.wait();
    const WorkerPoolJobHandle first = pool.Submit(log.Recorder(1), 3);
    const WorkerPoolJobHandle second = pool.Submit(log.Recorder(2), 3);
    release.Open();
    pool.WaitAll();

    EXPECT_EQ(log.Tags(), (std::vector<u32>{1, 2}));
    EXPECT_EQ(first.id, blocker.id + 1);
    EXPECT_EQ(second.id, first.id + 1);
    // Nothing had finished when they were submitted: three distinct records.
    EXPECT_NE(first.job, blocker.job);
    EXPECT_NE(second.job, first.job);
}

TEST(WorkerPoolTest, FinishedJobIsReusedAndReleasesItsFunction) {
    WorkerPool pool(2);
    auto held = std::make_shared<int>(0);

    const WorkerPoolJobHandle first = pool.Submit([held](u32, u32) {}, 4);
    pool.WaitAll();
    EXPECT_EQ(held.use_count(), 1) << "a finished job must not keep its function's captures";

    const WorkerPoolJobHandle second = pool.Submit([](u32, u32) {}, 4);
    pool.WaitAll();
    EXPECT_EQ(second.job, first.job);
    EXPECT_EQ(second.generation, first.generation + 1);
    EXPECT_EQ(second.id, first.id + 1);
}

TEST(WorkerPoolTest, DestructionFinishesPendingJobs) {
    std::atomic<u32> items{0};
    {
        WorkerPool pool(3);
        for (int job = 0; job < 3; ++job) {
            pool.Submit([&](u32, u32 count) { items += count; }, 100);
        }
    }
    EXPECT_EQ(items.load(), 300u);
}

TEST(WorkerPoolTest, StopThenSubmitStartsThreadsAgain) {
    const u32 before = ThreadsOfProcess();
    WorkerPool pool(2);
    pool.Stop(); // never started: nothing to join

    pool.Submit([](u32, u32) {}, 2);
    pool.WaitAll();
    pool.Stop();
    EXPECT_EQ(ThreadsOfProcess(), before);

    CallLog log;
    const WorkerPoolJobHandle handle = pool.Submit(log.Recorder(), 4);
    EXPECT_NE(handle.job, nullptr);
    EXPECT_EQ(ThreadsOfProcess(), before + 2);
    pool.WaitAll();
    EXPECT_EQ(log.SortedChunks(), (std::vector<Chunk>{{0, 2}, {2, 2}}));
    EXPECT_FALSE(log.AnyOnThread(std::this_thread::get_id()));
}

// Holds every worker inside one job, then calls Stop on another thread, so
// that Stop is reliably stuck joining while the test acts.
class WorkerPoolStopTest : public ::testing::Test {
protected:
    static constexpr u32 kThreads = 4;

    void TearDown() override {
        release.Open();
        if (stopper.joinable()) {
            stopper.join();
        }
    }

    void BlockAllWorkers() {
        pool.Submit(
            [this](u32, u32) {
                entered.count_down();
                release.Wait();
            },
            kThreads);
        entered.wait();
    }

    // Returns once Stop has begun: from then on a job runs whole on the
    // thread that submits it. Probes submitted before that wait in the
    // queue and run on a worker while Stop drains it.
    void StopInBackground() {
        stopper = std::thread([this] { pool.Stop(); });
        const std::thread::id self = std::this_thread::get_id();
        while (probesHere.load() == 0) {
            pool.Submit(
                [this, self](u32, u32) {
                    if (std::this_thread::get_id() == self) {
                        ++probesHere;
                    }
                },
                1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void FinishStop() {
        release.Open();
        stopper.join();
    }

    const u32 threadsBefore = ThreadsOfProcess();
    WorkerPool pool{kThreads};
    std::atomic<u32> probesHere{0};
    Gate release;
    std::latch entered{kThreads};
    std::thread stopper;
};

TEST_F(WorkerPoolStopTest, StopFinishesQueuedJobsBeforeReturning) {
    BlockAllWorkers();
    CallLog log;
    pool.Submit(log.Recorder(), 8);

    StopInBackground();
    FinishStop();

    EXPECT_EQ(log.SortedChunks(), (std::vector<Chunk>{{0, 2}, {2, 2}, {4, 2}, {6, 2}}));
    EXPECT_EQ(ThreadsOfProcess(), threadsBefore); // every worker joined
}

TEST_F(WorkerPoolStopTest, SubmitWhileStoppingRunsWholeJobOnCallersThread) {
    BlockAllWorkers();
    StopInBackground();

    CallLog log;
    const WorkerPoolJobHandle handle = pool.Submit(log.Recorder(), 10);

    // Already done when Submit returns, in one call, on this thread.
    EXPECT_EQ(log.SortedChunks(), (std::vector<Chunk>{{0, 10}}));
    EXPECT_TRUE(log.AllOnThread(std::this_thread::get_id()));
    EXPECT_EQ(handle.job, nullptr);
    EXPECT_EQ(handle.generation, 0u);
    EXPECT_EQ(handle.id, 0u);

    FinishStop();
}

// On the caller's thread too: Submit returns as if the job had finished.
TEST_F(WorkerPoolStopTest, AJobOutOfMemoryOnTheCallersThreadIsNoted) {
    ClearOutOfMemoryNote();
    BlockAllWorkers();
    StopInBackground();
    EXPECT_NO_THROW(pool.Submit([](u32, u32) { throw std::bad_alloc(); }, 3));
    EXPECT_TRUE(OutOfMemoryNoted());
    FinishStop();
    ClearOutOfMemoryNote();
}

} // namespace
} // namespace VELMORA
