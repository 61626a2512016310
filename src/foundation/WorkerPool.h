#pragma once

#include "foundation/Types.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace VELMORA {

// Called once per non-empty chunk with the chunk's first item and item count.
using WorkerPoolFunction = std::function<void(u32 first, u32 count)>;

// One submitted parallel-for. Records are recycled through the pool's free
// list, so a pointer may come back for a later job: generation tells them apart.
struct WorkerPoolJob {
    u32 references = 0; // lists and local holders pointing here; 0 destroys the job
    WorkerPoolFunction function;
    u32 count = 0;
    u32 chunks = 0; // never more than the items, nor than the threads
    u32 nextChunk = 0;
    u32 finished = 0;
    u32 generation = 0; // increased each time the job finishes
    u32 id = 0;
};

// What Submit hands back; all null/0 when the job ran on the caller's thread
// or had no items.
struct WorkerPoolJobHandle {
    WorkerPoolJob* job = nullptr;
    u32 generation = 0;
    u32 id = 0;
};

// Job pointers where every slot owns one reference.
class WorkerPoolJobList {
public:
    void PushBack(WorkerPoolJob* job);
    // Room for `count` slots, so that pushing up to that many allocates nothing.
    void Reserve(std::size_t count);
    // Moves the later slots down and drops the removed job's reference.
    void EraseAt(std::size_t index);
    // Drops every slot's reference and frees the storage.
    void Release();

    WorkerPoolJob* operator[](std::size_t index) const { return slots[index]; }
    std::size_t Size() const { return slots.size(); }
    bool Empty() const { return slots.empty(); }

private:
    std::vector<WorkerPoolJob*> slots;
};

// Parallel-for pool: each job is cut into chunks of consecutive items, as
// many as there are threads but never more than there are items, handed out
// in order to whichever worker asks first; Submit wakes only as many workers
// as the job has chunks. Threads start on the first Submit and live until Stop.
class WorkerPool {
public:
    // One thread per processor the process may run on (its affinity mask,
    // AvailableProcessorCount); 4 when the system reports none.
    WorkerPool();
    // threadCount 0 asks the system, as the default constructor does.
    explicit WorkerPool(u32 threadCount);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues function over [0, count). While Stop runs, calls function(0, count)
    // on the caller's thread instead and returns an empty handle; with no
    // items, calls nothing and returns an empty handle. A chunk that runs out
    // of memory (std::bad_alloc) ends there and counts as done; the run
    // learns of it through the out-of-memory note.
    WorkerPoolJobHandle Submit(WorkerPoolFunction function, u32 count);
    // Sleeps until no job is current, queued or active. Never runs chunks.
    void WaitAll();
    // Lets the workers finish every submitted job, then joins them. The pool
    // can be used again afterwards. Must not be called from a pool thread.
    void Stop();

    u32 GetThreadCount() const { return threadCount; }

private:
    void StartThreads();
    void WorkerLoop(u32 index);
    void CompleteJob(WorkerPoolJob* job);
    static void ReleaseJobs(WorkerPoolJobList& list);

    std::mutex lock; // guards every field below and every job's counters and references
    std::condition_variable workCondition;
    std::condition_variable doneCondition;
    std::vector<std::thread> threads;
    const u32 threadCount; // fixed at construction, so read without the lock
    u8 stopping = 0;
    u32 nextJobId = 0;
    u32 jobsMade = 0; // job records made, each in exactly one list or current
    WorkerPoolJobList active; // every chunk handed out, some still running
    WorkerPoolJob* current = nullptr; // chunks being handed out
    WorkerPoolJobList queue; // first in, first out
    WorkerPoolJobList free; // last in, first out
};

// The process-wide pool.
WorkerPool& GetWorkerPool();

} // namespace VELMORA
