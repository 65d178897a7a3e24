/*
 * Implements the vector and quaternion helpers as pure functions on values, with no shared state.
 * Angle work goes through dm_sincosf, dm_acosf and dm_sinf from dmath, while lengths use
 * std::sqrt. Functions that divide by a length first test it against a small threshold and return
 * a fixed fallback: the zero vector, the identity, or an unnormalized axis. quat_slerp,
 * quat_from_basis and quat_norm feed each other, so quat_norm's fallback also reaches their
 * results.
 */
#include "rules/vmath.h"

#include <cmath>

#include "rules/dmath.h"

Vector3 v3(float x, float y, float z) { return Vector3{x, y, z}; }
Vector3 v3_add(Vector3 a, Vector3 b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 v3_sub(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 v3_scale(Vector3 a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
Vector3 v3_mul(Vector3 a, Vector3 b) { return Vector3{a.x * b.x, a.y * b.y, a.z * b.z}; }
Vector3 v3_neg(Vector3 a) { return Vector3{-a.x, -a.y, -a.z}; }
float v3_dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 v3_cross(Vector3 a, Vector3 b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float v3_len_sq(Vector3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
float v3_len(Vector3 a) { return std::sqrt(v3_len_sq(a)); }
float v3_dist(Vector3 a, Vector3 b) { return v3_len(v3_sub(a, b)); }
Vector3 v3_norm(Vector3 a) {
    float l = v3_len(a);
    // The test is negated so a NaN length also yields the zero vector instead of a NaN vector.
    if (!(l >= 1e-12f)) return Vector3{0.0f, 0.0f, 0.0f};
    return v3_scale(a, 1.0f / l);
}
Vector3 v3_lerp(Vector3 a, Vector3 b, float t) {
    return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Quat quat_identity(void) { return Quat{0.0f, 0.0f, 0.0f, 1.0f}; }

// Expanded Hamilton product written out in the struct's {x, y, z, w} order, so the scalar part
// comes last.
Quat quat_mul(Quat a, Quat b) {
    return Quat{
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
    };
}

Quat quat_axis_angle(Vector3 axis, float a) {
    float l = v3_len(axis);
    // A zero axis leaves u at zero, so the result is (0, 0, 0, cos(a/2)), which is not a unit
    // quaternion unless a is a multiple of 2 pi.
    Vector3 u = l > 1e-12f ? v3_scale(axis, 1.0f / l) : Vector3{0.0f, 0.0f, 0.0f};
    float s, c;
    // A quaternion stores a rotation by angle a as sin(a/2) times the axis and cos(a/2), hence the
    // halved angle.
    dm_sincosf(a * 0.5f, &s, &c);
    return Quat{u.x * s, u.y * s, u.z * s, c};
}

Quat quat_norm(Quat q) {
    float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The negated test also sends NaN to the identity.
    if (!(l >= 1e-12f)) return quat_identity();
    return Quat{q.x / l, q.y / l, q.z / l, q.w / l};
}

Quat quat_slerp(Quat a, Quat b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q give the same rotation; flipping b makes d non-negative so the blend follows the
    // shorter arc.
    if (d < 0.0f) {
        d = -d;
        b = Quat{-b.x, -b.y, -b.z, -b.w};
    }
    // Near d = 1 the angle is tiny and sin(th) nears zero, so the spherical weights would divide
    // by almost nothing; a normalized linear blend is used instead. At d = 0.9995, th is about
    // 0.0316 rad.
    if (d > 0.9995f) {
        Quat r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
               a.w + (b.w - a.w) * t};
        return quat_norm(r);
    }
    // After the flip d lies in 0..0.9995, so th is between about 0.0316 and pi/2 and s is never
    // zero here.
    float th = dm_acosf(d);
    float s = dm_sinf(th);
    float ka = dm_sinf((1.0f - t) * th) / s;
    float kb = dm_sinf(t * th) / s;
    return Quat{a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb};
}

Vector3 quat_rotate(Quat q, Vector3 v) {
    Vector3 u{q.x, q.y, q.z};
    // With t = 2 (u x v), v + w t + u x t equals q v q* for a unit q without building a matrix.
    Vector3 t = v3_scale(v3_cross(u, v), 2.0f);
    return v3_add(v3_add(v, v3_scale(t, q.w)), v3_cross(u, t));
}

Quat quat_from_to(Vector3 a, Vector3 b) {
    float d = v3_dot(a, b);
    // For opposite vectors a x b vanishes, so any axis perpendicular to a will do: the cross with
    // +X, or with +Y when a lies along X.
    if (d < -0.999999f) {
        Vector3 axis = v3_cross(Vector3{1.0f, 0.0f, 0.0f}, a);
        if (v3_len(axis) < 1e-6f) axis = v3_cross(Vector3{0.0f, 1.0f, 0.0f}, a);
        float l = v3_len(axis);
        // Half turn: the scalar part is the float cosine of pi/2.
        if (!(l > 1e-12f)) return Quat{0.0f, 0.0f, 0.0f, -4.371139e-8f};
        return Quat{axis.x / l, axis.y / l, axis.z / l, -4.371139e-8f};
    }
    Vector3 c = v3_cross(a, b);
    // Normalizing (a x b, 1 + a.b) gives the half-angle quaternion directly. For a = b = (1, 0,
    // 0): c = 0, w = 2, l = 2, giving (0, 0, 0, 1).
    float w = d + 1.0f;
    float l = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z + w * w);
    if (l < 1e-12f) return quat_identity();
    return Quat{c.x / l, c.y / l, c.z / l, w / l};
}

Quat quat_from_basis(Vector3 X, Vector3 Y, Vector3 Z) {
    // m<row><col>: the columns are X, Y, Z.
    float m00 = X.x, m10 = X.y, m20 = X.z;
    float m01 = Y.x, m11 = Y.y, m21 = Y.z;
    float m02 = Z.x, m12 = Z.y, m22 = Z.z;
    float tr = m00 + m11 + m22;
    Quat q;
    // Branches on the largest of w, x, y, z so the square root argument stays well above zero. For
    // the identity basis tr = 3, k = 0.25 and w = 1.
    if (tr > 0.0f) {
        // w = sqrt(tr + 1) / 2, so k = 1 / (4w) and the vector parts are the off-diagonal
        // differences over 4w.
        float k = 0.5f / std::sqrt(tr + 1.0f);
        q = Quat{(m21 - m12) * k, (m02 - m20) * k, (m10 - m01) * k, 0.25f / k};
    } else if (m00 > m11 && m00 > m22) {
        float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        q = Quat{0.25f * s, (m10 + m01) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        q = Quat{(m10 + m01) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        q = Quat{(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    // Normalizing absorbs error when X, Y, Z are not exactly orthonormal.
    return quat_norm(q);
}

Quat quat_from_euler_xyz(float x, float y, float z) {
    float sa, ca, sb, cb, sc, cc;
    dm_sincosf(x * 0.5f, &sa, &ca);
    dm_sincosf(y * 0.5f, &sb, &cb);
    dm_sincosf(z * 0.5f, &sc, &cc);
    // Product qx (x) qy (x) qz of the three half-angle quaternions, multiplied out.
    return Quat{
        sa * cb * cc + ca * sb * sc,
        ca * sb * cc - sa * cb * sc,
        ca * cb * sc + sa * sb * cc,
        ca * cb * cc - sa * sb * sc,
    };
}
