#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

inline constexpr u32 kVMDMotionNameSize = 15; // bone and morph name fields
inline constexpr u32 kVMDIKNameSize = 20;     // IK switch name fields

// A name held inline: at most N UTF-16 units and a terminator.
template <u32 N>
struct VMDName {
    char16_t units[N + 1] = {};
    u32 length = 0;

    // Keeps the first N units of `text`.
    void Set(const StringW& text)
    {
        length = text.Length() < N ? text.Length() : N;
        for (u32 i = 0; i < length; ++i)
            units[i] = text[i];
        units[length] = 0;
    }

    const char16_t* CStr() const { return units; }
    StringW ToString() const { return StringW(units, static_cast<i32>(length)); }

    // Unit-exact equality, both ending together.
    bool Equals(const char16_t* text, u32 textLength) const
    {
        if (textLength != length)
            return false;
        for (u32 i = 0; i < length; ++i)
            if (units[i] != text[i])
                return false;
        return true;
    }
    bool Equals(const StringW& text) const { return Equals(text.CStr(), text.Length()); }
    template <u32 M>
    bool Equals(const VMDName<M>& other) const
    {
        return Equals(other.units, other.length);
    }
};

// Bytes of text in a 15-byte name field, by the Shift-JIS rules of the model
// readers' name fields (a character is never cut in half).
u32 GetSjisMotionNameLength(const u8* field);
// The measured text of a 15-byte field, converted from code page 932; empty
// when nothing is left or the conversion fails.
StringW ConvertSjisMotionName(const u8* field);
// 1 when a fixed-size name field holds no NUL: the name filled the field and
// may be the cut beginning of a longer one.
u8 NameFillsField(const u8* field, u32 size);

} // namespace VELMORA
