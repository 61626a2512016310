#pragma once

#include <LinearMath/btTransform.h>

#include "model/records/MMDBone.h"

namespace VELMORA {

// The bones' bind and global matrices are kept in the FBX layer's matrix
// layout (the model library does not link the FBX layer): m[i] for i < 3 is
// the image of axis i, that is column i of the basis, and m[3] is the origin
// with a 1 after it. These convert to and from the physics transform the
// bone maths work in.
BoneMatrix44 ToBoneMatrix(const btTransform& transform);
btTransform ToTransform(const BoneMatrix44& matrix);

} // namespace VELMORA
