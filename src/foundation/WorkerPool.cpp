#include "foundation/WorkerPool.h"

#include "foundation/OutOfMemory.h"
#include "foundation/Processors.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace VELMORA {

namespace {

void AddReference(WorkerPoolJob* job) {
    ++job->references;
}

void DropReference(WorkerPoolJob* job) {
    if (--job->references == 0) {
        delete job;
    }
}

// One thread per processor the process may run on.
u32 SystemThreadCount() {
    const u32 available = AvailableProcessorCount();
    return available == 0 ? 4 : available;
}

// Items per chunk: the threads' share, rounded up. Computed in 64 bits so
// that counts near the u32 limit do not wrap.
u64 ChunkSize(u32 count, u32 threadCount) {
    return (u64{count} + threadCount - 1) / threadCount;
}

// The chunks a job of at least one item is cut into: no empty chunk, so a job
// of fewer items than threads neither wakes nor waits for a worker with
// nothing to do.
u32 ChunkCount(u32 count, u32 threadCount) {
    const u64 size = ChunkSize(count, threadCount);
    return static_cast<u32>((u64{count} + size - 1) / size);
}

// Calls the job's function. Memory that runs out inside it is noted for the
// run and the items count as done: an exception must not leave a worker (it
// would end the process) nor the caller's thread (the job's own counters
// would stay set for ever).
void CallFunction(const WorkerPoolFunction& function, u32 first, u32 count) {
    try {
        function(first, count);
    } catch (const std::bad_alloc&) {
        NoteOutOfMemory();
    } catch (const std::length_error&) {
        NoteOutOfMemory();
    }
}

// Chunk k, one of ChunkCount(count, threadCount): never empty.
void RunChunk(const WorkerPoolFunction& function, u32 count, u32 threadCount, u32 k) {
    const u64 chunk = ChunkSize(count, threadCount);
    const u64 first = k * chunk;
    CallFunction(function, static_cast<u32>(first), static_cast<u32>(std::min<u64>(chunk, count - first)));
}

} // namespace

void WorkerPoolJobList::PushBack(WorkerPoolJob* job) {
    slots.push_back(job); // first: a slot that could not be made holds no reference
    AddReference(job);
}

void WorkerPoolJobList::Reserve(std::size_t count) {
    slots.reserve(count);
}

void WorkerPoolJobList::EraseAt(std::size_t index) {
    WorkerPoolJob* job = slots[index];
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(index));
    DropReference(job);
}

void WorkerPoolJobList::Release() {
    for (WorkerPoolJob* job : slots) {
        DropReference(job);
    }
    std::vector<WorkerPoolJob*>().swap(slots);
}

WorkerPool::WorkerPool() : WorkerPool(0) {}

WorkerPool::WorkerPool(u32 threadCount)
    : threadCount(threadCount == 0 ? SystemThreadCount() : threadCount) {
    threads.reserve(this->threadCount);
}

WorkerPool::~WorkerPool() {
    bool running;
    {
        std::lock_guard<std::mutex> guard(lock);
        running = !threads.empty();
    }
    if (running) {
        Stop();
    }
    ReleaseJobs(free);
    ReleaseJobs(queue);
    if (current != nullptr) {
        DropReference(current);
        current = nullptr;
    }
    ReleaseJobs(active);
}

