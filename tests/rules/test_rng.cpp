#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "rules/rng.h"

namespace {

float float_from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

// Finds a state whose next draw has the given output word class by search
// over a modest range (the generator is a bijection of the step counter).
bool find_state_with_word_above(uint32_t min_word, Rng *out) {
    for (uint32_t s = 0; s < 400000000u; s += 1) {
        Rng r = s;
        if (rng_word(&r) >= min_word) {
            *out = s;
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(Rng, GoldenWordsSeedZeroAndSeed12345) {
    // Golden values pinning the published generator.
    const uint32_t seed0[4] = {0x4434B462u, 0x00159C37u, 0x39285B08u, 0x256D8104u};
    Rng r;
    rng_seed(&r, 0);
    for (int i = 0; i < 4; i++) {
        Rng before = r;
        double u = rng_next(&r);
        EXPECT_EQ(u, seed0[i] / 4294967296.0) << "draw " << i;
        EXPECT_EQ(r, before + 0x6D2B79F5u);
    }
    rng_seed(&r, 12345);
    EXPECT_EQ(rng_next(&r), 0xFACF78C5u / 4294967296.0);
    EXPECT_NEAR(0xFACF78C5u / 4294967296.0, 0.9797283, 1e-7);
}

TEST(Rng, SeedIsBitPatternWithoutMixing) {
    Rng r = 77;
    rng_seed(&r, -1);
    EXPECT_EQ(r, 0xFFFFFFFFu);
    rng_seed(&r, INT32_MIN);
    EXPECT_EQ(r, 0x80000000u);
}

// Every operation but the seed advances the state by exactly one step,
// whatever its arguments: the world format counts draws.
TEST(Rng, EveryOperationAdvancesExactlyOneStep) {
    struct Op {
        const char *name;
        void (*call)(Rng *);
    };
    const Op ops[] = {
        {"next", [](Rng *r) { (void)rng_next(r); }},
        {"float", [](Rng *r) { (void)rng_float(r); }},
        {"range", [](Rng *r) { (void)rng_range(r, 2.0f, 5.0f); }},
        {"range empty", [](Rng *r) { (void)rng_range(r, 3.0f, 3.0f); }},
        {"int 1", [](Rng *r) { (void)rng_int(r, 1); }},
        {"int 0", [](Rng *r) { (void)rng_int(r, 0); }},
        {"int -5", [](Rng *r) { (void)rng_int(r, -5); }},
        {"int big", [](Rng *r) { (void)rng_int(r, 2147483647); }},
        {"chance 0", [](Rng *r) { (void)rng_chance(r, 0.0f); }},
        {"chance 1", [](Rng *r) { (void)rng_chance(r, 1.0f); }},
        {"chance nan", [](Rng *r) { (void)rng_chance(r, NAN); }},
        {"word", [](Rng *r) { (void)rng_word(r); }},
    };
    for (const Op &op : ops) {
        for (uint32_t start : {0u, 1u, 0x92D68CA2u, 0xFFFFFFFFu, 12345u}) {
            Rng r = start;
            op.call(&r);
            EXPECT_EQ(r, start + 0x6D2B79F5u) << op.name << " from " << start;
        }
    }
}

TEST(Rng, DerivedDrawsFollowTheUnitValue) {
    Rng a, b;
    rng_seed(&a, 20261117);
    for (int i = 0; i < 20000; i++) {
        b = a;
        double u = rng_next(&b);
        Rng c = a;
        float f = rng_float(&c);
        EXPECT_EQ(f, (float)u < 1.0f ? (float)u : 0.99999994f);
        c = a;
        EXPECT_EQ(rng_int(&c, 7), (int)(u * 7.0));
        c = a;
        EXPECT_EQ(rng_chance(&c, 0.3f), (double)0.3f > u);
        c = a;
        EXPECT_EQ(rng_range(&c, -2.0f, 6.0f), 8.0f * f + -2.0f);
        a = b;
    }
}

TEST(Rng, FloatNeverReachesOneAndRangeCanReachHi) {
    // A word within half a float ulp of 2^32 rounds to 1.0f.
    Rng s;
    ASSERT_TRUE(find_state_with_word_above(0xFFFFFF80u, &s));
    Rng r = s;
    EXPECT_GE(rng_next(&r), 0.99999998);
    r = s;
    float f = rng_float(&r);
    EXPECT_EQ(f, float_from_bits(0x3F7FFFFFu));
    // With f = 0.99999994 the float rounding of (hi - lo) * f + lo gives hi
    // itself for these bounds; the algorithm is shared with the server, so
    // it is kept and the edge documented.
    r = s;
    EXPECT_EQ(rng_range(&r, 1.0f, 3.0f), 3.0f);
    r = s;
    EXPECT_EQ(rng_int(&r, 1), 0);
    r = s;
    EXPECT_EQ(rng_int(&r, 1000000), 999999);
    r = s;
    EXPECT_TRUE(rng_chance(&r, 1.0f));
}

TEST(Rng, IntAndChanceBoundsOverAStream) {
    Rng r;
    rng_seed(&r, 42);
    int hist[6] = {0};
    for (int i = 0; i < 60000; i++) {
        int k = rng_int(&r, 6);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 6);
        hist[k]++;
        EXPECT_FALSE(rng_chance(&r, 0.0f));
        EXPECT_TRUE(rng_chance(&r, 1.0f));
        EXPECT_EQ(rng_int(&r, 1), 0);
        float f = rng_float(&r);
        ASSERT_LT(f, 1.0f);
        ASSERT_GE(f, 0.0f);
    }
    for (int k = 0; k < 6; k++) EXPECT_NEAR(hist[k], 10000, 600) << k;
}

// For n <= 0 the result is n - 1 in wrapping 32-bit arithmetic, whatever
// the draw, and the state still advances by one step. INT_MIN wraps to
// INT_MAX (the sanitizer build catches a signed overflow there).
TEST(Rng, IntOfNonPositiveBoundsWraps) {
    struct Case {
        int n, want;
    } cases[] = {{0, -1}, {-5, -6}, {INT_MIN + 1, INT_MIN}, {INT_MIN, INT_MAX}};
    const int32_t seeds[] = {0, 12345, -1};
    for (const Case &c : cases) {
        for (int32_t seed : seeds) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << " seed " << seed);
            Rng r, ref;
            rng_seed(&r, seed);
            rng_seed(&ref, seed);
            EXPECT_EQ(rng_int(&r, c.n), c.want);
            rng_word(&ref);
            EXPECT_EQ(r, ref);
        }
    }
}

TEST(Rng, SameSeedSameStream) {
    Rng a, b;
    rng_seed(&a, -987654);
    rng_seed(&b, -987654);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(rng_word(&a), rng_word(&b));
}

TEST(Noise, HashGoldenValues) {
    EXPECT_EQ(noise_hash(0, 0), 0.0f);
    EXPECT_EQ(noise_hash(1, 0), (float)(0x821471D6u / 4294967296.0));
    EXPECT_EQ(noise_hash(0, 1), (float)(0xC4ADA425u / 4294967296.0));
    EXPECT_NEAR(noise_hash(1, 0), 0.5081245f, 1e-7f);
    EXPECT_NEAR(noise_hash(0, 1), 0.7682745f, 1e-7f);
    // Wrap-around: -1 and 0xFFFFFFFF are the same lattice column.
    EXPECT_EQ(noise_hash((uint32_t)-1, 5u), noise_hash(0xFFFFFFFFu, 5u));
}

TEST(Noise, ValueAtLatticePointsEqualsHash) {
    const int pts[][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {-7, 12}, {300, -45}, {-100000, 99999}};
    for (auto &p : pts) {
        EXPECT_EQ(noise_value((float)p[0], (float)p[1]), noise_hash((uint32_t)p[0], (uint32_t)p[1]))
            << p[0] << "," << p[1];
    }
}

TEST(Noise, NegativeCoordinatesUseFloor) {
    // Halfway between -1 and 0 the smoothstep weight is 1/2: the blend of
    // the lattice values at x = -1 and x = 0 (y = 0 row only).
    float h_m1 = noise_hash((uint32_t)-1, 0), h_0 = noise_hash(0, 0);
    EXPECT_FLOAT_EQ(noise_value(-0.5f, 0.0f), h_m1 + (h_0 - h_m1) * 0.5f);
    // Truncation would have blended cells 0 and 1 instead.
    float h_1 = noise_hash(1, 0);
    EXPECT_NE(noise_value(-0.5f, 0.0f), h_0 + (h_1 - h_0) * 0.5f);
}

TEST(Noise, ContinuousWithFlatSlopeAtLatticePoints) {
    const float eps = 1e-3f;
    for (int cx = -3; cx <= 3; cx++) {
        for (float y : {-2.3f, 0.4f, 5.7f}) {
            float x = (float)cx;
            float left = noise_value(x - eps, y), mid = noise_value(x, y), right = noise_value(x + eps, y);
            // Continuity across the cell border, and a slope near zero
            // (smoothstep weight changes with eps^2).
            EXPECT_NEAR(left, mid, 1e-4f);
            EXPECT_NEAR(right, mid, 1e-4f);
        }
    }
}

TEST(Noise, RangesAndHugeOrOddInputs) {
    Rng r;
    rng_seed(&r, 3);
    for (int i = 0; i < 20000; i++) {
        float x = rng_range(&r, -500.0f, 500.0f), y = rng_range(&r, -500.0f, 500.0f);
        float v = noise_value(x, y), f = noise_fbm(x, y);
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
    // Far outside the int range the lattice still wraps without undefined
    // behaviour; the value stays a valid noise value.
    for (float big : {3e9f, -3e9f, 1e20f, -1e30f, 8388608.5f}) {
        float v = noise_value(big, 1.5f);
        EXPECT_GE(v, 0.0f) << big;
        EXPECT_LE(v, 1.0f) << big;
    }
}

TEST(Noise, FbmIsTheWeightedOctaveSum) {
    const float pts[][2] = {{0.3f, 0.7f}, {-12.25f, 3.5f}, {100.1f, -40.9f}};
    for (auto &p : pts) {
        float x = p[0], y = p[1];
        float s = 0.0f;
        s += noise_value(x, y) * 0.5f;
        s += noise_value(x * 2.03f, y * 2.03f) * 0.25f;
        s += noise_value(x * 4.1208997f, y * 4.1208997f) * 0.125f;
        s += noise_value(x * 8.365426f, y * 8.365426f) * 0.0625f;
        EXPECT_EQ(noise_fbm(x, y), s / 0.9375f);
    }
    // At the origin every octave sits on lattice point (0, 0) whose hash is 0.
    EXPECT_EQ(noise_fbm(0.0f, 0.0f), 0.0f);
}
