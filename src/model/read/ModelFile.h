#pragma once

#include <memory>

#include "foundation/Array.h"
#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class TextureHeads;

// A model file read once, with every other file its import reads: a PMD
// file's companion text, and the first bytes of the sphere maps, read when
// the first import from it asks for them. Every model imported from one
// ModelFile is parsed from the same bytes, so models made for a run match
// whatever happens to the files on disk while it goes on. Nothing changes
// after reading but the texture heads, which are safe to share: one
// ModelFile may be imported on several threads at once.
class ModelFile {
public:
    // Reads the file at `path` whole and, for a ".pmd" path, the companion
    // (the path before its extension plus ".txt") when it opens and reads
    // whole. Null when the model file cannot be read: missing, empty, of
    // 4 GiB or more, or no regular file (logged, as a FIFO would block).
    static std::shared_ptr<const ModelFile> Read(const StringW& path);

    StringW path;
    Array<u8> bytes;
    // Empty when the model is no PMD file or has no readable companion.
    Array<u8> companion;
    std::shared_ptr<TextureHeads> textureHeads;
};

} // namespace VELMORA
