/*
 * Lays out the morph keys of a parsed motion as a chunk table and hands the filled writer on to be
 * stored as a side file. The header goes first, then one chunk with a record per morph.
 */
#include "motion/WriteAnimBytes.h"

#include "config/XMLConfig.h"
#include "export/ChunkTableWriter.h"
#include "export/SideFile.h"
#include "foundation/TextConvert.h"
#include "motion/VMDMotion.h"

namespace VELMORA {

void FillAnimBytes(ChunkTableWriter& writer, const VMDMotion& motion, const XMLConfig& config)
{
    const GlobalSettings& settings = config.globalSettings;
    // Version 2 needs both flags non-zero; one alone gives 1.
    const i32 version = settings.blendShapesFlag != 0 && settings.animBlendShapesFlag != 0 ? 2 : 1;
    writer.SetMagic("ANM1");
    writer.PushHeaderInt(0);
    writer.PushHeaderInt(version);
    writer.PushHeaderInt(static_cast<i32>(motion.maxFrame));
    writer.SetRecordBases();
    // A motion without morphs yields the header alone, with no MRPH chunk.
    if (motion.morphMotions.Empty())
        return;
    writer.BeginChunk("MRPH");
    for (const VMDMorphMotion& morph : motion.morphMotions) {
        writer.BeginRecord();
        writer.PushInt(0);
        writer.PushUInt(writer.AddString(ToUtf8(morph.name.ToString())));
        writer.PushUInt(morph.keys.Count());
        // Each key adds two list entries, frame then weight, while the count pushed above is in
        // keys: 3 keys make 6 entries.
        for (const VMDMorphKeyFrame& key : morph.keys) {
            writer.PushListInt(static_cast<i32>(key.frame));
            writer.PushListFloat(key.weight);
        }
        writer.EndRecord();
    }
}

StringW AnimBytesPath(const StringW& motionPath)
{
    return SideFilePath(motionPath, u".anim.bytes");
}

bool WriteAnimBytes(const VMDMotion& motion, const XMLConfig& config)
{
    ChunkTableWriter writer;
    FillAnimBytes(writer, motion, config);
    return WriteSideFile(AnimBytesPath(motion.path), writer);
}

} // namespace VELMORA
