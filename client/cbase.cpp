/*
 * Converts colours between hex text, packed sRGB bytes and linear floats, and builds and applies
 * column-major 4x4 float matrices for placing models. Colour comes in through hexlin or rgblin,
 * which unpack three bytes and pass each through srgb_to_lin; lin_color goes back to display bytes
 * through lin_to_srgb8. The matrix helpers compose translation, rotation and scale, multiply and
 * invert the results, transform points and directions, and copy a matrix into the renderer's
 * Matrix. No function keeps state, and the sines, cosines and powers all come from the dm_
 * routines.
 */
#include "client/cbase.h"

#include "rules/dmath.h"

float srgb_to_lin(float c) {
    // Below the knee the curve is linear (0.07739938 is 1/12.92). Above it, (c + 0.055) / 1.055 is
    // raised to 2.4, with the division folded into the two constants. For example, 0.5 gives 0.526
    // to the power 2.4, about 0.214.
    if (c < 0.04045f) return c * 0.07739938f;
    float base = c * 0.9478673f + 0.0521327f;
    return (float)dm_pow((double)base, (double)2.4f);
}

float lin_to_srgb(float c) {
    // This is the inverse curve, with 0.41666 standing in for 1/2.4; for example, 1.0 gives 1.055
    // - 0.055 = 1.0.
    if (c < 0.0031308f) return c * 12.92f;
    return dm_powf(c, 0.41666f) * 1.055f - 0.055f;
}

int lin_to_srgb8(float c) {
    // The negated test also catches NaN, whose conversion to int would be
    // undefined.
    if (!(c >= 0.0f)) return 0;
    if (c > 1.0f) c = 1.0f;
    // Adding 0.5 before truncating rounds to the nearest byte: an input of 1.0 gives 255.5, which
    // becomes 255.
    return (int)(lin_to_srgb(c) * 255.0f + 0.5f);
}

namespace {

// The -1 result is what ends the digit scan in hexlin.
int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

unsigned char alpha_byte(float a) {
    if (!(a >= 0.0f)) return 0;
    if (a > 1.0f) a = 1.0f;
    return (unsigned char)(int)(a * 255.0f);
}

}  // namespace

Vector3 hexlin(const char *text) {
    // Only plain hex digits count: no sign, no white space, no "0x" prefix.
    // Longer runs keep their last six digits' worth in the low 24 bits.
    unsigned v = 0;
    if (text) {
        const char *p = text;
        if (*p == '#') p++;
        // Digits are packed four bits at a time, so "#ff8000" gives 0xff8000. A short run is not
        // expanded: "fff" gives 0x000fff, which has no red, green 0x0f and blue 0xff.
        for (int d; (d = hex_digit(*p)) >= 0; p++) v = (v << 4) | (unsigned)d;
    }
    return rgblin((int)(v & 0xFFFFFFu));
}

Vector3 rgblin(int rgb) {
    // The value is converted to unsigned so the right shifts are logical and each channel is
    // masked to 0..255 before being divided by 255.
    unsigned v = (unsigned)rgb;
    return Vector3{
        srgb_to_lin((float)((v >> 16) & 255u) / 255.0f),
        srgb_to_lin((float)((v >> 8) & 255u) / 255.0f),
        srgb_to_lin((float)(v & 255u) / 255.0f),
    };
}

Color lin_color(Vector3 lin, float alpha) {
    return Color{(unsigned char)lin_to_srgb8(lin.x), (unsigned char)lin_to_srgb8(lin.y),
                 (unsigned char)lin_to_srgb8(lin.z), alpha_byte(alpha)};
}

M4 m4_identity(void) {
    M4 r = {};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// Element (row i, column j) is row i of a (indices i, 4+i, 8+i, 12+i) dotted with column j of b
// (indices 4j to 4j+3), stored at 4j+i.
M4 m4_mul(M4 a, M4 b) {
    M4 r;
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < 4; i++) {
            float s = a.m[i] * b.m[4 * j];
            s += a.m[4 + i] * b.m[4 * j + 1];
            s += a.m[8 + i] * b.m[4 * j + 2];
            s += a.m[12 + i] * b.m[4 * j + 3];
            r.m[4 * j + i] = s;
        }
    }
    return r;
}

