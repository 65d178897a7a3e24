// Recorded input scripts: one line per fixed step, "KEYS DX DY", KEYS being
// "-" for none or the held keys' names (game/keys.h) joined by "+", DX and
// DY the mouse motion in pixels during that step. Lines that are empty or
// start with "#" are not steps.
#pragma once
#include <cstdint>

// Steps a script may hold: an hour at 30 steps per second.
enum { REPLAY_MAX = 108000 };

struct ReplayStep {
    uint32_t keys;  // GK_* bits
    float dx, dy;
};

struct Replay {
    ReplayStep steps[REPLAY_MAX];
    int32_t count;
};

// One line (without its line break): 1 and *out for a step, 0 for a line
// that is no step, -1 with a message in err for a malformed one.
int replay_line(const char *line, ReplayStep *out, char *err, int cap);
// Reads a whole script. 1 on success; 0 with "FILE:LINE: message" in err.
int replay_load(const char *path, Replay *r, char *err, int cap);
