#pragma once

#include "foundation/Types.h"

namespace VELMORA {

// A borrowed piece of narrow or wide text. Bit 31 of `length` records that
// the view ends exactly at its source's terminator; every user masks it off.
template <typename T>
struct StringView {
    static constexpr u32 kEndsAtTerminator = 0x80000000u;

    const T* pointer = nullptr;
    u32 length = 0;

    constexpr StringView() = default;
    constexpr StringView(const T* p, u32 count, bool endsAtTerminator = false)
        : pointer(p), length((count & 0x7fffffffu) | (endsAtTerminator ? kEndsAtTerminator : 0u)) {}

    static StringView FromCString(const T* text)
    {
        if (!text)
            return StringView(nullptr, 0, false);
        u32 n = 0;
        while (text[n] != T(0))
            ++n;
        return StringView(text, n, true);
    }

    u32 Count() const { return length & 0x7fffffffu; }
    bool EndsAtTerminator() const { return (length & kEndsAtTerminator) != 0; }
    bool Empty() const { return pointer == nullptr || Count() == 0; }
    T operator[](u32 i) const { return pointer[i]; }
};

} // namespace VELMORA
