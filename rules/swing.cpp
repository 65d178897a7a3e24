// The chopping swing's timing and lunge.
#include "rules/swing.h"

#include "rules/dmath.h"

namespace {
const float STEP = 1.0f / 30.0f;
const float LUNGE_PEAK = 3.7375412f;
const float LUNGE_FROM = 0.2408f;
const float LUNGE_TO = 0.4816f;
}  // namespace

float swing_length(int style) { return style == 2 ? 1.3f : 0.86f; }

int swing_steps(int style) { return style == 2 ? SWING_STEPS_LONG : SWING_STEPS; }

float swing_lunge(float t, int style) {
    if (style == 2 || !(t >= LUNGE_FROM && t <= LUNGE_TO)) return 0.0f;
    float s = dm_sinf((t - LUNGE_FROM) * 3.14159265358979f / LUNGE_FROM);
    return LUNGE_PEAK * s * s;
}

int swing_next_style(int style) { return style >= 0 && style < 2 ? style + 1 : 0; }

bool swing_chain_due(float t, int style) { return style != 2 && t / 0.86f >= 0.7f; }

float steps_time(int n) {
    float t = 0.0f;
    for (int i = 0; i < n; i++) t += STEP;
    return t;
}

int steps_for_time(float t) {
    if (!(t > 0.0f)) return 0;
    // Beyond this the float sum creeps too slowly to matter: the action is
    // as good as unlimited.
    if (t >= 600.0f) return STEPS_MAX;
    float s = 0.0f;
    int n = 0;
    while (s < t && n < STEPS_MAX) {
        s += STEP;
        n++;
    }
    return n;
}
