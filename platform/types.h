// Plain value types shared by every subsystem, the game rules included.
// No dependency on the window or GL layer.
#pragma once
#include <cstdint>

struct Vector2 {
    float x, y;
};

struct Vector3 {
    float x, y, z;
};

struct Vector4 {
    float x, y, z, w;
};

// Display colour: four bytes r, g, b, a in memory order (as a little-endian
// word r | g << 8 | b << 16 | a << 24).
struct Color {
    unsigned char r, g, b, a;
};

struct Rectangle {
    float x, y, width, height;
};

// 4x4 float matrix as the GL layer takes it. Each member is named by its
// column-major index (m12, m13, m14 hold the translation); the members are
// stored row by row, so convert before handing the matrix to GL.
struct Matrix {
    float m0, m4, m8, m12;
    float m1, m5, m9, m13;
    float m2, m6, m10, m14;
    float m3, m7, m11, m15;
};

static_assert(sizeof(Color) == 4, "Color is four bytes");
static_assert(sizeof(Vector3) == 12, "Vector3 is three floats");
static_assert(sizeof(Matrix) == 64, "Matrix is sixteen floats");
