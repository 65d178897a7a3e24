// The tutorial's progress bits (HUD_GOAL_*), decided by the host from what
// the server tells the player and what the player asked for: a stone axe
// coming into the inventory, a tree the player chopped falling, a log the
// player dragged from outside the village's wood yard (the client world's
// layout) left lying in it, a tent placed, a workbench built, a
// hare falling to the player's spear. The bits are kept per player name in
// the game's own settings file, GOALS_FILE in the settings folder (not the
// launcher's client.cfg, which the launcher rewrites in its fixed format),
// so a restart does not repeat the tutorial.
#pragma once
#include <cstdint>

#include "rules/content.h"
#include "rules/inv.h"
#include "rules/net.h"

#define GOALS_FILE "game.cfg"
// Player names the file remembers; the least recently saved one goes first.
enum { GOALS_NAMES = 64 };

// Seconds after a throw in which a hare that falls counts as the thrower's.
#define GOALS_SPEAR_WINDOW 4.0f
// How near the requested place a new structure must appear to be the one
// the player put up, metres.
#define GOALS_PLACE_NEAR 0.75f

struct Goals {
    uint8_t bits;
    char nick[NET_NAME];
    int16_t axes;          // stone axes at the last inventory, -1 before the first
    int32_t chop_tree;     // tree the player last set about chopping, -1 none
    uint8_t want_kind;     // structure kind last asked to be placed
    uint8_t want_on;
    float want_x, want_z;
    int32_t placed[3];     // id of the player's own structure per kind, -1 none
    uint16_t dragged;      // log the player dragged last, 0xFFFF none
    uint8_t dragged_out;   // it was last seen outside the wood yard
    double throw_at;       // host time of the last spear throw, -1 none
    double now;
    uint8_t hare_dead[NET_HARES];
    uint8_t hares_known;
};

extern Goals g_goals;

// Starts a session for the player: the bits remembered for the name (0 for
// a new one); everything else forgotten.
void goals_start(const char *nick);
uint8_t goals_bits(void);
// Sets bits; a bit newly set is saved at once.
void goals_set(uint8_t bits);

// What the player did, as the actions module sends it.
void goals_note_chop(int tree);
void goals_note_build(int kind, float x, float z);
void goals_note_throw(double now);

// What the server said, in arrival order; now is the host time.
void goals_inventory(const Content *c, const Inv *inv);
void goals_event(const Event *e);
void goals_snapshot(const Snap *s, int me, double now);

// The file: the bits remembered for a name in the file at path (0 when
// none), and the bits written for the name, the other names kept. 1 on
// success.
uint8_t goals_file_read(const char *path, const char *nick);
int goals_file_write(const char *path, const char *nick, uint8_t bits);
