#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// Fixed-size Shift-JIS (code page 932) fields of PMD and VMD records.

inline constexpr u32 kSjisNameSize = 20;
inline constexpr u32 kSjisCommentSize = 256;

// Bytes of text in a field of `size` bytes: up to a 0 byte or the field's
// end, never ending inside a double-byte character (a byte in the last
// position that could only start one is dropped).
u32 GetSjisFieldLength(const u8* field, u32 size);
u32 GetSjisNameLength(const u8* field);    // 20-byte field
u32 GetSjisCommentLength(const u8* field); // 256-byte field

// The measured text of a 20-byte or 256-byte field, converted.
StringW ConvertSjisName(const u8* field);
StringW ConvertSjisComment(const u8* field);

// The bytes up to the first 0 byte of the field (or its end), converted
// whole: the English names, display frame names and toon file names of PMD.
StringW ConvertSjisUntilZero(const u8* field, u32 size);

} // namespace VELMORA
