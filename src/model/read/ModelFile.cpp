#include "model/read/ModelFile.h"

#include <cerrno>
#include <cstdio>

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "model/records/TextureHeads.h"

namespace VELMORA {
namespace {

// The whole of a regular file, or empty.
Array<u8> ReadRegularFile(const StringW& path, bool logIrregular)
{
    ByteStream stream;
    // A FIFO or device named as the model would block the run for ever.
    std::FILE* file = OpenRegularFile(path);
    if (!file) {
        if (logIrregular && errno == EINVAL)
            LogPrintfW(kLogConsole, u"MMDImporter: Not a regular file. %s", path.CStr());
        return Array<u8>();
    }
    const bool read = ReadWholeFile(file, stream);
    std::fclose(file);
    if (!read)
        return Array<u8>();
    return std::move(stream.bytes);
}

} // namespace

std::shared_ptr<const ModelFile> ModelFile::Read(const StringW& path)
{
    auto file = std::make_shared<ModelFile>();
    file->bytes = ReadRegularFile(path, true);
    if (file->bytes.Count() == 0)
        return nullptr;
    file->path = path;
    if (IsEqual(ToLowerASCII(GetFileExtension(path)), u".pmd")) {
        StringW companion = RemoveExtension(path);
        companion.Append(u".txt");
        file->companion = ReadRegularFile(companion, false);
    }
    file->textureHeads = std::make_shared<TextureHeads>();
    return file;
}

} // namespace VELMORA
