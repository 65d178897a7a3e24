#include "rules/dmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Every function below uses only +, -, *, /, sqrt, floor and exact scaling
// by powers of two, in a fixed order, so the results are the same bits on
// every compiler and machine (the library is built without contraction and
// with SSE2 arithmetic).

namespace {

const double PI = 3.141592653589793;
const double PIO2 = 1.5707963267948966;
const double LN2_HI = 0.6931471803691238;  // ln 2 to 32 bits: k * LN2_HI is exact
const double LN2_LO = 1.9082149292705877e-10;
const double INV_LN2 = 1.4426950408889634;

// The binary digits of 2/pi, 288 of them, most significant first. Enough for
// the exact reduction of any finite float argument.
const uint32_t TWO_OVER_PI[9] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
    0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A,
};

typedef unsigned __int128 u128;

double bits_to_double(uint64_t b) {
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// 2^k for -1022 <= k <= 1023, exact.
double pow2(int k) { return bits_to_double((uint64_t)(k + 1023) << 52); }

// 64 bits of 2/pi starting at bit p (0 is the first bit after the point).
uint64_t two_over_pi_bits(int p) {
    int w = p / 32, b = p % 32;
    u128 t = ((u128)TWO_OVER_PI[w] << 64) | ((u128)TWO_OVER_PI[w + 1] << 32) | TWO_OVER_PI[w + 2];
    return (uint64_t)(t >> (32 - b));
}

// Reduces a finite float with |x| >= pi/4: returns r in [-pi/4, pi/4] (as a
// double) and the quadrant q with |x| = q*pi/2 + r (mod 2*pi). The reduction
// multiplies the float's 24-bit integer mantissa by a 96-bit window of 2/pi,
// skipping the leading bits whose products are multiples of 4, so it is exact
// to about 2^-70 for every argument, however large.
double reduce(float ax, int *q) {
    uint32_t bits = float_bits(ax);
    int E = (int)((bits >> 23) & 0xff);
    uint64_t m = (bits & 0x7fffff) | 0x800000;
    int e = E - 150;  // ax = m * 2^e
    int s = e - 1 > 1 ? e - 1 : 1;  // first bit of 2/pi that matters
    u128 w = ((u128)two_over_pi_bits(s - 1) << 32) | (two_over_pi_bits(s + 63) >> 32);
    u128 p = (u128)m * w;  // ax * 2/pi = p * 2^-sh (mod 4)
    int sh = s + 95 - e;   // 94..120
    u128 one = (u128)1 << sh;
    u128 frac = p & (one - 1);
    int quad = (int)((p >> sh) & 3);
    double sign = 1.0;
    if (frac >= one >> 1) {  // round to the nearest quadrant
        frac = one - frac;
        quad = (quad + 1) & 3;
        sign = -1.0;
    }
    double f = (double)(uint64_t)(frac >> 64) * 18446744073709551616.0 + (double)(uint64_t)frac;
    f = f * pow2(-sh);
    *q = quad;
    return sign * f * PIO2;
}

// Taylor polynomials on [-pi/4, pi/4], Horner in r^2; the truncation error is
// far below a double's rounding.
double sin_poly(double r) {
    double z = r * r;
    double p = 1.0 / 355687428096000.0;   // 1/17!
    p = p * z - 1.0 / 1307674368000.0;    // 1/15!
    p = p * z + 1.0 / 6227020800.0;       // 1/13!
    p = p * z - 1.0 / 39916800.0;         // 1/11!
    p = p * z + 1.0 / 362880.0;           // 1/9!
    p = p * z - 1.0 / 5040.0;             // 1/7!
    p = p * z + 1.0 / 120.0;              // 1/5!
    p = p * z - 1.0 / 6.0;                // 1/3!
    return r + r * (z * p);
}

double cos_poly(double r) {
    double z = r * r;
    double p = -1.0 / 6402373705728000.0; // 1/18!
    p = p * z + 1.0 / 20922789888000.0;   // 1/16!
    p = p * z - 1.0 / 87178291200.0;      // 1/14!
    p = p * z + 1.0 / 479001600.0;        // 1/12!
    p = p * z - 1.0 / 3628800.0;          // 1/10!
    p = p * z + 1.0 / 40320.0;            // 1/8!
    p = p * z - 1.0 / 720.0;              // 1/6!
    p = p * z + 1.0 / 24.0;               // 1/4!
    // 1 - z/2 + z^2 p, with the small terms summed first.
    return 1.0 + (z * z * p - z * 0.5);
}

// Sine and cosine of a float argument, in double.
void sincos_d(float x, double *s, double *c) {
    if (std::isnan(x) || std::isinf(x)) {
        *s = *c = NAN;
        return;
    }
    if (x == 0.0f) {  // keep the sign of zero
        *s = x;
        *c = 1.0;
        return;
    }
    float ax = x < 0 ? -x : x;
    if (ax < 0.78539816f) {
        *s = sin_poly(x);
        *c = cos_poly(x);
        return;
    }
    int q;
    double r = reduce(ax, &q);
    double sr = sin_poly(r), cr = cos_poly(r);
    double sv, cv;
    switch (q) {
    case 0: sv = sr; cv = cr; break;
    case 1: sv = cr; cv = -sr; break;
    case 2: sv = -sr; cv = -cr; break;
    default: sv = -cr; cv = sr; break;
    }
    *s = x < 0 ? -sv : sv;
    *c = cv;
}

}  // namespace

