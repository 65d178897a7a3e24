// A script played without a window: the session, the actions and the goals
// stepped exactly as the drawing host steps them, one fixed step per loop,
// so a script ends in the same state with or without drawing. With
// --realtime each step waits for the clock and the sound plays.
#pragma once
#include "game/args.h"
#include "game/replay.h"

// Plays the script as nick; the process's exit status.
int headless_run(const GameArgs *a, const Replay *r, const char *nick);
