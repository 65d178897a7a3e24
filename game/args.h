// The game's command line. The launcher passes --host, --port and --nick;
// the rest serve offline play, scripted runs and measurements.
#pragma once
#include <cstdint>

enum { ARGS_PATH = 512 };

struct GameArgs {
    char host[128];  // empty: none given
    uint16_t port;   // 0: none given
    char nick[20];   // empty: none given
    bool offline;    // asked for outright
    int32_t seed;
    float day;        // start time of day 0-1; below 0: the server's own
    char shot[ARGS_PATH];    // screenshot path, empty: none
    char replay[ARGS_PATH];  // input script, empty: live input
    int32_t frames;   // frames to run; 0: until the script ends or the window closes
    bool frames_set;
    bool net_set;
    float latency_ms, jitter_ms, loss_pct;
    bool stats;
    int32_t quality;  // drawing quality level (QUALITY_*); -1: none given
    bool no_draw;   // a script played without a window or drawing
    bool realtime;  // a script played at the pace of the clock, with sound
    bool trace;     // every change of the inventory or the goals printed
    bool help;
};

// The world seed offline play uses unless told.
#define ARGS_DEFAULT_SEED 20261117
// Frames before a screenshot unless --frames says.
#define ARGS_SHOT_FRAMES 90

// Fills *a from argv, then takes VIRELDA_GAME_SHOT, VIRELDA_GAME_REPLAY and
// VIRELDA_GAME_QUALITY from the environment where the command line gave no
// --shot, --replay or --quality
// (a program that starts the game, such as the launcher, can only pass
// those through the environment). 1 on success; 0 with a message in err.
int args_parse(int argc, char **argv, GameArgs *a, char *err, int cap);
// The usage text.
const char *args_usage(void);
