#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "rules/dmath.h"
#include "rules/rng.h"

// The rules' transcendental functions against a long double evaluation of the
// C library rounded to float: every result must be within one unit in the
// last place of that correctly rounded reference.

namespace {

int32_t ordered(float f) {
    int32_t i;
    memcpy(&i, &f, sizeof i);
    return i < 0 ? (int32_t)(0x80000000u - (uint32_t)i) : i;
}

// Distance in units in the last place (floats ordered as integers). NaN
// equals NaN; NaN against a number is "infinitely" far.
int64_t ulps(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    int64_t d = (int64_t)ordered(a) - (int64_t)ordered(b);
    return d < 0 ? -d : d;
}

uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

float from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

struct Worst {
    int64_t ulps = 0;
    float x = 0, y = 0, got = 0, want = 0;
    void see(int64_t u, float ax, float ay, float g, float w) {
        if (u > ulps) {
            ulps = u;
            x = ax;
            y = ay;
            got = g;
            want = w;
        }
    }
};

const float PI_F = 3.14159265f;

}  // namespace

// Sine and cosine wherever the rules take them: random arguments in each
// range, and every 64th float of the magnitudes from 2^-20 to the largest
// gait angle, so that no binade is skipped. The reference is the C
// library's double sine and cosine (accurate to within a double ulp, far
// finer than a float's) rounded to float.
TEST(Dmath, SinCosWithinOneUlpOverTheRulesRange) {
    const struct Range {
        const char *what;
        float lo, hi;
        int n;  // random samples; 0: step through the float bit patterns
    } ranges[] = {
        {"one turn: forest, aim, arrows", 0.0f, 2.0f * PI_F, 3000000},
        {"headings, several turns either way", -64.0f * PI_F, 64.0f * PI_F, 3000000},
        {"half angles of rotations", -PI_F, PI_F, 1000000},
        {"gait sway, 0.31 of the phase", 0.0f, 0.31f * 6283.1855f, 1000000},
        {"pulling gait, twice the phase", 0.0f, 2.0f * 6283.1855f, 1000000},
        {"every 64th float", 0x1p-20f, 2.0f * 6283.1855f, 0},
    };
    Rng r;
    rng_seed(&r, 1);
    long total = 0, exact = 0;
    for (const Range &g : ranges) {
        Worst ws, wc;
        uint32_t b = float_bits(g.lo), b_end = float_bits(g.hi);
        for (int i = 0;; i++) {
            float x;
            if (g.n) {
                if (i >= g.n) break;
                x = rng_range(&r, g.lo, g.hi);
            } else {
                if (b > b_end) break;
                x = from_bits(b);
                b += 64;
            }
            float s, c;
            dm_sincosf(x, &s, &c);
            float ws_ = (float)sin((double)x), wc_ = (float)cos((double)x);
            int64_t us = ulps(s, ws_), uc = ulps(c, wc_);
            ws.see(us, x, 0, s, ws_);
            wc.see(uc, x, 0, c, wc_);
            total += 2;
            exact += (us == 0) + (uc == 0);
        }
        EXPECT_LE(ws.ulps, 1) << g.what << ": sin(" << ws.x << ") = " << ws.got << " want " << ws.want;
        EXPECT_LE(wc.ulps, 1) << g.what << ": cos(" << wc.x << ") = " << wc.got << " want " << wc.want;
    }
    EXPECT_GE(total, 2 * 10000000L);
    // Evaluated in double and rounded once, results are correctly rounded but
    // for the rare argument whose true value lies next to a rounding boundary.
    EXPECT_LT(total - exact, total / 100000) << (total - exact) << " of " << total << " not correctly rounded";
}

