#include "export/SideFile.h"

#include "export/ChunkTableWriter.h"
#include "foundation/ByteStream.h"
#include "foundation/Path.h"
#include "foundation/ReplacingFile.h"

namespace VELMORA {

bool WriteSideFile(const StringW& path, const ChunkTableWriter& writer)
{
    ByteStream image;
    if (!writer.Serialize(image, path))
        return false;
    return WriteFileReplacing(path, image.bytes.Data(), image.bytes.Count());
}

StringW SideFilePath(const StringW& outputPath, const char16_t* suffix)
{
    StringW path = RemoveExtension(outputPath);
    path.Append(suffix);
    return path;
}

} // namespace VELMORA
