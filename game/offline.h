// Offline play: the stand-in game server (server/) run in this process
// behind a Link. There is one stand-in per process.
#pragma once
#include <cstdint>

#include "game/args.h"
#include "game/link.h"

// A full day in the offline world lasts this many seconds.
#define OFFLINE_DAY_SECONDS 1200.0f

struct OfflineConfig {
    int32_t seed;   // world seed
    float day;      // time of day to start at, 0-1 (0.5 noon); below 0: the server's own
    float latency;  // seconds, one way
    float jitter;   // seconds
    float loss;     // 0-1, share of snapshots lost
};

// The offline world and network the command line asks for.
void offline_config(const GameArgs *a, OfflineConfig *out);

// Starts the stand-in at host time now and joins it as nick. 1 and *out on
// success, 0 when the server takes no player.
int offline_open(Link *out, const OfflineConfig *cfg, const char *nick, double now);

struct Server;
// The running stand-in and the own player's id in it, for tests that play
// the server's part (a push, a teleport).
Server *offline_server(void);
int offline_player(void);
