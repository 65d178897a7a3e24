// The client world: everything the client knows about the running game, in
// one process-wide record W. The game host decodes each server message into
// a record of rules/net.h and hands it to one cw_ operation; the scene, HUD
// and sound read W and the interpolation queries every frame.
//
// Every message is untrusted: ids and counts beyond their capacity are
// dropped where they arrive, texts are cut inside their arrays, floats that
// become integers or indices are checked first (NaN counts as 0). After any
// sequence of operations every count in W lies within its capacity.
//
// Nothing here allocates or touches the network or the screen. The figures
// of villagers and players live in W; the scene builds them on sight and
// the client world frees them when a look changes and on reset. Sound
// events go to the audio module. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/person.h"
#include "platform/types.h"
#include "rules/content.h"
#include "rules/hero.h"
#include "rules/inv.h"
#include "rules/look.h"
#include "rules/net.h"
#include "rules/world.h"

enum {
    CW_RING = 24,       // buffered snapshots
    CW_HISTORY = 128,   // unconfirmed inputs
    CW_INTENTS = 8,
    CW_POPUPS = 32,
    CW_BUBBLES = 32,
    CW_PUFFS = 120,
    CW_TEXT = NET_TEXT,
};

// Tree state bits (ClientWorld.gone).
enum { TREE_FELLED = 0x01, TREE_REGROWING = 0x02 };

// Predicted action kinds (ClientWorld.act).
enum {
    PACT_NONE = 0,
    PACT_HALT = 1,    // gives MOVE_HALT
    PACT_LOCKED = 2,  // gives MOVE_LOCKED
    PACT_STICK = 3,   // any stick input cancels it
    PACT_OTHER = 4,
    PACT_SWING = 5,
};

struct CwIntent {
    uint32_t input;  // input number the action starts at
    uint8_t kind;    // PACT_*
    float time;      // seconds the action lasts
    uint8_t reset;   // the predicted speed drops to 0
};

struct CwPopup {  // a floating text
    Vector3 pos;
    int32_t value;
    char text[CW_TEXT];
    float age;  // 0: slot free
};

struct CwPuff {  // a dust puff
    Vector3 pos;
    float age;  // 0: slot free
};

struct ClientWorld {
    uint8_t welcomed;
    int32_t me;    // own player id
    int32_t seed;  // world seed
    uint8_t mode;  // kept for the HUD
    Content content;
    World world;

    // Trees, by index.
    uint8_t gone[WORLD_MAX_TREES];  // TREE_*; nonzero: does not block
    float regrow[WORLD_MAX_TREES];  // 1 grown; below 1 regrowing
    float fall_t[WORLD_MAX_TREES];  // seconds into the fall, -1 standing
    float fall_a[WORLD_MAX_TREES], fall_b[WORLD_MAX_TREES];  // from the felling event
    float hit[WORLD_MAX_TREES];
    float shake[WORLD_MAX_TREES];

    // Persistent world changes, each record stored at its id.
    Thing loose[NET_THINGS];
    int32_t n_loose;  // one past the highest id seen
    uint8_t loose_on[NET_THINGS];
    Structure structs[NET_STRUCTS];
    uint8_t structs_on[NET_STRUCTS];
    float struct_flash[NET_STRUCTS];
    Log logs[NET_LOGS];
    uint8_t logs_on[NET_LOGS];
    float log_shake[NET_LOGS];

    // Village stock.
    uint16_t wood;    // firewood pieces stacked in the village
    int32_t stock_b;  // stored, not read by the core
    int32_t stock_c;

    // Villager looks, by villager id, and the figures the scene builds from
    // them (freed here when a look changes and on reset).
    Look looks[NET_VILLAGERS];
    uint8_t look_on[NET_VILLAGERS];
    uint8_t look_byte[NET_VILLAGERS];
    Person villager_fig[NET_VILLAGERS];

    // Player names and bytes, by player id.
    char names[NET_PLAYERS][NET_NAME];
    uint8_t name_byte[NET_PLAYERS];
    // Player figures, by slot, built by the scene when first drawn.
    Person player_fig[NET_PLAYERS];

    // Snapshot ring: ring[newest] is the newest of n_snaps; the oldest is
    // ring[(next - n_snaps) mod CW_RING].
    Snap ring[CW_RING];
    double ring_recv[CW_RING];  // receive times, host clock
    int32_t n_snaps;
    int32_t next;    // slot the next snapshot goes to
    int32_t newest;  // slot of the newest, -1 for none

    // Time base: the server time was est at host time base.
    double est, base;
    uint8_t has_base;
    double now;  // host clock last given to cw_render_time

