#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/cbase.h"
#include "rules/dmath.h"
#include "rules/rng.h"

namespace {

void expect_m4_near(const M4 &a, const M4 &b, float tol, const char *what) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], tol) << what << " element " << i;
}

// Plain 3x3 rotation products as an independent reference for m4_compose.
void rot_apply(const double R[9], double v[3]) {
    double o[3];
    for (int r = 0; r < 3; r++) o[r] = R[3 * r] * v[0] + R[3 * r + 1] * v[1] + R[3 * r + 2] * v[2];
    memcpy(v, o, sizeof o);
}

Vector3 ref_compose_point(Vector3 p, Vector3 e, Vector3 s, Vector3 v) {
    double cx = cos(e.x), sx = sin(e.x), cy = cos(e.y), sy = sin(e.y), cz = cos(e.z), sz = sin(e.z);
    const double Rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const double Ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    const double Rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    double w[3] = {v.x * s.x, v.y * s.y, v.z * s.z};
    rot_apply(Rz, w);
    rot_apply(Ry, w);
    rot_apply(Rx, w);
    return Vector3{(float)(w[0] + p.x), (float)(w[1] + p.y), (float)(w[2] + p.z)};
}

}  // namespace

TEST(Colour, HexlinTable) {
    const float g = 0.21586053f;
    struct Case {
        const char *text;
        float r, g, b;
    } cases[] = {
        {"#808080", g, g, g},
        {"808080", g, g, g},
        {"#ffffff", 1.0f, 1.0f, 1.0f},
        {"#FFFFFF", 1.0f, 1.0f, 1.0f},
        {"#000000", 0.0f, 0.0f, 0.0f},
        {"#0a0a0a", 0.0030352699f, 0.0030352699f, 0.0030352699f},
        {"#ff0000", 1.0f, 0.0f, 0.0f},
        {"#00ff80", 0.0f, 1.0f, g},
        // Malformed: reading stops at the first non-digit, no digits is 0.
        {"", 0.0f, 0.0f, 0.0f},
        {"#", 0.0f, 0.0f, 0.0f},
        {"#zz0000", 0.0f, 0.0f, 0.0f},
        {"#ff", 0.0f, 0.0f, 1.0f},           // 0x0000ff
        {"#80x080", 0.0f, 0.0f, g},          // 0x000080
        {"##ffffff", 0.0f, 0.0f, 0.0f},      // only one "#" is skipped
        {"0xffffff", 0.0f, 0.0f, 0.0f},      // no "0x" prefix
        {"+ffffff", 0.0f, 0.0f, 0.0f},       // no sign
        {"-000001", 0.0f, 0.0f, 0.0f},       // (strtoul would wrap to white)
        {" ffffff", 0.0f, 0.0f, 0.0f},       // no leading space
        {"#ff000080", 0.0f, 0.0f, g},        // low 24 bits of a longer run
    };
    for (const Case &c : cases) {
        Vector3 v = hexlin(c.text);
        EXPECT_FLOAT_EQ(v.x, c.r) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(v.y, c.g) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(v.z, c.b) << '"' << c.text << '"';
    }
    Vector3 n = hexlin(nullptr);
    EXPECT_EQ(n.x, 0.0f);
}

TEST(Colour, HexlinStopsAtTheEndOfItsInput) {
    // A heap buffer of exactly the text's size: the sanitizer build fails if
    // hexlin reads a byte past the terminator.
    const char *texts[] = {"#12ab9f", "12ab9f", "#", "f"};
    for (const char *t : texts) {
        size_t n = strlen(t) + 1;
        char *buf = new char[n];
        memcpy(buf, t, n);
        Vector3 v = hexlin(buf);
        Vector3 w = hexlin(t);
        EXPECT_EQ(v.x, w.x);
        delete[] buf;
    }
    EXPECT_EQ(hexlin("#12ab9f").x, rgblin(0x12ab9f).x);
    EXPECT_EQ(hexlin("#12ab9f").y, rgblin(0x12ab9f).y);
    EXPECT_EQ(hexlin("#12ab9f").z, rgblin(0x12ab9f).z);
}

