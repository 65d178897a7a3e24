// The chopping swing as it moves its player: length, forward lunge and the
// style chain. The server and the client's prediction both step a swing with
// these functions, one call per input, so their results must agree bit for
// bit: every time is a float sum of 1/30 s steps, never a product.
#pragma once
#include <cstdint>

enum {
    SWING_STYLES = 3,
    SWING_STEPS = 26,       // whole steps of a 0.86 s swing (styles 0 and 1)
    SWING_STEPS_LONG = 39,  // whole steps of the 1.3 s swing (style 2)
    SWING_CHAIN = 11,       // inputs after a swing during which the next one chains
    STEPS_MAX = 100000,     // an action without an end
};

// Seconds a swing of the style lasts: 1.3 for style 2, 0.86 otherwise.
float swing_length(int style);
// Whole 1/30 s steps of the swing: SWING_STEPS_LONG for style 2, else SWING_STEPS.
int swing_steps(int style);
// Forward speed (m/s) t seconds into a swing: 3.7375412 sin^2 of the lunge
// window 0.2408-0.4816 s for styles 0 and 1, 0 outside it and for style 2.
float swing_lunge(float t, int style);
// Style of the next swing in a chain: 0, 1, 2, then 0 again.
int swing_next_style(int style);
// A queued swing of styles 0 and 1 starts once t / 0.86 reaches 0.7.
bool swing_chain_due(float t, int style);
// n steps of 1/30 s summed in float (n <= 0 gives 0).
float steps_time(int n);
// Whole 1/30 s steps, summed in float, until the sum reaches t; at most
// STEPS_MAX (NaN and t <= 0 give 0).
int steps_for_time(float t);
