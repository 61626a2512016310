#include "foundation/TemporaryFiles.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace VELMORA {
namespace {

constexpr i32 kSlots = 32;
constexpr u32 kPathBytes = 4096;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot goes free -> claimed (being written) -> listed -> free.
enum SlotState : int { kFree, kClaimed, kListed };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};

Slot gSlots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");
static_assert(sizeof(sigset_t) <= 128, "CleanupSignalsBlocked keeps a sigset_t");

void Handle(int signal)
{
    RemoveListedTemporaryPaths();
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
        if (!gSlots[i].state.compare_exchange_strong(expected, kClaimed))
            continue;
        std::memcpy(gSlots[i].path, path, length + 1);
        gSlots[i].state.store(kListed, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnlistTemporaryPath(i32 slot)
{
    if (slot >= 0 && slot < kSlots)
        gSlots[slot].state.store(kFree, std::memory_order_release);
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
    for (Slot& slot : gSlots)
        if (slot.state.load(std::memory_order_acquire) == kListed)
            ::unlink(slot.path);
    for (Slot& slot : gSlots)
        if (slot.state.load(std::memory_order_acquire) == kListed)
            ::rmdir(slot.path);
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
}

} // namespace VELMORA
