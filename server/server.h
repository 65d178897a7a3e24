// A stand-in game server: the authoritative state of a small world run with
// the game rules, producing the decoded messages of rules/net.h that the
// client core takes. It serves tests and an offline game host; a real
// server would wrap it in a transport.
//
// Time is the caller's: every call passes the current time in seconds, and
// the server runs one step of 1/30 s for every step that time has reached.
// Messages wait in each player's outbox until their delivery time: reliable
// ones (welcome, world, events, inventory, player information) in order
// after the latency; snapshots on a seeded schedule of latency, jitter,
// loss and bunching, so they arrive late, out of order or not at all, as on
// a real network. The same seeds give the same run.
//
// Everything is fixed-size inside the Server record; nothing allocates.
#pragma once
#include <cstdint>

#include "rules/content.h"
#include "rules/hero.h"
#include "rules/inv.h"
#include "rules/look.h"
#include "rules/net.h"
#include "rules/rng.h"
#include "rules/world.h"

enum {
    SRV_PLAYERS = NET_PLAYERS,
    SRV_PENDING = 128,   // inputs received but not yet applied, per player
    SRV_SNAP_POOL = 48,  // snapshots on their way, per player
    SRV_EVENT_POOL = 96, // events on their way, per player
    SRV_OUTBOX = 192,    // messages on their way, per player
};

// Bits of Server.gone. A tree that has just grown back is a sapling for a
// moment: like a felled one it blocks neither walkers nor missiles.
enum { SRV_TREE_FELLED = 0x01, SRV_TREE_SAPLING = 0x02 };

// Message kinds of srv_poll.
enum { MSG_NONE = 0, MSG_WELCOME, MSG_WORLD, MSG_SNAP, MSG_EVENT, MSG_INV, MSG_INFO };

// The network between the server and its players, as the stand-in plays it.
struct SrvNet {
    float latency;  // seconds, one way
    float jitter;   // seconds, added uniformly in -jitter..+jitter to snapshots
    float loss;     // probability that a snapshot is dropped
    float bunch;    // probability that a snapshot starts a stall of 0.1-0.25 s
                    // after which the held snapshots arrive together
    uint32_t seed;
};

struct SrvConfig {
    int32_t seed;     // world seed
    int32_t villagers;  // at most NET_VILLAGERS
    int32_t hares;      // at most NET_HARES
    int32_t sheep;      // at most NET_SHEEP
    SrvNet net;
};

struct SrvMsg {
    uint8_t kind;  // MSG_*
    // The record of the kind; valid until the next srv_ call on the server.
    const Welcome *welcome;
    const WorldMsg *world;
    const Snap *snap;
    const Event *event;
    const Inv *inv;
    const PlayerInfo *info;
};

// A player as the server runs it: its hero and the state of its swing,
// stepped once per input.
struct SrvPlayer {
    uint8_t on;
    char name[NET_NAME];
    Hero hero;
    uint32_t ack;  // last input applied
    Input pending[SRV_PENDING];
    double pending_at[SRV_PENDING];  // arrival times
    int32_t n_pending;
    uint8_t act;  // 0 none, 13 swinging
    int32_t act_steps;
    float act_t;
    uint8_t cut_style, cut_next, cut_queued, chain;
    uint8_t focus;
    uint8_t prev_keys;
    uint8_t hold;
    uint16_t flags;
    Inv inv;
};

struct SrvVillager {
    float x, y, z;
    float heading;
    float speed;  // locomotion amount 0-1
    float phase;
    float timer;  // seconds left in the current idle or stroll
    int32_t spot;    // spot it stands at or walks to
    uint8_t walking;
    uint8_t activity;
    uint8_t task;
    uint8_t speaking;
};

struct SrvAnimal {
    float x, y, z;
    float heading;
    float speed;  // m/s
    float phase;
    float timer;
    uint8_t state;
    int8_t arrow;  // a dead hare: the side an arrow sticks in, 0 none
};

// One message on its way to a player.
struct SrvOut {
    uint8_t kind;
    int32_t slot;  // snapshot or event pool slot
    double due;
    uint32_t order;  // sending order, breaks ties
};

struct SrvLink {
    SrvOut out[SRV_OUTBOX];
    int32_t n_out;
    Snap snaps[SRV_SNAP_POOL];
    uint8_t snap_used[SRV_SNAP_POOL];
    Event events[SRV_EVENT_POOL];
    uint8_t event_used[SRV_EVENT_POOL];
    double reliable_due;  // reliable messages never overtake each other
    double stall_until;   // snapshots held back until then
    uint32_t order;
    uint32_t dropped;     // snapshots lost or not sent for want of room
};

// A player's timed action (gathering, crafting, building, chopping,
// eating, planting) and the requests waiting for their arrival.
struct SrvDoing {
    uint8_t kind;     // SACT_* shown in the snapshot, 0 for none
    uint8_t arg;      // shown with it
    uint8_t what;     // ACT_* that started it
    uint8_t at_bonus; // crafting at the recipe's bonus place
    uint8_t slot;     // inventory slot of what goes on a fire
    uint8_t pad0;
    uint16_t target;  // thing, tree, structure, log or hare
    int16_t recipe;
    float t;          // seconds into it
    float len;        // seconds it lasts (one blow for a chop)
    float sent;       // build progress last sent
};

enum { SRV_REQS = 8 };

// A thrown spear or a shot arrow, flying or come to rest.
struct SrvMissile {
    uint8_t on;
    uint8_t kind;   // 1 an arrow, 0 a spear
    uint8_t rest;
    uint8_t owner;  // player who let it fly
    int16_t id;
    uint8_t item;   // what it gives back when picked up
    uint8_t pad0;
    Vector3 pos, vel;
    float yaw, pitch;
    float age;      // seconds, since it came to rest once resting
};

