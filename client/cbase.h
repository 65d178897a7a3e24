// Matrices and colour for the client core: a column-major 4x4 float matrix
// (element of row r, column c at index 4c + r; translation at 12, 13, 14)
// and the sRGB <-> linear transfer used by every model and the renderer.
// Pure functions on values; the transcendental parts come from the rules'
// deterministic math so models come out the same on every machine.
#pragma once
#include "platform/types.h"
#include "rules/vmath.h"

struct M4 {
    float m[16];
};
static_assert(sizeof(M4) == 64, "M4 is sixteen floats");

// Colour transfer (single precision constants of the sRGB curve).
float srgb_to_lin(float c);
float lin_to_srgb(float c);  // not clamped
// 0..255: negative (or NaN) gives 0, above 1 is taken as 1, rounded.
int lin_to_srgb8(float c);
// "#rrggbb" or "rrggbb" to linear colour. Reads hex digits up to the first
// other character (no digits: black); never reads past the terminating NUL.
Vector3 hexlin(const char *text);
// 0xRRGGBB to linear colour.
Vector3 rgblin(int rgb);
// Linear colour and alpha to display bytes (channels clamped to 0..1; alpha
// truncated without rounding, so 0.5 gives 127).
Color lin_color(Vector3 lin, float alpha);

M4 m4_identity(void);
// A*B: B is applied first, then A.
M4 m4_mul(M4 a, M4 b);
// T * Rx(e.x) * Ry(e.y) * Rz(e.z) * S.
M4 m4_compose(Vector3 pos, Vector3 euler, Vector3 scale);
// T * R(q) * S.
M4 m4_compose_q(Vector3 pos, Quat q, Vector3 scale);
M4 m4_translate(float x, float y, float z);
// Rotation about +y; a positive angle turns +x towards -z.
M4 m4_rot_y(float a);
Matrix m4_to_rl(M4 m);
Vector3 m4_point(M4 m, Vector3 p);
Vector3 m4_dir(M4 m, Vector3 d);
// Inverse of translation * rotation * uniform scale.
M4 m4_invert_rigid(M4 m);
