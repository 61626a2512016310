#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// File-system steps of the FBX save, on UTF-16 paths (opened as UTF-8).

// True when something that is not a directory exists at `path`.
bool FileExistsAt(const StringW& path);

// Which file stands at a path, so that a caller can tell a file it made from
// one that was there before. `exists` is false when no file is there.
struct FileStamp {
    bool exists = false;
    u64 device = 0;
    u64 inode = 0;
    i64 changeSeconds = 0;
    i64 changeNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};
FileStamp FileStampAt(const StringW& path);

// Removes the file at `path`; false when nothing was removed.
bool DeleteFileAt(const StringW& path);

// Moves `source` over `destination`. When the rename fails (another file
// system) the file is copied beside `destination`, renamed over it and the
// source deleted. An existing `destination` is replaced only by a complete
// file: when the move fails it stays as it was. True when the source's file
// is at `destination` afterwards.
bool MoveFileReplacing(const StringW& source, const StringW& destination);

// Copies `source` to `destination`, failing when `destination` exists. The
// copy is written beside `destination` and linked into place only when
// complete, so a short copy never shows under the final name.
bool CopyFileNoReplace(const StringW& source, const StringW& destination);

// Makes the next `count` renames of MoveFileReplacing fail as a move
// across file systems would. For tests of the copy fallback.
void SetMoveRenameFailureForTesting(int count);

} // namespace VELMORA