    // Prediction of the own player.
    Hero pred;
    Hero pred_prev;  // before the latest step; drawing blends the two
    Input history[CW_HISTORY];
    int32_t n_history;
    CwIntent intents[CW_INTENTS];
    int32_t n_intents;
    uint8_t act;         // PACT_*
    int32_t act_steps;   // steps the action still runs
    float act_t;         // seconds into a swing
    uint8_t cut_style;   // style of the running swing, 0-2
    uint8_t cut_next;    // style a chained swing will use
    uint8_t cut_queued;  // a further swing is queued
    uint8_t chain;       // inputs left in the chain window
    uint8_t focus;
    uint8_t prev_keys, ack_keys;
    uint16_t mods;  // from the newest snapshot
    float pull;
    Vector3 offset;  // drawing correction, fades in cw_tick
    float alpha;     // fraction of the current step, 0-1
    double warn_time;  // host time of the first reconciliation, 0 before

    Inv inv;
    uint16_t totals[CONTENT_MAX_ITEMS];  // units per item

    CwPopup popups[CW_POPUPS];
    char toast[CW_TEXT];
    float toast_t;
    char bubbles[CW_BUBBLES][CW_TEXT];
    float bubble_t[CW_BUBBLES];

    CwPuff puffs[CW_PUFFS];
    int32_t puff_next;
    float hare_dust[NET_HARES];

    // What prediction bumps into, rebuilt by cw_update_coll.
    CollideView view;
    Solid view_extra[NET_STRUCTS];
    Capsule view_caps[NET_LOGS];
};

extern ClientWorld W;
// Nonzero: prediction diagnostics go to the standard output.
extern uint8_t cw_netdbg;

// ---- Messages (one call per decoded message) ----

// Frees the built figures and zeroes W, the prediction and the inventory.
void cw_reset(void);
// Stores the welcome and grows the world from its seed.
void cw_welcome(const Welcome *w);
// Replaces the persistent world state (what it replaces is cleared first;
// trees felled by it lie without a fall).
void cw_world(const WorldMsg *m);
// Buffers the snapshot received at host time recv (seconds), updates the
// time base and reconciles the prediction. A step not newer than the newest
// buffered one is ignored entirely. The buffered copy holds counts within
// the capacities and only records whose id fits the table it indexes
// (players, hares, villagers, sheep, moving logs, fallen villagers).
void cw_snapshot(const Snap *s, double recv);
void cw_event(const Event *e);
// Stores the own inventory and recounts the per-item totals.
void cw_inventory(const Inv *inv);
// Stores a player's name (at most NET_NAME - 1 characters) and byte.
void cw_player_info(const PlayerInfo *p);

// ---- Per frame ----

// Ages the transient state by dt seconds.
void cw_tick(float dt);
// The newest snapshot, or null.
const Snap *cw_latest(void);
// Server time to draw at host time now (remembered for cw_snap_age).
double cw_render_time(double now);
// Seconds from the newest snapshot's arrival to the time last given to
// cw_render_time, clamped to 0-0.1; 0 without snapshots.
float cw_snap_age(void);

// Interpolated records at server time t: 1 and *out when the id is in the
// snapshot used at t, else 0 (and *out untouched). See cworld_interp.cpp.
int cw_player_at(int id, double t, SnapPlayer *out);
int cw_hare_at(int id, double t, SnapHare *out);
int cw_villager_at(int id, double t, SnapVillager *out);
int cw_sheep_at(int id, double t, SnapSheep *out);
int cw_log_at(int id, double t, SnapLog *out);
// Missiles at t, at most cap of them; returns the number written.
int cw_missiles_at(double t, SnapMissile *out, int cap);

// ---- Persistent state and collision ----

// The structure with that id when 0-95 and present, else null.
const Structure *cw_struct(int id);
// Collider of a structure: kind 0 a cylinder, 1 and 2 boxes. 0 (and *out
// untouched) for another kind or a position or yaw that is not finite.
int cw_struct_collider(const Structure *s, Solid *out);
// Rebuilds W.view from the world, the tree state, the structures and the
// lying logs.
void cw_update_coll(void);

// ---- Prediction ----

// Records the input just sent and advances the prediction by one step.
void cw_predict_input(const Input *in);
// Queues an action the own player starts at that input: kind PACT_*, lasting
// time seconds; reset stops the player.
void cw_intent(uint32_t input, int kind, float time, int reset);
// Fraction of the current step elapsed, clamped to 0-1.
void cw_set_alpha(float a);
// Drawn own position: the blend of the last two predicted steps plus the
// correction offset.
Vector3 cw_hero_pos(void);
// The own Hero blended by alpha without the offset (yaw along the shorter
// arc, phase only when the two are less than 10 apart).
Hero cw_hero_drawn(void);
bool cw_focused(void);
bool cw_pred_idle(void);
bool cw_pred_cutting(void);
