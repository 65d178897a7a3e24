#include "rules/rng.h"

#include <cmath>

// All state arithmetic is unsigned 32-bit with wrap-around; the float and
// double steps are written in the order the server evaluates them.

uint32_t rng_word(Rng *r) {
    uint32_t s = *r + 0x6D2B79F5u;
    *r = s;
    uint32_t t = (s ^ (s >> 15)) * (s | 1u);
    t = t ^ (t + (t ^ (t >> 7)) * (t | 61u));
    return t ^ (t >> 14);
}

void rng_seed(Rng *r, int32_t seed) { *r = (uint32_t)seed; }

double rng_next(Rng *r) { return (double)rng_word(r) * (1.0 / 4294967296.0); }

float rng_float(Rng *r) {
    float f = (float)rng_next(r);
    // Rounding to float can reach 1.0; keep the result below 1.
    return f >= 1.0f ? 0.99999994f : f;
}

float rng_range(Rng *r, float lo, float hi) {
    float f = rng_float(r);
    return (hi - lo) * f + lo;
}

int rng_int(Rng *r, int n) {
    double u = rng_next(r);
    // |u * n| < |n|, so the truncated value always fits an int.
    int k = (int)(u * (double)n);
    // n - 1 in wrapping arithmetic: INT_MIN gives INT_MAX, without the
    // signed overflow (unsigned to int conversion wraps in C++20).
    return k < n ? k : (int)((uint32_t)n - 1u);
}

bool rng_chance(Rng *r, float p) { return (double)p > rng_next(r); }

float noise_hash(uint32_t ix, uint32_t iy) {
    uint32_t h = ix * 374761393u + iy * 668265263u;
    h = h ^ (h >> 13);
    h = h * 1274126177u;
    h = h ^ (h >> 16);
    return (float)((double)h * (1.0 / 4294967296.0));
}

namespace {

// Lattice coordinate of an integral float as a wrapped 32-bit word. The float
// may lie outside the int range (a converted value out of range is undefined
// behaviour in C++), so go through 64 bits and map what does not fit, or
// NaN, to 0.
uint32_t lattice(float f) {
    if (!(f > -9.2e18f && f < 9.2e18f)) return 0u;
    return (uint32_t)(uint64_t)(int64_t)f;
}

}  // namespace

float noise_value(float x, float y) {
    float fx0 = std::floor(x), fy0 = std::floor(y);
    uint32_t ix = lattice(fx0), iy = lattice(fy0);
    float dx = x - fx0, dy = y - fy0;
    float sx = dx * dx * (3.0f - 2.0f * dx);
    float sy = dy * dy * (3.0f - 2.0f * dy);
    float h00 = noise_hash(ix, iy);
    float h10 = noise_hash(ix + 1u, iy);
    float h01 = noise_hash(ix, iy + 1u);
    float h11 = noise_hash(ix + 1u, iy + 1u);
    return (h00 + (h10 - h00) * sx + (h01 - h00) * sy) + (h00 - h10 - h01 + h11) * sx * sy;
}

float noise_fbm(float x, float y) {
    float sum = 0.0f;
    sum += noise_value(x, y) * 0.5f;
    sum += noise_value(x * 2.03f, y * 2.03f) * 0.25f;
    sum += noise_value(x * 4.1208997f, y * 4.1208997f) * 0.125f;
    sum += noise_value(x * 8.365426f, y * 8.365426f) * 0.0625f;
    return sum / 0.9375f;
}
