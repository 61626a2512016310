#pragma once

#include "foundation/String.h"

namespace VELMORA {

class ChunkTableWriter;

// Serialises the writer and writes the image to `path` through a temporary
// file renamed into place. False, logged with the path and the reason, when
// the image cannot be built or written; a file already at `path` then
// stays as it was.
bool WriteSideFile(const StringW& path, const ChunkTableWriter& writer);

// The output path of the run without its extension, followed by `suffix`.
StringW SideFilePath(const StringW& outputPath, const char16_t* suffix);

} // namespace VELMORA