TEST(Colour, TransferRoundTripsAndByteEncoding) {
    // Every 8-bit sRGB value survives linear and back.
    for (int i = 0; i < 256; i++) {
        float lin = srgb_to_lin((float)i / 255.0f);
        EXPECT_EQ(lin_to_srgb8(lin), i) << i;
    }
    // Linear -> sRGB -> linear is close to the identity over the range.
    for (float c = 0.0f; c <= 1.0f; c += 0.01f) {
        EXPECT_NEAR(srgb_to_lin(lin_to_srgb(c)), c, 2e-4f) << c;
    }
    // Monotonic and continuous across the segment joins.
    EXPECT_NEAR(srgb_to_lin(0.04045f), srgb_to_lin(0.0404499f), 1e-6f);
    EXPECT_NEAR(lin_to_srgb(0.0031308f), lin_to_srgb(0.0031307f), 1e-5f);
    EXPECT_EQ(lin_to_srgb8(0.5f), 188);
    EXPECT_EQ(lin_to_srgb8(-0.1f), 0);
    EXPECT_EQ(lin_to_srgb8(7.0f), 255);
    EXPECT_EQ(lin_to_srgb8(NAN), 0);
    EXPECT_EQ(lin_to_srgb(2.0f), dm_powf(2.0f, 0.41666f) * 1.055f - 0.055f);  // not clamped
}

TEST(Colour, LinColorTable) {
    struct Case {
        Vector3 lin;
        float a;
        Color want;
    } cases[] = {
        {{1, 1, 1}, 1.0f, {255, 255, 255, 255}},
        {{0.2158605f, 0, 0}, 0.5f, {128, 0, 0, 127}},
        {{-1, 2, 0.5f}, -0.5f, {0, 255, 188, 0}},
        {{NAN, 0, 0}, NAN, {0, 0, 0, 0}},
        {{0, 0, 0}, 3.0f, {0, 0, 0, 255}},
        {{0, 0, 0}, 0.999f, {0, 0, 0, 254}},
    };
    for (const Case &c : cases) {
        Color got = lin_color(c.lin, c.a);
        EXPECT_EQ(got.r, c.want.r);
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
        EXPECT_EQ(got.a, c.want.a);
    }
}

