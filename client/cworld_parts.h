// Shared internals of the client world's modules (cworld_*.cpp only).
#pragma once
#include <cmath>
#include <cstdint>

#include "client/cworld.h"

// A float from the network: itself when finite, else the fallback.
inline float cw_finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
inline int cw_min(int a, int b) { return a < b ? a : b; }
inline float cw_clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// A float from the network turned into an integer lo..hi: truncated toward
// zero, NaN gives 0 (clamped into the range), out-of-range values clamp.
int64_t cw_trunc(float v, int64_t lo, int64_t hi);
// Copies a received text of at most cap bytes, which may lack its NUL, into
// dst of dcap bytes, always terminated.
void cw_text(char *dst, int dcap, const char *src, int cap);

// The own player's record in the newest snapshot, or null.
const SnapPlayer *cw_own_record(void);
// Reconciles the prediction with the snapshot just buffered (recv: host time).
void cw_reconcile(const Snap *s, double recv);