WorkerPoolJobHandle WorkerPool::Submit(WorkerPoolFunction function, u32 count) {
    if (count == 0) {
        return {}; // nothing to call and nothing to wait for
    }
    std::unique_lock<std::mutex> guard(lock);
    if (!stopping)
        StartThreads();
    if (stopping || threads.empty()) {
        // Nobody would pick the job up: the workers are on their way out,
        // or none could be started (out of memory or processes). The
        // caller does the job itself.
        guard.unlock();
        CallFunction(function, 0, count);
        return {};
    }

    WorkerPoolJob* job = nullptr;
    try {
        if (!free.Empty()) {
            job = free[free.Size() - 1];
            AddReference(job);
            free.EraseAt(free.Size() - 1);
        } else {
            // Every job is in one list at a time: with room for all of them
            // in the lists the workers move jobs to, a worker never
            // allocates, and never fails, while it hands out or completes one.
            active.Reserve(jobsMade + 1);
            free.Reserve(jobsMade + 1);
            job = new WorkerPoolJob;
            AddReference(job);
            ++jobsMade;
        }
        queue.PushBack(job);
    } catch (const std::bad_alloc&) {
        // No room for the job's record or its queue slot: the caller does
        // the job, as when no worker could be started, rather than leaving
        // it waiting for a job that never runs.
        if (job) {
            DropReference(job);
        }
        guard.unlock();
        CallFunction(function, 0, count);
        return {};
    }
    job->function = std::move(function);
    job->count = count;
    job->chunks = ChunkCount(count, threadCount);
    job->id = nextJobId++;
    const WorkerPoolJobHandle handle{job, job->generation, job->id};
    const u32 wake = std::min<u32>(job->chunks, static_cast<u32>(threads.size()));
    const bool wakeAll = wake == threads.size(); // read under the lock: Stop swaps the array
    DropReference(job);

    // A worker that is busy now looks for chunks again before it sleeps, so
    // one wake per chunk is enough; waking the others would only have them
    // find nothing and sleep again, at a system call each.
    guard.unlock();
    if (wakeAll) {
        workCondition.notify_all();
    } else {
        for (u32 i = 0; i < wake; ++i) {
            workCondition.notify_one();
        }
    }
    return handle;
}

void WorkerPool::WaitAll() {
    std::unique_lock<std::mutex> guard(lock);
    doneCondition.wait(guard, [this] {
        return current == nullptr && queue.Empty() && active.Empty();
    });
}

void WorkerPool::Stop() {
    std::vector<std::thread> joining;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping) {
            return;
        }
        stopping = 1;
        // Submit starts no thread while stopping is set, so the array is ours.
        joining.swap(threads);
    }
    workCondition.notify_all();
    for (std::thread& thread : joining) {
        thread.join();
    }
    joining.clear();

    std::lock_guard<std::mutex> guard(lock);
    stopping = 0;
}

// Caller holds the lock.
void WorkerPool::StartThreads() {
    if (!threads.empty()) {
        return;
    }
    threads.reserve(threadCount);
    for (u32 i = 0; i < threadCount; ++i) {
        // A thread that cannot start is not fatal: the started ones take
        // every chunk in turn, and with none the caller runs the job.
        try {
            threads.emplace_back(&WorkerPool::WorkerLoop, this, i);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

void WorkerPool::WorkerLoop(u32 index) {
    static_cast<void>(index);
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        workCondition.wait(guard, [this] {
            return current != nullptr || !queue.Empty() || stopping;
        });
        if (current == nullptr && !queue.Empty()) {
            current = queue[0];
            AddReference(current);
            queue.EraseAt(0);
        }
        if (current == nullptr) {
            // Stopping and nothing left to hand out. Chunks still running on
            // other threads finish there.
            return;
        }

        WorkerPoolJob* job = current;
        AddReference(job);
        const u32 k = job->nextChunk++;
        if (job->nextChunk == job->chunks) {
            active.PushBack(job);
            DropReference(current);
            current = nullptr;
        }
        const u32 count = job->count;

        // The function stays untouched until every chunk, this one included,
        // has finished, so it is read without the lock.
        guard.unlock();
        RunChunk(job->function, count, threadCount, k);
        guard.lock();

        const bool complete = ++job->finished == job->chunks;
        if (complete) {
            CompleteJob(job);
        }
        DropReference(job);
        if (complete) {
            guard.unlock();
            doneCondition.notify_all();
            guard.lock();
        }
    }
}

// Caller holds the lock and a reference to job.
void WorkerPool::CompleteJob(WorkerPoolJob* job) {
    job->function = nullptr;
    ++job->generation;
    job->count = 0;
    job->chunks = 0;
    job->nextChunk = 0;
    job->finished = 0;
    for (std::size_t i = 0; i < active.Size(); ++i) {
        if (active[i] == job) {
            free.PushBack(job);
            active.EraseAt(i);
            break;
        }
    }
}

void WorkerPool::ReleaseJobs(WorkerPoolJobList& list) {
    list.Release();
}

// Function-local so that no other static initialiser can reach the pool
// before it is built; the constructor starts no thread and only asks for the
// processor count, so building it on first use is indistinguishable from
// building it before main. It is destroyed at exit, which stops any threads a
// run left behind.
WorkerPool& GetWorkerPool() {
    static WorkerPool pool;
    return pool;
}

} // namespace VELMORA
