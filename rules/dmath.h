// Deterministic transcendental functions for the game rules.
//
// The platform's math library differs between compilers, versions and
// machines in the last bit, which would make the server and the clients grow
// different worlds. These functions use only IEEE add, multiply, divide and
// square root in a fixed order (argument reduction and polynomials evaluated
// in double, rounded once to float at the end), so every build gives the same
// bits. The float functions are within one unit in the last place of the
// true value (almost always correctly rounded).
//
// Square root, floor and fmod are exact in IEEE arithmetic and may be taken
// from <cmath> directly.
#pragma once

float dm_sinf(float x);
float dm_cosf(float x);
// Sine and cosine of one angle with a single argument reduction.
void dm_sincosf(float x, float *s, float *c);
float dm_tanf(float x);
float dm_atanf(float x);
// Angle of the point (x, y) in (-pi, pi], with the usual IEEE special cases.
float dm_atan2f(float y, float x);
// Argument outside [-1, 1] gives NaN.
float dm_asinf(float x);
float dm_acosf(float x);
float dm_expf(float x);
// Natural logarithm: 0 gives -inf, negative gives NaN.
float dm_logf(float x);
// x to the power y for x >= 0 (negative x gives NaN unless y is 0).
float dm_powf(float x, float y);

// Double-precision building blocks (accurate to a few units in the last
// place of a double; deterministic like the rest).
double dm_atan(double x);
double dm_exp(double x);
double dm_log(double x);
double dm_pow(double x, double y);

// a*b + c in single precision as the rules library compiles it. A test
// compares it with the unfused result to prove the library is built without
// multiply-add contraction.
float dm_mul_add(float a, float b, float c);