// Columns 0 to 2 are the rotated local axes, each multiplied by its own scale component, so
// scaling happens along the model's axes before rotation. Column 3 holds p.
M4 m4_compose(Vector3 p, Vector3 e, Vector3 s) {
    float sx, cx, sy, cy, sz, cz;
    dm_sincosf(e.x, &sx, &cx);
    dm_sincosf(e.y, &sy, &cy);
    dm_sincosf(e.z, &sz, &cz);
    M4 r;
    r.m[0] = s.x * (cy * cz);
    r.m[1] = s.x * (sx * sy * cz + cx * sz);
    r.m[2] = s.x * (sx * sz - cx * sy * cz);
    r.m[3] = 0.0f;
    r.m[4] = s.y * (-cy * sz);
    r.m[5] = s.y * (cx * cz - sx * sy * sz);
    r.m[6] = s.y * (cx * sy * sz + sx * cz);
    r.m[7] = 0.0f;
    r.m[8] = s.z * sy;
    r.m[9] = s.z * (-sx * cy);
    r.m[10] = s.z * (cx * cy);
    r.m[11] = 0.0f;
    r.m[12] = p.x;
    r.m[13] = p.y;
    r.m[14] = p.z;
    r.m[15] = 1.0f;
    return r;
}

// The rotation terms are the standard unit-quaternion formula, so q must be normalised; otherwise
// the columns also pick up a scale.
M4 m4_compose_q(Vector3 p, Quat q, Vector3 s) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    M4 r;
    r.m[0] = s.x * (1.0f - 2.0f * y * y - 2.0f * z * z);
    r.m[1] = s.x * (2.0f * x * y + 2.0f * z * w);
    r.m[2] = s.x * (2.0f * x * z - 2.0f * y * w);
    r.m[3] = 0.0f;
    r.m[4] = s.y * (2.0f * x * y - 2.0f * z * w);
    r.m[5] = s.y * (1.0f - 2.0f * x * x - 2.0f * z * z);
    r.m[6] = s.y * (2.0f * y * z + 2.0f * x * w);
    r.m[7] = 0.0f;
    r.m[8] = s.z * (2.0f * x * z + 2.0f * y * w);
    r.m[9] = s.z * (2.0f * y * z - 2.0f * x * w);
    r.m[10] = s.z * (1.0f - 2.0f * x * x - 2.0f * y * y);
    r.m[11] = 0.0f;
    r.m[12] = p.x;
    r.m[13] = p.y;
    r.m[14] = p.z;
    r.m[15] = 1.0f;
    return r;
}

M4 m4_translate(float x, float y, float z) {
    M4 r = m4_identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

// Column 0, the image of +x, is (c, 0, -s). At a = pi/2 that is (0, 0, -1).
M4 m4_rot_y(float a) {
    float s, c;
    dm_sincosf(a, &s, &c);
    M4 r = m4_identity();
    r.m[0] = c;
    r.m[2] = -s;
    r.m[8] = s;
    r.m[10] = c;
    return r;
}

// Field mk takes index k, so the column-major order carries over without a transpose.
Matrix m4_to_rl(M4 m) {
    Matrix r;
    r.m0 = m.m[0], r.m1 = m.m[1], r.m2 = m.m[2], r.m3 = m.m[3];
    r.m4 = m.m[4], r.m5 = m.m[5], r.m6 = m.m[6], r.m7 = m.m[7];
    r.m8 = m.m[8], r.m9 = m.m[9], r.m10 = m.m[10], r.m11 = m.m[11];
    r.m12 = m.m[12], r.m13 = m.m[13], r.m14 = m.m[14], r.m15 = m.m[15];
    return r;
}

// The point is treated as w = 1, so column 3 adds the translation; m4_dir below leaves it out.
Vector3 m4_point(M4 m, Vector3 p) {
    return Vector3{
        m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
        m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
        m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14],
    };
}

Vector3 m4_dir(M4 m, Vector3 d) {
    return Vector3{
        m.m[0] * d.x + m.m[4] * d.y + m.m[8] * d.z,
        m.m[1] * d.x + m.m[5] * d.y + m.m[9] * d.z,
        m.m[2] * d.x + m.m[6] * d.y + m.m[10] * d.z,
    };
}

// For a rotation with uniform scale k, the first column's squared length is k squared. The
// transpose divided by that is the inverse, for example k = 2 gives m[0] = 2, sq = 4 and o.m[0] =
// 0.5. The translation is then mapped by that inverse and negated. A zero first column falls back
// to a plain transpose.
M4 m4_invert_rigid(M4 m) {
    float sq = m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2];
    float r = sq > 0.0f ? 1.0f / sq : 1.0f;
    M4 o = {};
    for (int c = 0; c < 3; c++) {
        for (int rr = 0; rr < 3; rr++) o.m[4 * c + rr] = r * m.m[4 * rr + c];
    }
    Vector3 t = m4_dir(o, Vector3{m.m[12], m.m[13], m.m[14]});
    o.m[12] = -t.x;
    o.m[13] = -t.y;
    o.m[14] = -t.z;
    o.m[15] = 1.0f;
    return o;
}