TEST(Dmath, SinCosAgreeWithSeparateCallsAndHandleLargeArguments) {
    Rng r;
    rng_seed(&r, 2);
    Worst ws, wc;
    for (int i = 0; i < 1000000; i++) {
        // Any finite float, small and huge alike: the reduction is exact.
        uint32_t b = rng_word(&r) & 0x7FFFFFFFu;
        if (b >= 0x7F800000u) continue;
        float x = from_bits(b | (i & 1 ? 0x80000000u : 0u));
        float s = dm_sinf(x), c = dm_cosf(x);
        float s2, c2;
        dm_sincosf(x, &s2, &c2);
        ASSERT_EQ(ordered(s), ordered(s2));
        ASSERT_EQ(ordered(c), ordered(c2));
        ws.see(ulps(s, (float)sinl((long double)x)), x, 0, s, (float)sinl((long double)x));
        wc.see(ulps(c, (float)cosl((long double)x)), x, 0, c, (float)cosl((long double)x));
    }
    EXPECT_LE(ws.ulps, 1) << "sin(" << ws.x << ") = " << ws.got << " want " << ws.want;
    EXPECT_LE(wc.ulps, 1) << "cos(" << wc.x << ") = " << wc.got << " want " << wc.want;
}

TEST(Dmath, Atan2WithinOneUlpOverThePlane) {
    Rng r;
    rng_seed(&r, 3);
    Worst w;
    const int n = 10000000;
    for (int i = 0; i < n; i++) {
        float y, x;
        if (i % 2 == 0) {
            // The ranges the rules use: directions on the ground plane.
            y = rng_range(&r, -1000.0f, 1000.0f);
            x = rng_range(&r, -1000.0f, 1000.0f);
        } else {
            // Any finite pair, sign included, magnitudes from subnormal to huge.
            uint32_t a = rng_word(&r), b = rng_word(&r);
            if ((a & 0x7F800000u) == 0x7F800000u || (b & 0x7F800000u) == 0x7F800000u) continue;
            y = from_bits(a);
            x = from_bits(b);
        }
        float got = dm_atan2f(y, x);
        float want = (float)atan2l((long double)y, (long double)x);
        w.see(ulps(got, want), y, x, got, want);
    }
    EXPECT_LE(w.ulps, 1) << "atan2(" << w.x << ", " << w.y << ") = " << w.got << " want " << w.want;
}

TEST(Dmath, Atan2SpecialCases) {
    const float inf = INFINITY;
    struct Case {
        float y, x;
    } cases[] = {
        {0.0f, 0.0f},   {-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f}, {0.0f, 5.0f},  {-0.0f, -5.0f},
        {3.0f, 0.0f},   {-3.0f, -0.0f}, {inf, 1.0f},  {-inf, -1.0f},  {1.0f, inf},   {1.0f, -inf},
        {-1.0f, -inf},  {inf, inf},    {inf, -inf},   {-inf, inf},    {-inf, -inf},  {1e-45f, 3e38f},
        {3e38f, 1e-45f}, {-1.0f, -1.0f},
    };
    for (const Case &c : cases) {
        float got = dm_atan2f(c.y, c.x);
        float want = atan2f(c.y, c.x);
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << c.y << "," << c.x;
        EXPECT_LE(ulps(got, (float)atan2l(c.y, c.x)), 1) << c.y << "," << c.x << " got " << got;
    }
    EXPECT_TRUE(std::isnan(dm_atan2f(NAN, 1.0f)));
    EXPECT_TRUE(std::isnan(dm_atan2f(1.0f, NAN)));
}