// A torch planted in the ground.
struct SrvTorch {
    uint8_t on;
    uint8_t id;
    uint8_t pad0[2];
    float x, z, yaw;
    float burn;  // 1 when planted, 0 burnt out
};

struct SrvActs {
    SrvDoing doing[SRV_PLAYERS];
    ActionReq reqs[SRV_PLAYERS][SRV_REQS];
    double req_at[SRV_PLAYERS][SRV_REQS];
    int32_t n_reqs[SRV_PLAYERS];
    uint8_t moved[SRV_PLAYERS];          // stick input at the last applied input
    float food[SRV_PLAYERS];             // falls with time, eating raises it
    uint16_t drag[SRV_PLAYERS];          // log dragged on the rope, 0xFFFF for none
    int8_t drag_end[SRV_PLAYERS];        // the tied end along the log's axis, -1 or +1
    float aim_k[SRV_PLAYERS];            // squaring up with the spear or the bow, 0-1
    float draw[SRV_PLAYERS];             // the bow's draw, 0-1
    float drawn[SRV_PLAYERS];            // the draw the string was let go at, kept while it eases back
    float release[SRV_PLAYERS];          // the bow string after a shot, 1 falling to 0
    float pitch[SRV_PLAYERS];            // the elevation of the last shot, as the record shows it
    float tree_dmg[WORLD_MAX_TREES];     // chopping damage taken, then limbing damage
    float log_dmg[NET_LOGS];             // by log id: cutting damage toward the next piece
    float tree_back[WORLD_MAX_TREES];    // seconds until a felled tree regrows
    float sapling[WORLD_MAX_TREES];      // seconds a regrown tree still lets everything through
    float thing_back[NET_THINGS];        // seconds until a gathered thing regrows
    SrvMissile missiles[NET_MISSILES];
    int16_t next_missile;
    SrvTorch torches[NET_TORCHES];
    Rng rng;                             // the scatter of shots
};

struct Server {
    SrvConfig cfg;
    Content content;
    World world;
    Welcome welcome;
    WorldMsg world_msg;  // persistent state as a joining player receives it
    PlayerInfo infos[SRV_PLAYERS];
    Rng life;  // villagers and animals
    Rng net;   // the network schedule
    uint32_t step;
    double t0;    // time of step 0
    double time;  // time of the last step
    float clock;  // time of day 0-1
    uint8_t gone[WORLD_MAX_TREES];  // SRV_TREE_* bits; the collision view skips a tree with any
    Solid extra[NET_STRUCTS];
    Capsule caps[NET_LOGS];
    CollideView view;
    SrvPlayer players[SRV_PLAYERS];
    SrvVillager villagers[NET_VILLAGERS];
    Look looks[NET_VILLAGERS];
    SrvAnimal hares[NET_HARES];
    SrvAnimal sheep[NET_SHEEP];
    float spawn_x, spawn_z, spawn_yaw;  // where new players start, and their heading
    SrvLink links[SRV_PLAYERS];
    SrvActs acts;
};

// Builds the world and its life from the configuration; time starts at t0.
void srv_init(Server *s, const SrvConfig *cfg, double t0);
// A player joins at time now: welcome, world, inventory, names, looks and a
// toast go to its outbox. Returns its id, or -1 when the server is full.
int srv_join(Server *s, const char *name, double now);
// An input from player id, received at time now; it is applied at the first
// step after it arrives (inputs numbered at or below the last applied one
// are ignored).
void srv_input(Server *s, int id, const Input *in, double now);
// Runs every step due by time now and sends the snapshots.
void srv_advance(Server *s, double now);
// The next message for player id due by time now: 1 and *out, or 0.
int srv_poll(Server *s, int id, double now, SrvMsg *out);
// Queues an event for every player (as the server's own systems do).
void srv_event(Server *s, const Event *e, double now);

// An action request from player id, received at time now; it is applied at
// the first step after it arrives.
void srv_action(Server *s, int id, const ActionReq *req, double now);

// Server-side views for tests and hosts.
const SrvPlayer *srv_player(const Server *s, int id);
// Moves a player, as a server-side push or teleport would.
void srv_place(Server *s, int id, float x, float z);

// Picture fixture, called after srv_init and before anyone joins: a
// half-built tent, two more loose logs, a freshly felled tree lying as a
// trunk, and two scripted players by the campfire (Ayla holding a torch,
// Bren with his axe). Their ids go to ids; returns how many were added.
int srv_fixture(Server *s, double now, int ids[2]);
// The scripted players' inputs up to time now: Bren walks a circle round
// the campfire, Ayla stands, and a chopping player (if any) chops on.
void srv_fixture_step(Server *s, double now);
// After srv_fixture: a player, Cara, chopping the standing tree nearest the
// campfire beyond the clearing, dist metres from its trunk on the fire's
// side; style 0 side chops, 1 overhead chops. The tree never falls and the
// axe never breaks. Returns her id, or -1.
int srv_fixture_chop(Server *s, double now, float dist, int style);
// The chopping player's style from the next swing on.
void srv_fixture_chop_style(Server *s, int style);

// A world for tests and tools in one call: the server on seed with the
// small village they all use (12 villagers, 6 hares, 5 sheep) over the
// network net (null: a perfect one), the picture fixture when pictures is
// set (its scripted players' ids go to ids when ids is not null), and one
// player joined as name at time t0. Returns that player's id, -1 when no
// one could join.
int srv_start_small(Server *s, int32_t seed, const SrvNet *net, bool pictures, const char *name, double t0,
                    int ids[2]);
