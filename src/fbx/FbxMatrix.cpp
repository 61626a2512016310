/*
 * Implements the transform matrix: composing it from translation, rotation and scale, taking it
 * apart again, and general 4x4 algebra. SetTRS does the composing, and SetR and SetS go through it
 * after reading the other two parts back, so they lose whatever those parts cannot express, such
 * as shear. EulerXYZToBasis and GetR are inverses of each other and must keep the same axis order
 * and signs. Transpose, Inverse and the product work on all 16 numbers and return new matrices.
 */
#include "fbx/FbxMatrix.h"

#include <cmath>
#include <numbers>

namespace VELMORA {

namespace {

// About 57.2958; divide degrees by it to get radians, multiply radians by it to get degrees.
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Rotation basis (columns) for XYZ Euler angles in degrees: Rz * Ry * Rx.
void EulerXYZToBasis(const FbxVector4& degrees, double basis[3][3])
{
    const double x = degrees[0] / kDegreesPerRadian;
    const double y = degrees[1] / kDegreesPerRadian;
    const double z = degrees[2] / kDegreesPerRadian;
    // With z = 90 and the other angles 0, column 0 becomes (0, 1, 0) and column 1 becomes (-1, 0,
    // 0) up to rounding: the X axis turns onto Y.
    const double cx = std::cos(x), sx = std::sin(x);
    const double cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);
    // basis[c][r]: column c, row r of Rz * Ry * Rx.
    basis[0][0] = cy * cz;
    basis[0][1] = cy * sz;
    basis[0][2] = -sy;
    basis[1][0] = sx * sy * cz - cx * sz;
    basis[1][1] = sx * sy * sz + cx * cz;
    basis[1][2] = sx * cy;
    basis[2][0] = cx * sy * cz + sx * sz;
    basis[2][1] = cx * sy * sz - sx * cz;
    basis[2][2] = cx * cy;
}

// The fourth component is left out, so it never counts towards a scale.
double Length3(const FbxVector4& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

// Takes one component from each of the four stored vectors. After SetTRS, column 3 is therefore
// (0, 0, 0, 1) and not the translation, which is row 3.
FbxVector4 FbxAMatrix::GetColumn(int column) const
{
    return FbxVector4(mData[0][column], mData[1][column], mData[2][column], mData[3][column]);
}

void FbxAMatrix::SetColumn(int column, const FbxVector4& value)
{
    for (int row = 0; row < 4; ++row)
        mData[row][column] = value[row];
}

void FbxAMatrix::SetIdentity()
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            mData[row][column] = row == column ? 1.0 : 0.0;
}

FbxVector4 FbxAMatrix::GetT() const
{
    return FbxVector4(mData[3][0], mData[3][1], mData[3][2], 1.0);
}

// The fourth component of t is ignored and set to 1, which keeps the matrix affine.
void FbxAMatrix::SetT(const FbxVector4& t)
{
    mData[3] = FbxVector4(t[0], t[1], t[2], 1.0);
}

// Scales are the lengths of the axis images, so they come back non-negative.
FbxVector4 FbxAMatrix::GetS() const
{
    return FbxVector4(Length3(mData[0]), Length3(mData[1]), Length3(mData[2]), 0.0);
}

void FbxAMatrix::SetS(const FbxVector4& s)
{
    // The getters return copies, so SetTRS can overwrite mData while it uses them.
    SetTRS(GetT(), GetR(), s);
}

void FbxAMatrix::SetR(const FbxVector4& degrees)
{
    SetTRS(GetT(), degrees, GetS());
}

FbxVector4 FbxAMatrix::GetR() const
{
    // Rotation can be read only from unit columns, so the scale is divided out first. A column of
    // zero length becomes zeros instead of NaN.
    const FbxVector4 scale = GetS();
    double m[3][3]; // m[c][r], the unscaled basis
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m[c][r] = scale[c] != 0.0 ? mData[c][r] / scale[c] : 0.0;
    // Rz * Ry * Rx: row 2 of column 0 is -sin(y).
    const double sy = -m[0][2];
    double x, y, z;
    // The limit leaves out angles within about 0.008 degrees of 90, where cos(y) is almost 0 and
    // the atan2 arguments below lose their meaning. It also keeps asin inside its domain when
    // rounding pushes the sine past 1.
    if (std::fabs(sy) < 0.99999999) {
        y = std::asin(sy);
        // The arguments are sin(x) * cos(y) and cos(x) * cos(y); cos(y) is positive here and
        // cancels out.
        x = std::atan2(m[1][2], m[2][2]);
        z = std::atan2(m[0][1], m[0][0]);
    } else {
        // Gimbal lock: fold the whole X/Z rotation into X.
        y = sy > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
        // At y = 90 only x - z can be recovered, at y = -90 only x + z. Angles (50, 90, 20) thus
        // come back as (30, 90, 0), which is the same rotation.
        z = 0.0;
        x = std::atan2(sy > 0 ? m[1][0] : -m[1][0], m[1][1]);
    }
    return FbxVector4(x * kDegreesPerRadian, y * kDegreesPerRadian, z * kDegreesPerRadian, 0.0);
}

void FbxAMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s)
{
    double basis[3][3];
    EulerXYZToBasis(r, basis);
    // Each rotation column is multiplied by the scale of its own axis, so scaling acts before
    // rotation. A scale of (2, 1, 1) with z = 90 gives mData[0] = (0, 2, 0, 0).
    for (int c = 0; c < 3; ++c)
        mData[c] = FbxVector4(basis[c][0] * s[c], basis[c][1] * s[c], basis[c][2] * s[c], 0.0);
    mData[3] = FbxVector4(t[0], t[1], t[2], 1.0);
}

