/*
 * Turns fixed-size motion name fields into text: the field is measured first and only that many
 * bytes are converted, so a field without a NUL needs no terminator.
 */
#include "motion/VMDName.h"

#include <cstring>

#include "foundation/TextConvert.h"
#include "model/records/SjisFields.h"

namespace VELMORA {

u32 GetSjisMotionNameLength(const u8* field)
{
    return GetSjisFieldLength(field, kVMDMotionNameSize);
}

StringW ConvertSjisMotionName(const u8* field)
{
    const u32 length = GetSjisMotionNameLength(field);
    if (length == 0)
        return StringW();
    return ConvertSjis(reinterpret_cast<const char*>(field), length);
}

u8 NameFillsField(const u8* field, u32 size)
{
    return std::memchr(field, 0, size) == nullptr ? 1 : 0;
}

} // namespace VELMORA
