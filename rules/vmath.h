// Vectors and rotation quaternions, shared by the game rules and the client
// core. Pure functions on small values, passed and returned by value. Sines
// and cosines come from dmath so the results are the same on every machine.
#pragma once
#include "platform/types.h"

// Rotation quaternion: vector part first, scalar last. Identity (0, 0, 0, 1).
struct Quat {
    float x, y, z, w;
};
static_assert(sizeof(Quat) == 16, "Quat is four floats");

// Vector helpers (single precision, evaluated as written).
Vector3 v3(float x, float y, float z);
Vector3 v3_add(Vector3 a, Vector3 b);
Vector3 v3_sub(Vector3 a, Vector3 b);
Vector3 v3_scale(Vector3 a, float s);
Vector3 v3_mul(Vector3 a, Vector3 b);  // component-wise
Vector3 v3_neg(Vector3 a);
float v3_dot(Vector3 a, Vector3 b);
Vector3 v3_cross(Vector3 a, Vector3 b);
float v3_len(Vector3 a);
float v3_len_sq(Vector3 a);
float v3_dist(Vector3 a, Vector3 b);
// Unit vector, or (0, 0, 0) for a vector shorter than 1e-12.
Vector3 v3_norm(Vector3 a);
// a + (b - a) * t
Vector3 v3_lerp(Vector3 a, Vector3 b, float t);

Quat quat_identity(void);
// Hamilton product a (x) b: rotation b first, then a.
Quat quat_mul(Quat a, Quat b);
// Rotation by angle a (radians) about the axis (any length; a zero axis gives
// a pure scalar quaternion).
Quat quat_axis_angle(Vector3 axis, float a);
// Unit quaternion; the identity below length 1e-12.
Quat quat_norm(Quat q);
// Spherical interpolation along the shortest arc.
Quat quat_slerp(Quat a, Quat b, float t);
Vector3 quat_rotate(Quat q, Vector3 v);
// Shortest rotation taking unit vector a onto unit vector b.
Quat quat_from_to(Vector3 a, Vector3 b);
// Rotation whose matrix has the columns X, Y, Z (the images of the axes).
Quat quat_from_basis(Vector3 X, Vector3 Y, Vector3 Z);
// qx(x) (x) qy(y) (x) qz(z): the rotation block of m4_compose with these angles.
Quat quat_from_euler_xyz(float x, float y, float z);
