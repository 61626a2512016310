#pragma once

#include <bit>

#include "foundation/Types.h"

namespace VELMORA {

// Equal bits, not equal values: 0 and -0 differ, a NaN matches itself.
inline bool SameBits(f32 a, f32 b) { return std::bit_cast<u32>(a) == std::bit_cast<u32>(b); }

// A VMD key describes the curve that leads to it from the previous key: per
// channel a cubic Bezier curve from (0, 0) to (1, 1) with the control points
// P1 = (x1, y1) and P2 = (x2, y2), each byte read as a signed number / 127.

inline constexpr u32 kVMDCurveTableSize = 65; // entries for the inputs k / 64

// The lookup table of one channel. Entry k is the curve's output for the
// input k / 64; entry 0 is 0 and entry 64 exactly 1.0.
//
// The curve parameters that the Newton solve finds depend only on x1 and x2,
// so they are solved once per pair for the whole process and shared; an
// entry is the y polynomial at that parameter. A million keys thus cost no
// table memory of their own and no solve beyond the first key of each pair.
struct VMDCurveTable {
    const f32* parameters = nullptr; // 64 solved parameters of (x1, x2)
    u8 y1 = 0;
    u8 y2 = 0;

    bool Valid() const { return parameters != nullptr; }
    f32 Entry(u32 k) const;
    // The table's value at 64 s = index + fraction, interpolated between
    // entries (index clamped to 0..64).
    f32 Lookup(u32 index, f32 fraction) const;
};

// Builds the table of a curve given by its four raw bytes.
VMDCurveTable MakeCurveTable(u8 x1, u8 y1, u8 x2, u8 y2);

// The curve parameter u with X(u) = x: Newton steps from u = x (at most
// 16384 with the tolerance 1e-5, then on with 1e-4); a run that could never
// meet either tolerance ends in a bisection instead. Always finite.
f32 SolveCurveParameter(f32 x1, f32 x2, f32 x);

// The curve polynomials, in single precision.
f32 CurveValue(f32 c1, f32 c2, f32 u);      // X with (x1, x2), Y with (y1, y2)
f32 CurveDerivative(f32 c1, f32 c2, f32 u); // X'

// A control byte as the curve's coordinate: signed, divided by 127.
inline f32 CurveControl(u8 byte)
{
    return static_cast<f32>(static_cast<i8>(byte)) / 127.0f;
}

} // namespace VELMORA
