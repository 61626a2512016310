/*
 * Measures and converts fixed-size Shift-JIS fields. Name and comment fields go through
 * GetSjisFieldLength, which steps by whole characters so that one cut off at the end is left out.
 * ConvertSjisUntilZero looks just for the first 0 byte and passes such a half on.
 */
#include "model/records/SjisFields.h"

#include <cstring>

#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {

bool IsSingleByte(u8 b) { return b < 0x80 || (b >= 0xA1 && b <= 0xDF); }
bool IsLeadByte(u8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
bool IsTrailByte(u8 b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

StringW ConvertMeasured(const u8* field, u32 size)
{
    return ConvertSjis(reinterpret_cast<const char*>(field), GetSjisFieldLength(field, size));
}

} // namespace

u32 GetSjisFieldLength(const u8* field, u32 size)
{
    if (!field)
        return 0;
    u32 i = 0;
    while (i < size && field[i] != 0) {
        const u8 b = field[i];
        if (IsSingleByte(b)) {
            ++i;
        } else if (IsLeadByte(b) && i + 1 < size && IsTrailByte(field[i + 1])) {
            // The pair test required i + 1 < size, so i cannot pass size.
            i += 2;
        } else if (i + 1 == size) {
            // Possibly the first half of a character the field cut off.
            break;
        } else {
            // A stray byte before the last position is counted: 0x83 followed by 0 gives length 1,
            // while 0x83 as the last of 20 bytes gives 19.
            ++i;
        }
    }
    return i;
}

u32 GetSjisNameLength(const u8* field) { return GetSjisFieldLength(field, kSjisNameSize); }
u32 GetSjisCommentLength(const u8* field) { return GetSjisFieldLength(field, kSjisCommentSize); }

StringW ConvertSjisName(const u8* field) { return ConvertMeasured(field, kSjisNameSize); }
StringW ConvertSjisComment(const u8* field) { return ConvertMeasured(field, kSjisCommentSize); }

StringW ConvertSjisUntilZero(const u8* field, u32 size)
{
    if (!field)
        return StringW();
    // A 0 byte is never the second half of a character, since trail bytes start at 0x40.
    const void* zero = std::memchr(field, 0, size);
    const u32 n = zero ? static_cast<u32>(static_cast<const u8*>(zero) - field) : size;
    return ConvertSjis(reinterpret_cast<const char*>(field), n);
}

} // namespace VELMORA