FbxAMatrix FbxAMatrix::Transpose() const
{
    FbxAMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.mData[r][c] = mData[c][r];
    return out;
}

FbxAMatrix FbxAMatrix::Inverse() const
{
    // Gauss-Jordan elimination with partial pivoting on a copy.
    double a[4][8];
    // The left half is the matrix and the right half the identity; the row steps that turn the
    // left into the identity turn the right into the inverse. Treating the stored vectors as rows
    // is fine, because the inverse of a transpose is the transpose of the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = mData[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // Taking the largest remaining entry limits rounding error and finds a usable row when the
        // diagonal entry is 0.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // Only an exact zero counts as singular; the default constructor supplies the identity.
        if (a[pivot][col] == 0.0)
            return FbxAMatrix();
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        // Computed before the loop, which overwrites a[col][col] with 1 on its way.
        const double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            // Copied for the same reason: the loop clears a[r][col] when it reaches that column.
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    FbxAMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.mData[r][c] = a[r][c + 4];
    return out;
}

FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& other) const
{
    FbxAMatrix out;
    // Column j of the product is this matrix applied to column j of the other. A parent moved by
    // (0, 5, 0) times a local moved by (1, 0, 0) gives a translation of (1, 5, 0).
    for (int j = 0; j < 4; ++j)
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += mData[k][r] * other.mData[j][k];
            out.mData[j][r] = sum;
        }
    return out;
}

FbxVector4 FbxAMatrix::MultT(const FbxVector4& point) const
{
    FbxVector4 out(0.0, 0.0, 0.0, 0.0);
    // The point's own fourth component is ignored in favour of 1, so the translation always
    // applies. The result is not divided by its fourth component.
    const double p[4] = {point[0], point[1], point[2], 1.0};
    for (int r = 0; r < 4; ++r)
        out[r] = mData[0][r] * p[0] + mData[1][r] * p[1] + mData[2][r] * p[2] + mData[3][r] * p[3];
    return out;
}

bool operator==(const FbxAMatrix& a, const FbxAMatrix& b)
{
    for (int r = 0; r < 4; ++r)
        if (!(a.mData[r] == b.mData[r]))
            return false;
    return true;
}

} // namespace VELMORA
