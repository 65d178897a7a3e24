/*
 * Checks the vector and quaternion helpers against hand-worked values and independent
 * reconstructions: composition order, normalisation and slerp edge cases, from-to rotations,
 * conversion from a basis, and Euler angles. Random vectors and angles come from the project's own
 * seeded Rng, so every run draws the same inputs. Rotations are compared up to sign through the
 * quaternion dot product, since q and -q turn vectors alike. euler_rotate rebuilds the Euler
 * rotation in double precision, step by step, as a reference that does not go through any
 * quaternion code.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rules/dmath.h"
#include "rules/rng.h"
#include "rules/vmath.h"

namespace {

// A tolerance of 0 makes EXPECT_NEAR demand exact equality, which several callers rely on.
void expect_vec_near(Vector3 a, Vector3 b, float tol, const char *what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Same rotation: q and -q are equal rotations.
void expect_same_rotation(Quat a, Quat b, float tol, const char *what) {
    // For unit quaternions this dot is the cosine of half the angle between the two rotations, so
    // |d| near 1 means the same rotation whatever the sign; both inputs must already be
    // normalised.
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(d), 1.0f, tol) << what;
}

Vector3 rand_unit(Rng *r) {
    // Rejection sampling: points from the cube are kept only if their length lies in (0.1, 1],
    // which makes the direction uniform and avoids dividing by a near-zero length. Each try
    // consumes three draws.
    for (;;) {
        Vector3 v{rng_range(r, -1, 1), rng_range(r, -1, 1), rng_range(r, -1, 1)};
        float l = v3_len(v);
        if (l > 0.1f && l <= 1.0f) return v3_scale(v, 1.0f / l);
    }
}

// Rotation of v by Rx(ex) Ry(ey) Rz(ez), written out independently.
Vector3 euler_rotate(float ex, float ey, float ez, Vector3 v) {
    double cz = cos(ez), sz = sin(ez), cy = cos(ey), sy = sin(ey), cx = cos(ex), sx = sin(ex);
    // Rz acts first, then Ry, then Rx, matching the product Rx Ry Rz in which the rightmost factor
    // applies first.
    double x = v.x * cz - v.y * sz, y = v.x * sz + v.y * cz, z = v.z;           // Rz
    double x2 = x * cy + z * sy, z2 = -x * sy + z * cy;                         // Ry
    double y3 = y * cx - z2 * sx, z3 = y * sx + z2 * cx;                        // Rx
    return Vector3{(float)x2, (float)y3, (float)z3};
}

}  // namespace

TEST(Vmath, VectorHelpers) {
    Vector3 a{1, 2, 3}, b{-4, 5, 0.5f};
    expect_vec_near(v3_add(a, b), Vector3{-3, 7, 3.5f}, 0, "add");
    expect_vec_near(v3_sub(a, b), Vector3{5, -3, 2.5f}, 0, "sub");
    expect_vec_near(v3_cross(Vector3{1, 0, 0}, Vector3{0, 1, 0}), Vector3{0, 0, 1}, 0, "x cross y");
    EXPECT_EQ(v3_dot(a, b), -4 + 10 + 1.5f);
    EXPECT_EQ(v3_len(Vector3{3, 4, 0}), 5.0f);
    // A zero vector normalises to zero rather than to NaN.
    expect_vec_near(v3_norm(Vector3{0, 0, 0}), Vector3{0, 0, 0}, 0, "norm of zero");
    expect_vec_near(v3_norm(Vector3{0, 0, -7}), Vector3{0, 0, -1}, 0, "norm");
    expect_vec_near(v3_lerp(a, b, 0.5f), Vector3{-1.5f, 3.5f, 1.75f}, 1e-6f, "lerp");
}

TEST(Vmath, QuatMulComposesRotationsRightFirst) {
    Quat qx = quat_axis_angle(Vector3{1, 0, 0}, 0.7f);
    Quat qy = quat_axis_angle(Vector3{0, 2, 0}, -1.1f);  // axis length does not matter
    Vector3 v{0.3f, -0.8f, 1.5f};
    Vector3 both = quat_rotate(quat_mul(qx, qy), v);
    Vector3 seq = quat_rotate(qx, quat_rotate(qy, v));
    expect_vec_near(both, seq, 1e-5f, "a (x) b applies b first");
    // A quarter turn about +y takes +x to -z.
    Vector3 r = quat_rotate(quat_axis_angle(Vector3{0, 1, 0}, (float)M_PI_2), Vector3{1, 0, 0});
    expect_vec_near(r, Vector3{0, 0, -1}, 1e-6f, "quarter turn");
    // Zero axis: a pure scalar that leaves vectors alone in direction.
    Quat z = quat_axis_angle(Vector3{0, 0, 0}, 1.0f);
    EXPECT_EQ(z.x, 0.0f);
    // w is the cosine of half the angle 1.0; using dm_cosf makes the exact comparison possible.
    EXPECT_EQ(z.w, dm_cosf(0.5f));
}

TEST(Vmath, NormAndSlerpEdges) {
    // A zero quaternion and one with a NaN component both fall back to the identity (w = 1).
    // {0,3,0,4} has length 5, giving 0.6 and 0.8.
    Quat id = quat_norm(Quat{0, 0, 0, 0});
    EXPECT_EQ(id.w, 1.0f);
    EXPECT_EQ(id.x, 0.0f);
    Quat n = quat_norm(Quat{0, 3, 0, 4});
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.w, 0.8f);
    Quat nan_q = quat_norm(Quat{NAN, 0, 0, 1});
    EXPECT_EQ(nan_q.w, 1.0f);

    Quat a = quat_norm(Quat{0.1f, 0.7f, -0.2f, 0.6f});
    Quat neg{-a.x, -a.y, -a.z, -a.w};
    // Slerp from a to itself is a for every t, and slerp toward -a also stays on a, so the
    // shortest arc is taken by flipping the sign.
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        Quat s = quat_slerp(a, a, t);
        EXPECT_NEAR(s.x, a.x, 1e-6f);
        EXPECT_NEAR(s.w, a.w, 1e-6f);
        Quat s2 = quat_slerp(a, neg, t);  // shortest arc: -a is a
        EXPECT_NEAR(s2.x, a.x, 1e-6f);
        EXPECT_NEAR(s2.w, a.w, 1e-6f);
    }
}

TEST(Vmath, SlerpFollowsTheArc) {
    // From 0.2 to 1.4 rad about z, slerp at t must be the turn by 0.2 + 1.2t, e.g. 0.8 rad at t =
    // 0.5, and it must stay unit length.
    Quat a = quat_axis_angle(Vector3{0, 0, 1}, 0.2f);
    Quat b = quat_axis_angle(Vector3{0, 0, 1}, 1.4f);
    for (float t : {0.0f, 0.3f, 0.5f, 0.9f, 1.0f}) {
        Quat s = quat_slerp(a, b, t);
        Quat want = quat_axis_angle(Vector3{0, 0, 1}, 0.2f + 1.2f * t);
        expect_same_rotation(s, want, 1e-5f, "slerp about z");
        EXPECT_NEAR(s.x * s.x + s.y * s.y + s.z * s.z + s.w * s.w, 1.0f, 1e-5f);
    }
}

TEST(Vmath, FromToTakesAOntoB) {
    Rng r;
    rng_seed(&r, 9);
    for (int i = 0; i < 2000; i++) {
        Vector3 a = rand_unit(&r), b = rand_unit(&r);
        // Nearly opposite pairs are skipped because the rotation axis is ill-conditioned there;
        // they are covered separately below.
        if (v3_dot(a, b) < -0.99f) continue;
        Vector3 got = quat_rotate(quat_from_to(a, b), a);
        expect_vec_near(got, b, 2e-4f, "from_to");
    }
    Quat same = quat_from_to(Vector3{0, 1, 0}, Vector3{0, 1, 0});
    EXPECT_NEAR(same.w, 1.0f, 1e-7f);
    EXPECT_EQ(same.x, 0.0f);
    // Opposite vectors: a half turn about a perpendicular axis; for +x the
    // first candidate axis vanishes and the y-axis candidate gives -z.
    Quat h = quat_from_to(Vector3{1, 0, 0}, Vector3{-1, 0, 0});
    // w is the float cosine of half a half turn, which is tiny but not exactly zero.
    EXPECT_EQ(h.w, -4.371139e-8f);
    EXPECT_FLOAT_EQ(h.z, -1.0f);
    expect_vec_near(quat_rotate(h, Vector3{1, 0, 0}), Vector3{-1, 0, 0}, 1e-6f, "half turn of x");
    Vector3 v = v3_norm(Vector3{0.2f, -0.5f, 0.8f});
    Quat h2 = quat_from_to(v, v3_neg(v));
    // For any v, the vector part of the half turn must be perpendicular to v.
    EXPECT_NEAR(h2.x * v.x + h2.y * v.y + h2.z * v.z, 0.0f, 1e-6f);  // axis perpendicular
    expect_vec_near(quat_rotate(h2, v), v3_neg(v), 1e-5f, "half turn");
}

TEST(Vmath, BasisRoundTripInEveryBranch) {
    // Rotations chosen so that each branch of the conversion is taken: small
    // angles (positive trace) and half turns about x, y and z.
    const Quat qs[] = {
        quat_axis_angle(Vector3{0.3f, 0.4f, 0.5f}, 0.5f),
        quat_axis_angle(Vector3{1, 0.1f, 0}, 3.0f),
        quat_axis_angle(Vector3{0.1f, 1, 0}, 3.0f),
        quat_axis_angle(Vector3{0, 0.1f, 1}, 3.0f),
        quat_axis_angle(Vector3{1, 1, 1}, 2.5f),
    };
    // The images of the three unit axes are the columns of q's rotation matrix; rebuilding from
    // them may return -q, hence the comparison up to sign.
    for (const Quat &q : qs) {
        Vector3 X = quat_rotate(q, Vector3{1, 0, 0});
        Vector3 Y = quat_rotate(q, Vector3{0, 1, 0});
        Vector3 Z = quat_rotate(q, Vector3{0, 0, 1});
        Quat back = quat_from_basis(X, Y, Z);
        expect_same_rotation(back, q, 1e-5f, "basis round trip");
    }
}

TEST(Vmath, EulerMatchesComposedAxisRotations) {
    Rng r;
    rng_seed(&r, 11);
    for (int i = 0; i < 500; i++) {
        // Angles up to ±3 rad cover nearly full turns on each axis.
        float ex = rng_range(&r, -3, 3), ey = rng_range(&r, -3, 3), ez = rng_range(&r, -3, 3);
        Quat q = quat_from_euler_xyz(ex, ey, ez);
        Quat q2 = quat_mul(quat_mul(quat_axis_angle(Vector3{1, 0, 0}, ex), quat_axis_angle(Vector3{0, 1, 0}, ey)),
                           quat_axis_angle(Vector3{0, 0, 1}, ez));
        expect_same_rotation(q, q2, 1e-5f, "euler product");
        Vector3 v = rand_unit(&r);
        expect_vec_near(quat_rotate(q, v), euler_rotate(ex, ey, ez, v), 1e-5f, "euler rotate");
    }
}
