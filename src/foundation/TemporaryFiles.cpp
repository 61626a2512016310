#include "foundation/TemporaryFiles.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include "foundation/OutOfMemory.h"

namespace VELMORA {
namespace {

// A run lists its outputs until the last of them is in place: one FBX, the
// XML, two side files and a .anim.bytes per motion, plus the save's own
// folders. The states live apart from the paths, so that looking for a slot
// touches only the pages of the states.
constexpr i32 kSlots = 1024;
constexpr u32 kPathBytes = 4096;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A crash removes the files too before the process dies of it.
constexpr int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// A slot goes free -> claimed (being written) -> listed -> free.
enum SlotState : int { kFree, kClaimed, kListed };

std::atomic<int> gStates[kSlots];
char gPaths[kSlots][kPathBytes];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");
static_assert(sizeof(sigset_t) <= 128, "CleanupSignalsBlocked keeps a sigset_t");

void Handle(int signal)
{
    RemoveListedTemporaryPaths();
    // A crash once memory has run out is where a container left in its
    // failure state was used: the run has failed already, and ends as one
    // out of memory does.
    if (signal != SIGINT && signal != SIGTERM && signal != SIGHUP && OutOfMemoryNoted()) {
        const struct iovec line[] = {{const_cast<char*>(kOutOfMemoryLine), sizeof(kOutOfMemoryLine) - 1},
                                     {const_cast<char*>("\n"), 1}};
        if (::writev(STDOUT_FILENO, line, 2) < 0) {
        }
        _exit(1);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

i32 ListTemporaryPath(const char* path)
{
    if (!path)
        return -1;
    const std::size_t length = std::strlen(path);
    if (length == 0 || length >= kPathBytes)
        return -1;
    for (i32 i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!gStates[i].compare_exchange_strong(expected, kClaimed))
            continue;
        std::memcpy(gPaths[i], path, length + 1);
        gStates[i].store(kListed, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnlistTemporaryPath(i32 slot)
{
    if (slot >= 0 && slot < kSlots)
        gStates[slot].store(kFree, std::memory_order_release);
}

CleanupSignalsBlocked::CleanupSignalsBlocked()
{
    sigset_t block;
    sigemptyset(&block);
    for (int s : kCleanupSignals)
        sigaddset(&block, s);
    pthread_sigmask(SIG_BLOCK, &block, reinterpret_cast<sigset_t*>(saved_));
}

CleanupSignalsBlocked::~CleanupSignalsBlocked()
{
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void RemoveListedTemporaryPaths()
{
    // Only async-signal-safe calls: unlink and rmdir. Folders hold only
    // listed files, so removing files first empties them.
    for (i32 i = 0; i < kSlots; ++i)
        if (gStates[i].load(std::memory_order_acquire) == kListed)
            ::unlink(gPaths[i]);
    for (i32 i = 0; i < kSlots; ++i)
        if (gStates[i].load(std::memory_order_acquire) == kListed)
            ::rmdir(gPaths[i]);
}

void InstallTemporaryFileCleanup()
{
    struct sigaction action {};
    action.sa_handler = Handle;
    sigemptyset(&action.sa_mask);
    for (int s : kCleanupSignals)
        sigaddset(&action.sa_mask, s);
    for (int s : kCleanupSignals) {
        // A signal the caller chose to ignore (nohup) stays ignored.
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
    for (int s : kCrashSignals)
        sigaction(s, &action, nullptr);
}

} // namespace VELMORA
