/*
 * Reads PMX display frame records and keeps their item lists free of indices that name no bone or
 * morph. ParsePMX fills a reset frame from the stream and ends in ValidateItems, which compacts
 * the list in place. Both work through the owner, which supplies the text encoding, the index
 * sizes and the bone and morph counts. So the owner has to be set first, as MakeSharedDisplayFrame
 * does, and its bones and morphs have to be loaded before a frame is checked.
 */
#include "model/records/MMDDisplayFrame.h"

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

// Global bytes of the PMX header.
constexpr u32 kEncoding = 0;
// Positions within pmxGlobals, not sizes: the byte found there gives the size.
constexpr u32 kBoneIndexSize = 5;
constexpr u32 kMorphIndexSize = 6;

// A type byte and at least one index byte.
constexpr u64 kMinItemSize = 2;

bool IsValidIndexSize(u32 size) { return size == 1 || size == 2 || size == 4; }

} // namespace

void MMDDisplayFrame::Reset()
{
    index = -1;
    nameJp = StringW();
    nameEn = StringW();
    isSpecial = 0;
    itemList.Release();
}

bool MMDDisplayFrame::ParsePMX(i32 frameIndex, ByteStream& stream)
{
    Reset();
    index = frameIndex;
    if (!owner)
        return false;
    const u32 encoding = owner->pmxGlobals[kEncoding];
    nameJp = stream.ReadText(encoding);
    nameEn = stream.ReadText(encoding);
    u8 special = 0;
    stream.ReadU8(special);
    isSpecial = special != 0 ? 1 : 0;
    u32 count = 0;
    if (!stream.ReadU32(count))
        return false;

    // Tested before the list is allocated, so a damaged count cannot ask for memory the file could
    // never fill. The product is taken in 64 bits: 0x80000000 items times 2 would wrap to 0 in 32.
    if (u64(count) * kMinItemSize > stream.Remaining()) {
        LogPrintfW(kLogConsole, u"Error: DisplayFrame [%d:%s] has %u items, more than the file holds.", index,
                   nameJp.CStr(), count);
        stream.failed = 1;
        return false;
    }
    if (count > 0 && !itemList.Resize(count)) {
        LogPrintfW(kLogConsole, u"Error: DisplayFrame [%d:%s] is too large.", index, nameJp.CStr());
        return false;
    }

    for (u32 j = 0; j < count; ++j) {
        u8 type = 0;
        stream.ReadU8(type);
        if (type != kBoneItem && type != kMorphItem)
            return false;
        const u32 size = owner->pmxGlobals[type == kBoneItem ? kBoneIndexSize : kMorphIndexSize];
        if (!IsValidIndexSize(size)) {
            LogPrintfW(kLogConsole, u"Error: DisplayFrame [%d:%s] has invalid index size %d.", index,
                       nameJp.CStr(), static_cast<i32>(size));
            return false;
        }
        itemList[j].type = type;
        itemList[j].index = stream.ReadIndex(size);
    }

    LogPrintfW(kLogConsole, u"   %d:%s", index, nameJp.CStr());
    // The loop does not test the stream after each item, so a record cut short is caught here,
    // before its items are validated.
    if (stream.failed)
        return false;
    ValidateItems();
    return true;
}

void MMDDisplayFrame::ValidateItems()
{
    if (!owner)
        return;
    const u32 boneCount = owner->bones.Count();
    const u32 morphCount = owner->morphs.Count();
    const u32 count = itemList.Count();
    u32 kept = 0;
    for (u32 j = 0; j < count; ++j) {
        const DisplayFrameItem item = itemList[j];
        const u32 limit = item.type == kBoneItem ? boneCount : item.type == kMorphItem ? morphCount : 0;
        // With 5 bones, a bone item keeps index 4 or -1 and loses 5 or -2. The sign is tested
        // before the cast, which would turn a negative index into a huge one.
        if (item.index != -1 && (item.index < 0 || static_cast<u32>(item.index) >= limit))
            continue;
        // kept never runs ahead of j, so this overwrites only items already examined, and the
        // survivors keep their order.
        itemList[kept++] = item;
    }
    if (kept == count)
        return;
    itemList.Resize(kept);
    LogPrintfW(kLogConsole,
               u"Warning: DisplayFrame [%d:%s] has %u items naming no bone or morph; they are dropped.", index,
               nameJp.CStr(), count - kept);
}

std::shared_ptr<MMDDisplayFrame> MakeSharedDisplayFrame(MMDModel* owner)
{
    std::shared_ptr<MMDDisplayFrame> frame = std::make_shared<MMDDisplayFrame>();
    frame->owner = owner;
    return frame;
}

void ValidateDisplayFrameReferences(MMDModel& model)
{
    for (const std::shared_ptr<MMDDisplayFrame>& frame : model.displayFrames) {
        if (frame)
            frame->ValidateItems();
    }
}

} // namespace VELMORA
