#pragma once

#include "foundation/Types.h"

namespace VELMORA {

// Files and folders the run creates for a moment (an output written under a
// temporary name before its rename, a private folder of the save). An
// interrupted or crashed run removes every one still listed
// before it ends, so no partial output is left behind; nothing else is ever
// removed.
//
// A path is listed by its file-system bytes. The list has a fixed number of
// slots so that the signal handler needs no lock and no allocation; a path
// that finds no free slot (or is too long) is simply not listed.

// Lists `path`; returns its slot, or -1 when it could not be listed.
i32 ListTemporaryPath(const char* path);
// Takes a slot off the list (-1 is ignored): the path was renamed into
// place or removed by the run itself.
void UnlistTemporaryPath(i32 slot);

// Keeps the cleanup signals away between creating a path and listing it,
// so that an interruption can neither miss the new path nor, when the
// creation failed, remove a file of the same name that is not ours.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    unsigned char saved_[128];
};

// A listed path for the lifetime of the object.
class TemporaryPathListing {
public:
    TemporaryPathListing() = default;
    explicit TemporaryPathListing(const char* path) : slot_(ListTemporaryPath(path)) {}
    ~TemporaryPathListing() { UnlistTemporaryPath(slot_); }
    TemporaryPathListing(const TemporaryPathListing&) = delete;
    TemporaryPathListing& operator=(const TemporaryPathListing&) = delete;

    void Reset(const char* path = nullptr)
    {
        UnlistTemporaryPath(slot_);
        slot_ = path ? ListTemporaryPath(path) : -1;
    }

private:
    i32 slot_ = -1;
};

// Installs the handlers of SIGINT, SIGTERM and SIGHUP, and of the signals
// of a crash (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL): each removes the
// listed paths (files first, then folders), then ends the process by the
// same signal with its default action.
void InstallTemporaryFileCleanup();

// What the handler does, without ending the process: for tests.
void RemoveListedTemporaryPaths();

} // namespace VELMORA
