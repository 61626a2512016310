/*
 * Converts between btTransform and BoneMatrix44, whose first index picks a basis column and whose
 * last row holds the origin, so both directions swap the two basis indices.
 */
#include "export/BoneMatrix.h"

namespace VELMORA {

BoneMatrix44 ToBoneMatrix(const btTransform& transform)
{
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3& origin = transform.getOrigin();
    BoneMatrix44 matrix;
    for (int axis = 0; axis < 3; ++axis) {
        for (int row = 0; row < 3; ++row)
            matrix.m[axis][row] = basis[row][axis];
        matrix.m[axis][3] = 0;
    }
    for (int row = 0; row < 3; ++row)
        matrix.m[3][row] = origin[row];
    matrix.m[3][3] = 1;
    return matrix;
}

btTransform ToTransform(const BoneMatrix44& matrix)
{
    // The fourth entry of each m[i] is not read.
    btMatrix3x3 basis;
    for (int row = 0; row < 3; ++row)
        for (int axis = 0; axis < 3; ++axis)
            basis[row][axis] = static_cast<btScalar>(matrix.m[axis][row]);
    const btVector3 origin(static_cast<btScalar>(matrix.m[3][0]), static_cast<btScalar>(matrix.m[3][1]),
                           static_cast<btScalar>(matrix.m[3][2]));
    return btTransform(basis, origin);
}

} // namespace VELMORA