void dm_sincosf(float x, float *s, float *c) {
    double sd, cd;
    sincos_d(x, &sd, &cd);
    *s = (float)sd;
    *c = (float)cd;
}

float dm_sinf(float x) {
    double s, c;
    sincos_d(x, &s, &c);
    return (float)s;
}

float dm_cosf(float x) {
    double s, c;
    sincos_d(x, &s, &c);
    return (float)c;
}

float dm_tanf(float x) {
    double s, c;
    sincos_d(x, &s, &c);
    return (float)(s / c);
}

double dm_atan(double x) {
    if (std::isnan(x)) return x;
    double t = x < 0 ? -x : x;
    int inv = 0;
    if (t > 1.0) {
        t = 1.0 / t;
        inv = 1;
    }
    // Halve the angle twice: atan(t) = 2 atan(t / (1 + sqrt(1 + t^2))), so
    // the series below runs on |t| <= tan(pi/16).
    t = t / (1.0 + std::sqrt(1.0 + t * t));
    t = t / (1.0 + std::sqrt(1.0 + t * t));
    double z = t * t;
    double p = 1.0 / 29.0;
    p = p * z - 1.0 / 27.0;
    p = p * z + 1.0 / 25.0;
    p = p * z - 1.0 / 23.0;
    p = p * z + 1.0 / 21.0;
    p = p * z - 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z - 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z - 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z - 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z - 1.0 / 3.0;
    double a = 4.0 * (t + t * (z * p));
    if (inv) a = PIO2 - a;
    return x < 0 ? -a : a;
}

float dm_atanf(float x) { return (float)dm_atan((double)x); }

float dm_atan2f(float y, float x) {
    if (std::isnan(x) || std::isnan(y)) return NAN;
    double ay = y < 0 ? -(double)y : (double)y;
    double ax = x < 0 ? -(double)x : (double)x;
    int neg_y = std::signbit(y);
    int neg_x = std::signbit(x);
    double a;
    if (ay == 0.0) {
        a = neg_x ? PI : 0.0;
    } else if (std::isinf(ax) && std::isinf(ay)) {
        a = neg_x ? 0.75 * PI : 0.25 * PI;
    } else if (ax == 0.0 || std::isinf(ay)) {
        a = PIO2;
    } else if (std::isinf(ax)) {
        a = neg_x ? PI : 0.0;
    } else {
        a = dm_atan(ay / ax);  // the quotient of two floats never overflows a double
        if (neg_x) a = PI - a;
    }
    return (float)(neg_y ? -a : a);
}

float dm_asinf(float x) {
    double d = x;
    if (!(d >= -1.0 && d <= 1.0)) return NAN;
    if (d == 1.0) return (float)PIO2;
    if (d == -1.0) return (float)-PIO2;
    return (float)dm_atan(d / std::sqrt((1.0 - d) * (1.0 + d)));
}

float dm_acosf(float x) {
    double d = x;
    if (!(d >= -1.0 && d <= 1.0)) return NAN;
    if (d == -1.0) return (float)PI;
    // acos x = 2 atan(sqrt((1 - x) / (1 + x))): no cancellation near either end.
    return (float)(2.0 * dm_atan(std::sqrt((1.0 - d) / (1.0 + d))));
}

double dm_exp(double x) {
    if (std::isnan(x)) return x;
    if (x > 709.8) return INFINITY;
    if (x < -745.2) return 0.0;
    double k = std::floor(x * INV_LN2 + 0.5);
    double r = (x - k * LN2_HI) - k * LN2_LO;  // |r| <= ~0.347
    double p = 1.0 / 355687428096000.0;  // 1/17!
    p = p * r + 1.0 / 20922789888000.0;
    p = p * r + 1.0 / 1307674368000.0;
    p = p * r + 1.0 / 87178291200.0;
    p = p * r + 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    double e = 1.0 + (r + r * r * p);
    int ki = (int)k;
    // Scale in two exact steps so that results near the ends of the range
    // (subnormal or just below overflow) come out right.
    int k1 = ki / 2, k2 = ki - k1;
    return e * pow2(k1) * pow2(k2);
}

double dm_log(double x) {
    if (std::isnan(x) || x < 0.0) return NAN;
    if (x == 0.0) return -INFINITY;
    if (std::isinf(x)) return x;
    int e;
    double m = std::frexp(x, &e);  // exact: m in [0.5, 1)
    if (m < 0.7071067811865476) {
        m = m * 2.0;
        e -= 1;
    }
    double s = (m - 1.0) / (m + 1.0);  // |s| <= 0.1716
    double z = s * s;
    double p = 1.0 / 29.0;
    p = p * z + 1.0 / 27.0;
    p = p * z + 1.0 / 25.0;
    p = p * z + 1.0 / 23.0;
    p = p * z + 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    double lm = 2.0 * s + 2.0 * s * (z * p);
    double de = (double)e;
    return de * LN2_HI + (de * LN2_LO + lm);
}

double dm_pow(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return NAN;
    if (y == 0.0 || x == 1.0) return 1.0;
    if (x < 0.0) return NAN;
    if (x == 0.0) return y > 0.0 ? 0.0 : INFINITY;
    return dm_exp(y * dm_log(x));
}

float dm_expf(float x) { return (float)dm_exp((double)x); }
float dm_logf(float x) { return (float)dm_log((double)x); }
float dm_powf(float x, float y) { return (float)dm_pow((double)x, (double)y); }

float dm_mul_add(float a, float b, float c) { return a * b + c; }
