/*
 * Plain value types that carry numbers for FBX content: scalar aliases, tuples of two to four
 * doubles, and the vectors and colour used on top of them. The vectors derive from the tuples, so
 * they share storage and indexing and can be passed where a tuple is expected. Indexing does no
 * range check, so an index must stay below the tuple's size.
 */
#pragma once

#include "foundation/Types.h"

namespace VELMORA {

using FbxBool = bool;
using FbxDouble = double;
using FbxFloat = float;
using FbxLongLong = i64;
using FbxULongLong = u64;
using FbxUInt64 = u64;

// Fixed-size tuples of doubles, as FBX properties carry them.
struct FbxDouble2 {
    double mData[2] = {0.0, 0.0};
    FbxDouble2() = default;
    FbxDouble2(double x, double y) : mData{x, y} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
};

struct FbxDouble3 {
    double mData[3] = {0.0, 0.0, 0.0};
    FbxDouble3() = default;
    FbxDouble3(double x, double y, double z) : mData{x, y, z} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
    friend bool operator==(const FbxDouble3&, const FbxDouble3&) = default;
};

struct FbxDouble4 {
    double mData[4] = {0.0, 0.0, 0.0, 0.0};
    FbxDouble4() = default;
    FbxDouble4(double x, double y, double z, double w) : mData{x, y, z, w} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
};

// A point or direction; w is 1 unless given (control points carry w = 1).
struct FbxVector4 : FbxDouble4 {
    // The base would leave w at 0, so the 1 is passed explicitly.
    FbxVector4() : FbxDouble4(0.0, 0.0, 0.0, 1.0) {}
    FbxVector4(double x, double y, double z, double w = 1.0) : FbxDouble4(x, y, z, w) {}
    explicit FbxVector4(const FbxDouble3& v) : FbxDouble4(v[0], v[1], v[2], 1.0) {}

    // Arithmetic covers w as well: adding two points with w = 1 gives w = 2, and subtracting them
    // gives w = 0. Code that needs a point afterwards has to set w itself.
    FbxVector4 operator+(const FbxVector4& o) const
    {
        return FbxVector4(mData[0] + o[0], mData[1] + o[1], mData[2] + o[2], mData[3] + o[3]);
    }
    FbxVector4 operator-(const FbxVector4& o) const
    {
        return FbxVector4(mData[0] - o[0], mData[1] - o[1], mData[2] - o[2], mData[3] - o[3]);
    }
    // Scales w too: (1, 2, 3, 1) * 2 is (2, 4, 6, 2).
    FbxVector4 operator*(double s) const
    {
        return FbxVector4(mData[0] * s, mData[1] * s, mData[2] * s, mData[3] * s);
    }
    // Exact comparison with no tolerance, w included; a NaN component makes a vector unequal even
    // to itself.
    friend bool operator==(const FbxVector4& a, const FbxVector4& b)
    {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    }
};

struct FbxVector2 : FbxDouble2 {
    FbxVector2() = default;
    FbxVector2(double u, double v) : FbxDouble2(u, v) {}
};

struct FbxColor {
    double mRed = 0.0;
    double mGreen = 0.0;
    double mBlue = 0.0;
    double mAlpha = 1.0;
    FbxColor() = default;
    FbxColor(double r, double g, double b, double a = 1.0) : mRed(r), mGreen(g), mBlue(b), mAlpha(a) {}
};

} // namespace VELMORA
