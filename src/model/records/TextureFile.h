#pragma once

#include <cstdio>

#include "foundation/String.h"

namespace VELMORA {

// Texture names come from model files, which are often downloaded, so they
// are never trusted to name any file of the system. A name opens only a
// regular file that lies inside the model's folder tree:
//  - the name must be relative: no leading separator, no drive letter;
//  - no part of it may be "..";
//  - after every symbolic link is followed, the file must still lie inside
//    the folder (a link inside the tree to a file outside it is refused);
//  - the file must be a regular file (no directory, device or FIFO).

// The name with the Windows separator '\\' turned into '/'.
StringW TextureNativeName(const StringW& name);

// True when the name is relative and has no ".." part (the lexical rules).
bool IsTextureNameInsideFolder(const StringW& name);

// Opens the named texture of `folder` for binary reading. Null, with one log
// line naming the file, when the name breaks a rule above or the file does
// not exist; the caller treats both as a missing file.
std::FILE* OpenTextureFile(const StringW& folder, const StringW& name);

} // namespace VELMORA
