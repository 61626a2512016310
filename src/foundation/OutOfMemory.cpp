#include "foundation/OutOfMemory.h"

#include <atomic>
#include <cerrno>
#include <new>

#include <unistd.h>

#include "foundation/Log.h"
#include "foundation/TemporaryFiles.h"

namespace VELMORA {
namespace {

std::atomic<bool> gOutOfMemory{false};

void OnNewFailure()
{
    NoteOutOfMemory();
    throw std::bad_alloc();
}

} // namespace

void NoteOutOfMemory()
{
    gOutOfMemory.store(true, std::memory_order_relaxed);
}

bool OutOfMemoryNoted()
{
    return gOutOfMemory.load(std::memory_order_relaxed);
}

void ClearOutOfMemoryNote()
{
    gOutOfMemory.store(false, std::memory_order_relaxed);
}

void NoteIfOutOfMemory(int error)
{
    if (error == ENOMEM)
        NoteOutOfMemory();
}

void InstallOutOfMemoryHandler()
{
    std::set_new_handler(OnNewFailure);
}

void StopOutOfMemory()
{
    NoteOutOfMemory();
    RemoveListedTemporaryPaths();
    // Lines this thread holds back for its group are lost with the process;
    // this one is written at once. A plain format allocates nothing.
    HoldLogLines(nullptr);
    LogPrintf(kLogConsole, "%s", kOutOfMemoryLine);
    _exit(1);
}

} // namespace VELMORA