TEST(Dmath, OtherFunctionsWithinOneUlp) {
    struct Fn {
        const char *name;
        float (*ours)(float);
        long double (*ref)(long double);
        float lo, hi;
    } fns[] = {
        {"atan", dm_atanf, atanl, -1e4f, 1e4f},
        {"atan small", dm_atanf, atanl, -2.0f, 2.0f},
        {"tan", dm_tanf, tanl, -20.0f, 20.0f},
        {"asin", dm_asinf, asinl, -1.0f, 1.0f},
        {"acos", dm_acosf, acosl, -1.0f, 1.0f},
        {"exp", dm_expf, expl, -100.0f, 88.0f},
        {"log", dm_logf, logl, 1e-30f, 1e30f},
        {"log near 1", dm_logf, logl, 0.5f, 2.0f},
    };
    for (const Fn &f : fns) {
        Rng r;
        rng_seed(&r, 4);
        Worst w;
        for (int i = 0; i < 1000000; i++) {
            float x = rng_range(&r, f.lo, f.hi);
            float got = f.ours(x);
            float want = (float)f.ref((long double)x);
            w.see(ulps(got, want), x, 0, got, want);
        }
        EXPECT_LE(w.ulps, 1) << f.name << "(" << w.x << ") = " << w.got << " want " << w.want;
    }
    // Exact points and domain errors.
    EXPECT_EQ(dm_acosf(1.0f), 0.0f);
    EXPECT_EQ(dm_acosf(-1.0f), (float)M_PI);
    EXPECT_EQ(dm_asinf(1.0f), (float)M_PI_2);
    EXPECT_TRUE(std::isnan(dm_acosf(1.0000001f)));
    EXPECT_TRUE(std::isnan(dm_asinf(-1.5f)));
    EXPECT_TRUE(std::isnan(dm_logf(-1.0f)));
    EXPECT_EQ(dm_logf(0.0f), -INFINITY);
    EXPECT_EQ(dm_expf(0.0f), 1.0f);
    EXPECT_EQ(dm_expf(-200.0f), 0.0f);
    EXPECT_EQ(dm_expf(100.0f), INFINITY);
    EXPECT_TRUE(std::isnan(dm_sinf(INFINITY)));
    EXPECT_TRUE(std::isnan(dm_cosf(NAN)));
    EXPECT_EQ(std::signbit(dm_sinf(-0.0f)), 1);
}

TEST(Dmath, PowWithinOneUlp) {
    Rng r;
    rng_seed(&r, 5);
    Worst w;
    for (int i = 0; i < 1000000; i++) {
        float x = rng_range(&r, 0.0f, 4.0f);
        float y = rng_range(&r, -8.0f, 8.0f);
        float got = dm_powf(x, y);
        float want = (float)powl((long double)x, (long double)y);
        w.see(ulps(got, want), x, y, got, want);
    }
    EXPECT_LE(w.ulps, 1) << "pow(" << w.x << ", " << w.y << ") = " << w.got << " want " << w.want;
    EXPECT_EQ(dm_powf(0.0f, 2.0f), 0.0f);
    EXPECT_EQ(dm_powf(0.0f, -2.0f), INFINITY);
    EXPECT_EQ(dm_powf(5.0f, 0.0f), 1.0f);
    EXPECT_EQ(dm_powf(1.0f, 1e30f), 1.0f);
    EXPECT_TRUE(std::isnan(dm_powf(-2.0f, 0.5f)));
    // Double precision pow as the colour curve evaluates it.
    for (double y : {2.4000000953674316, 0.41666001081466675, -3.5, 17.25}) {
        for (double x : {0.5, 0.0521327, 0.999, 3.75}) {
            double want = (double)powl((long double)x, (long double)y);
            EXPECT_NEAR(dm_pow(x, y), want, want * 1e-14) << x << "^" << y;
        }
    }
}

// The library must be compiled without fused multiply-add: with these values
// a*b rounds to 1 + 2^-11 in float, so the unfused a*b + c is exactly 0 while
// a fused evaluation keeps the 2^-24 that the rounding dropped.
TEST(Dmath, RulesLibraryIsBuiltWithoutContraction) {
    float a = 1.0f + 0x1p-12f;
    float c = -(1.0f + 0x1p-11f);
    EXPECT_EQ(dm_mul_add(a, a, c), 0.0f);
    EXPECT_NE((float)std::fma((double)a, (double)a, (double)c), 0.0f);
}
