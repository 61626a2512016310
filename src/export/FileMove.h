#pragma once

#include "foundation/String.h"

namespace VELMORA {

// File-system steps of the FBX save, on UTF-16 paths (opened as UTF-8).

// True when something that is not a directory exists at `path`.
bool FileExistsAt(const StringW& path);

// Removes the file at `path`; false when nothing was removed.
bool DeleteFileAt(const StringW& path);

// Moves `source` over `destination`. When the rename fails (another file
// system) the file is copied and the source deleted. True when a file
// exists at `destination` afterwards.
bool MoveFileReplacing(const StringW& source, const StringW& destination);

// Copies `source` to `destination`, failing when `destination` exists. The
// copy is written beside `destination` and linked into place only when
// complete, so a short copy never shows under the final name.
bool CopyFileNoReplace(const StringW& source, const StringW& destination);

// Makes the next `count` renames of MoveFileReplacing fail as a move
// across file systems would. For tests of the copy fallback.
void SetMoveRenameFailureForTesting(int count);

} // namespace VELMORA
