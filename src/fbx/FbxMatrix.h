#pragma once

#include "fbx/FbxVector.h"

namespace VELMORA {

// An affine transform of 4x4 doubles. mData[i] is the image of axis i (i < 3)
// and mData[3] the translation, so the 16 doubles in memory order are
// exactly what an FBX file stores for a matrix. Products compose like
// column-vector matrices: (A * B) applies B first, a global transform is
// parent * local.
class FbxAMatrix {
public:
    FbxAMatrix() { SetIdentity(); }
    FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) { SetTRS(t, r, s); }

    FbxVector4& operator[](int row) { return mData[row]; }
    const FbxVector4& operator[](int row) const { return mData[row]; }
    double Get(int row, int column) const { return mData[row][column]; }

    FbxVector4 GetRow(int row) const { return mData[row]; }
    void SetRow(int row, const FbxVector4& value) { mData[row] = value; }
    FbxVector4 GetColumn(int column) const;
    void SetColumn(int column, const FbxVector4& value);

    void SetIdentity();
    FbxVector4 GetT() const;
    void SetT(const FbxVector4& t);
    // Euler angles in degrees, X applied first, then Y, then Z.
    FbxVector4 GetR() const;
    void SetR(const FbxVector4& degrees);
    FbxVector4 GetS() const;
    void SetS(const FbxVector4& s);
    // Translation, then rotation, then scale applied to the point: T * R * S.
    void SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);

    // The full 4x4 inverse; a singular matrix gives the identity.
    FbxAMatrix Inverse() const;
    FbxAMatrix Transpose() const;
    FbxAMatrix operator*(const FbxAMatrix& other) const;
    // The point (x, y, z, 1) transformed.
    FbxVector4 MultT(const FbxVector4& point) const;

    friend bool operator==(const FbxAMatrix& a, const FbxAMatrix& b);

    FbxVector4 mData[4];
};

} // namespace VELMORA