TEST(Matrix, ComposeMatchesIndependentRotationProduct) {
    Rng r;
    rng_seed(&r, 21);
    for (int i = 0; i < 300; i++) {
        Vector3 p{rng_range(&r, -5, 5), rng_range(&r, -5, 5), rng_range(&r, -5, 5)};
        Vector3 e{rng_range(&r, -3, 3), rng_range(&r, -3, 3), rng_range(&r, -3, 3)};
        Vector3 s{rng_range(&r, 0.2f, 2), rng_range(&r, 0.2f, 2), rng_range(&r, 0.2f, 2)};
        Vector3 v{rng_range(&r, -1, 1), rng_range(&r, -1, 1), rng_range(&r, -1, 1)};
        M4 m = m4_compose(p, e, s);
        Vector3 got = m4_point(m, v), want = ref_compose_point(p, e, s, v);
        EXPECT_NEAR(got.x, want.x, 1e-4f);
        EXPECT_NEAR(got.y, want.y, 1e-4f);
        EXPECT_NEAR(got.z, want.z, 1e-4f);
        EXPECT_EQ(m.m[3], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
        // Quaternion form of the same Euler angles gives the same matrix.
        M4 mq = m4_compose_q(p, quat_from_euler_xyz(e.x, e.y, e.z), s);
        expect_m4_near(m, mq, 2e-5f, "compose_q vs compose");
        // Directions ignore the translation.
        Vector3 d = m4_dir(m, v), pt0 = m4_point(m, Vector3{0, 0, 0});
        EXPECT_NEAR(d.x, got.x - pt0.x, 1e-5f);
    }
}

TEST(Matrix, InverseOfRigidTimesMatrixIsIdentity) {
    Rng r;
    rng_seed(&r, 22);
    for (int i = 0; i < 300; i++) {
        Vector3 p{rng_range(&r, -50, 50), rng_range(&r, -50, 50), rng_range(&r, -50, 50)};
        Vector3 e{rng_range(&r, -3, 3), rng_range(&r, -3, 3), rng_range(&r, -3, 3)};
        float s = rng_range(&r, 0.3f, 3.0f);
        M4 m = m4_compose(p, e, Vector3{s, s, s});
        M4 inv = m4_invert_rigid(m);
        expect_m4_near(m4_mul(inv, m), m4_identity(), 5e-5f, "inv * m");
        expect_m4_near(m4_mul(m, inv), m4_identity(), 5e-4f, "m * inv");
    }
    // A degenerate matrix takes r = 1 instead of dividing by zero.
    M4 z = {};
    z.m[15] = 1.0f;
    M4 zi = m4_invert_rigid(z);
    for (int i = 0; i < 15; i++) EXPECT_EQ(zi.m[i], 0.0f) << i;
}

TEST(Matrix, MulOrderTranslateRotateAndLayout) {
    // T * Ry: rotate first, then move.
    M4 m = m4_mul(m4_translate(1, 2, 3), m4_rot_y((float)M_PI_2));
    Vector3 v = m4_point(m, Vector3{1, 0, 0});
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v.y, 2.0f, 1e-6f);
    EXPECT_NEAR(v.z, 2.0f, 1e-6f);  // +x turned to -z, then moved by +3
    // Identity is neutral on both sides.
    M4 a = m4_compose(Vector3{1, -2, 3}, Vector3{0.3f, 0.2f, -0.7f}, Vector3{2, 1, 0.5f});
    expect_m4_near(m4_mul(m4_identity(), a), a, 0, "I*a");
    expect_m4_near(m4_mul(a, m4_identity()), a, 0, "a*I");
    // Element mk of the display matrix is index k of ours.
    M4 k;
    for (int i = 0; i < 16; i++) k.m[i] = (float)(i + 1);
    Matrix rl = m4_to_rl(k);
    const float got[16] = {rl.m0, rl.m1, rl.m2,  rl.m3,  rl.m4,  rl.m5,  rl.m6,  rl.m7,
                           rl.m8, rl.m9, rl.m10, rl.m11, rl.m12, rl.m13, rl.m14, rl.m15};
    for (int i = 0; i < 16; i++) EXPECT_EQ(got[i], (float)(i + 1)) << i;
    // rot_y agrees with the compose form for yaw-only.
    expect_m4_near(m4_rot_y(0.8f), m4_compose(Vector3{0, 0, 0}, Vector3{0, 0.8f, 0}, Vector3{1, 1, 1}), 1e-7f,
                   "rot_y");
}

TEST(Matrix, QuatRotationMatchesMatrix) {
    Rng r;
    rng_seed(&r, 23);
    for (int i = 0; i < 200; i++) {
        Quat q = quat_norm(Quat{rng_range(&r, -1, 1), rng_range(&r, -1, 1), rng_range(&r, -1, 1), rng_range(&r, -1, 1)});
        Vector3 v{rng_range(&r, -2, 2), rng_range(&r, -2, 2), rng_range(&r, -2, 2)};
        Vector3 a = quat_rotate(q, v), b = m4_dir(m4_compose_q(Vector3{0, 0, 0}, q, Vector3{1, 1, 1}), v);
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
        // And the basis of that matrix converts back to the same rotation.
        M4 m = m4_compose_q(Vector3{0, 0, 0}, q, Vector3{1, 1, 1});
        Quat back = quat_from_basis(Vector3{m.m[0], m.m[1], m.m[2]}, Vector3{m.m[4], m.m[5], m.m[6]},
                                    Vector3{m.m[8], m.m[9], m.m[10]});
        float d = back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w;
        EXPECT_NEAR(std::fabs(d), 1.0f, 1e-5f);
    }
}
