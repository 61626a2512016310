/*
 * Fills a model from bytes already in memory: it empties the model, sets up everything the parsers
 * may need, then picks the parser by file extension. Settings, paths, physics world, root bone and
 * texture store are all in place before any record is parsed. The helpers below reverse triangle
 * winding and compare name endings.
 */
#include "model/read/MMDImporter.h"

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"
#include "model/read/ModelFile.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/TextureStore.h"

namespace VELMORA {

bool MMDImporter::Import(MMDModel& model, const XMLConfig& config, const ModelFile& file, u8 physicsEnabled,
                         std::shared_ptr<PhysicsWorld> world)
{
    model.Clear();
    ByteStream stream;
    stream.bytes = file.bytes;
    // The parser works on its own copy in the stream; an empty file or a copy of a different
    // length is refused before any setting is applied.
    if (stream.bytes.Count() == 0 || stream.bytes.Count() != file.bytes.Count())
        return false;
    const StringW& path = file.path;

    const GlobalSettings& settings = config.globalSettings;
    model.SetSettings(settings);
    model.physicsSettings = config.bulletPhysics;
    model.SetFilePath(path);
    model.SetFolderPath(GetDirectory(path));
    model.ikEnabled = settings.enableIK != 0 ? 1 : 0;
    model.ikLoopMinIterations = settings.ikLoopMinIterations;
    model.physicsEnabled = physicsEnabled;
    model.SetPhysicsWorld(std::move(world));
    model.SetRootBone(std::make_shared<MMDBone>(&model));
    auto store = std::make_shared<TextureStore>();
    // Models imported from the same file share these heads.
    store->heads = file.textureHeads;
    model.SetTextureStore(std::move(store));

    const StringW extension = ToLowerASCII(GetFileExtension(path));
    if (EndsWith(extension, u".pmd")) {
        if (!ParsePMD(model, config, stream))
            return false;
        // Names are applied after the materials exist, and a missing or unusable companion does
        // not make the import fail.
        if (file.companion.Count() > 0) {
            ByteStream names;
            names.bytes = file.companion;
            if (names.bytes.Count() == file.companion.Count())
                ParseMaterialNames(model, names);
        }
        return true;
    }
    if (EndsWith(extension, u".pmx"))
        return ParsePMX(model, config, stream);
    LogPrintfW(kLogConsole, u"Unknown extension. %s", path.CStr());
    return false;
}

void FlipTriangleWinding(Array<u32>& indices)
{
    // The 64-bit counter keeps k + 2 from wrapping near the top of the 32-bit range. Indices 0, 1,
    // 2 become 1, 0, 2; one or two leftover indices stay untouched.
    for (u64 k = 0; k + 2 < indices.Count(); k += 3) {
        const u32 first = indices[static_cast<u32>(k)];
        indices[static_cast<u32>(k)] = indices[static_cast<u32>(k + 1)];
        indices[static_cast<u32>(k + 1)] = first;
    }
}

bool EndsWith(const StringW& str, const char16_t* literal)
{
    if (!literal)
        return true;
    u32 n = 0;
    while (literal[n] != 0)
        ++n;
    // Must come before the subtraction, which would wrap for a string shorter than the literal.
    if (n > str.Length())
        return false;
    const u32 start = str.Length() - n;
    for (u32 i = 0; i < n; ++i)
        if (str[start + i] != literal[i])
            return false;
    return true;
}

} // namespace VELMORA
