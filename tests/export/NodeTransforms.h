#pragma once

#include <array>
#include <cmath>

namespace VELMORA {

// Rigid transforms as a reader rebuilds them from a node's Lcl Translation
// and Lcl Rotation, in plain doubles, independent of the FBX layer's maths.
using Mat3 = std::array<std::array<double, 3>, 3>; // row-major, column vectors

inline Mat3 Multiply(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Rotation about axis 0, 1 or 2 by `degrees`.
inline Mat3 AxisRotation(int axis, double degrees)
{
    const double t = degrees * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
    Mat3 r{};
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    r[axis][axis] = 1;
    r[u][u] = c;
    r[u][v] = -s;
    r[v][u] = s;
    r[v][v] = c;
    return r;
}

// Euler angles in degrees in a node's rotation order: XYZ applies x first
// (Rz Ry Rx), ZXY applies z first (Ry Rx Rz).
inline Mat3 EulerRotation(const double degrees[3], bool orderZXY)
{
    const Mat3 x = AxisRotation(0, degrees[0]), y = AxisRotation(1, degrees[1]), z = AxisRotation(2, degrees[2]);
    return orderZXY ? Multiply(y, Multiply(x, z)) : Multiply(z, Multiply(y, x));
}

struct RigidTransform {
    Mat3 basis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    double origin[3] = {0, 0, 0};
};

// parent * (translation, rotation)
inline RigidTransform Compose(const RigidTransform& parent, const double translation[3], const Mat3& rotation)
{
    RigidTransform g;
    g.basis = Multiply(parent.basis, rotation);
    for (int i = 0; i < 3; ++i) {
        g.origin[i] = parent.origin[i];
        for (int k = 0; k < 3; ++k)
            g.origin[i] += parent.basis[i][k] * translation[k];
    }
    return g;
}

} // namespace VELMORA
