// Seeded random streams and 2-D value noise shared by the server and every
// client. The generator is a single 32-bit word owned by the caller; the
// order and number of draws is part of the world format, so every rng_
// operation except rng_seed advances the state by exactly one step, whatever
// its arguments and result.
#pragma once
#include <cstdint>

typedef uint32_t Rng;

// The state becomes the seed's bit pattern, with no mixing. Draws nothing.
void rng_seed(Rng *r, int32_t seed);
// Unit value u = t * 2^-32 of the next output word t: 0 <= u < 1.
double rng_next(Rng *r);
// u rounded to float, never 1.0 (rounding up to 1 gives 0.99999994).
float rng_float(Rng *r);
// (hi - lo) * f + lo in float with f as rng_float. The float rounding can
// give hi itself when f is 0.99999994; the server computes it the same way.
float rng_range(Rng *r, float lo, float hi);
// trunc(u * n), at most n - 1 (so n <= 0 gives n - 1, and INT_MIN gives
// INT_MAX, the two's-complement wrap).
int rng_int(Rng *r, int n);
// True exactly when p > u; draws even for p 0 or 1.
bool rng_chance(Rng *r, float p);

// Next 32-bit output word (one step), for callers that need the raw bits.
uint32_t rng_word(Rng *r);

// Lattice hash in [0, 1] (1.0 itself only for the largest hash word).
float noise_hash(uint32_t ix, uint32_t iy);
// Smooth value noise in [0, 1]: bilinear blend of the four lattice corners
// with smoothstep weights.
float noise_value(float x, float y);
// Four octaves of noise_value, normalised to [0, 1].
float noise_fbm(float x, float y);
