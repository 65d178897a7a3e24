// Decoded messages between the game server and the client core: the
// welcome, the world message, snapshots, events and player information (the
// inventory message is an Inv, rules/inv.h; an input is an Input,
// rules/hero.h). The wire encoding belongs to whoever carries them; these
// layouts are what both ends agree on, so every offset is fixed here.
//
// Nothing in these records is trusted by their reader: counts and ids may
// exceed the capacities below, texts may lack their terminator and floats may
// be NaN. Each reader checks what it uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "rules/content.h"
#include "rules/hero.h"
#include "rules/look.h"
#include "rules/vmath.h"

enum {
    NET_PLAYERS = 8,
    NET_HARES = 24,
    NET_VILLAGERS = 32,
    NET_SHEEP = 12,
    NET_MISSILES = 64,
    NET_MOVING_LOGS = 24,
    NET_RAGDOLLS = 6,
    NET_TORCHES = 32,
    NET_RAGDOLL_BODIES = 11,
    NET_THINGS = 640,
    NET_STRUCTS = 96,
    NET_LOGS = 48,
    NET_TREE_BITS = 3200,
    NET_TEXT = 120,
    NET_NAME = 20,
};

// Server steps per second; a snapshot's server time is step / NET_RATE.
#define NET_RATE 30
#define NET_DT (1.0f / 30.0f)

// One player as a snapshot shows it.
struct SnapPlayer {
    uint8_t id;  // player slot 0-7
    uint8_t pad0[3];
    float x, y, z;  // feet
    float yaw;
    float speed;
    float phase;
    float heading;  // direction of movement
    uint16_t flags;  // PF_* state bits
    uint8_t hold;    // HOLD_*
    uint8_t action;  // server action number (SACT_*)
    uint8_t arg;     // action argument; for a swing its style
    uint8_t pad1[3];
    float progress;  // 0-1
    float elapsed;   // seconds since the action began
    uint8_t hand_l, hand_r;
    uint8_t pad2[2];
    float aim_k;
    float draw;
    float pitch;
    float release;
    uint8_t has_arrow;
    uint8_t pad3;
    uint16_t target;  // log being dragged, 0xFFFF for none
    float torch;
    uint16_t gear;
    uint8_t pad4[2];
};

// Player state bits (SnapPlayer.flags) the core and the server use.
enum {
    PF_GROUNDED = 0x0001,
    PF_AXE = 0x0002,
    PF_IRON_AXE = 0x0004,
    PF_AIMING = 0x0080,
    PF_FOCUSED = 0x0400,
};

// What the hands hold (SnapPlayer.hold).
enum { HOLD_NONE = 0, HOLD_CUTTING = 1, HOLD_SPEAR = 2, HOLD_BOW = 3, HOLD_TORCH = 4 };

// Server action numbers with a meaning for prediction (SnapPlayer.action).
enum { SACT_NONE = 0, SACT_HALT = 1, SACT_CANCELLABLE = 8, SACT_SWING = 13 };

// Snap.mods bit: the server has the player focused.
enum { SNAP_FOCUSED = 0x04 };

// Snap.steps_left of an action without an end.
enum { STEPS_UNLIMITED = 255 };

struct SnapHare {
    uint8_t id;
    uint8_t state;  // 3 dead, 1 and 2 hopping, others nibbling
    uint8_t pad0[2];
    float x, y, z;
    float heading;
    float hop;    // hop phase
    float timer;  // seconds
    uint8_t dust;   // with state 2: raises dust
    int8_t arrow;   // side an arrow sticks in: 0 none, -1 or +1
    uint8_t pad1[2];
};

struct SnapVillager {
    uint8_t id;
    uint8_t activity;  // 3 talking, 5 seated, 6 looking ahead, 0 working
    uint8_t task;      // with activity 0: 1 hoeing, 2 beckoning
    uint8_t pad0;
    float x, y, z;
    float heading;
    float speed;
    float run;
    float phase;  // gait phase
    float hurt;   // hurt timer
    float unread;
    float hit_dir;
    uint8_t speaking;
    uint8_t pad1[3];
};

struct SnapSheep {
    uint8_t id;
    uint8_t pad0[3];
    float x, y, z;
    float heading;
    float walk;   // movement amount
    float phase;  // gait phase
    uint8_t pad1[4];
};

struct SnapMissile {
    int16_t id;
    uint8_t kind;  // 1 an arrow, otherwise a spear
    uint8_t rest;  // nonzero once it has come to rest
    float x, y, z;
    float yaw;
    float pitch;
    float scale;
};

struct SnapLog {  // a log in motion
    uint16_t id;
    uint8_t pad0[2];
    float x, y, z;
    Quat rot;
};

struct SnapRagdoll {  // a fallen villager's simulated body
    uint8_t pad0;
    uint8_t villager;
    uint8_t pad1[2];
    Vector3 pos[NET_RAGDOLL_BODIES];
    Quat rot[NET_RAGDOLL_BODIES];
};

struct SnapTorch {  // planted in the ground
    uint8_t id;
    uint8_t pad0[3];
    float x, y, z;
    float tilt;
    float yaw;
    float burn;  // 0-1
};

// One server snapshot, as the host decodes it and the client core keeps it.
struct Snap {
    uint32_t step;  // server step
    uint32_t ack;   // last own input the server has applied
    float clock;    // time of day 0-1
    Hero hero;      // the own player, authoritative
    uint16_t mods;  // own movement modifiers (SNAP_FOCUSED, MOVE_SLOW...MOVE_SWAY)
    uint8_t steps_left;  // of the own current action; STEPS_UNLIMITED
    uint8_t cut_next;    // style a chained swing will use
    uint8_t chain;       // inputs left in the swing chain window
    uint8_t cut_queued;  // a further swing is queued
    uint8_t pad0[2];
    float pull;  // own pull / forced-speed value
    uint8_t pad1[24];
    uint8_t n_players, n_hares, n_villagers, n_sheep, n_missiles, n_logs, n_ragdolls, n_torches;
    SnapPlayer players[NET_PLAYERS];
    SnapHare hares[NET_HARES];
    SnapVillager villagers[NET_VILLAGERS];
    SnapSheep sheep[NET_SHEEP];
    SnapMissile missiles[NET_MISSILES];
    SnapLog logs[NET_MOVING_LOGS];
    SnapRagdoll ragdolls[NET_RAGDOLLS];
    SnapTorch torches[NET_TORCHES];
};

// A thing lying in the world (a gatherable), stored at its id.
struct Thing {
    uint16_t id;
    uint8_t kind;     // index into the catalogue's gathers
    uint8_t variant;  // variant seed
    float x, z;
    float yaw;
    float scale;
    uint8_t shown;  // drawn only when nonzero
    uint8_t pad0[3];
};

// Structure kinds, the catalogue's three structs in order.
enum { STRUCT_CAMPFIRE = 0, STRUCT_TENT = 1, STRUCT_BENCH = 2 };

// A placed structure, stored at its id.
struct Structure {
    uint16_t id;
    uint8_t kind;  // STRUCT_*
    uint8_t pad0;
    float x, z;
    float yaw;
    float progress;    // build progress 0-1
    uint8_t complete;
    uint8_t state;     // campfire: 0 unlit, 1 burning, 2 burnt out
    uint8_t pad1[2];
    float timer;       // while burning: fuel left, seconds
    float flicker;     // flicker phase
};

// Log kinds.
enum { LOG_TRUNK = 0, LOG_FREE = 1, LOG_CUTTING = 2, LOG_FREE_B = 3 };

// A log, stored at its id.
struct Log {
    uint16_t id;
    uint16_t tree;  // kind 0: the felled tree's index
    uint8_t kind;   // LOG_*
    uint8_t pieces_left;
    uint8_t pieces_all;
    uint8_t pad0[9];
    float fall_x, fall_z;  // kind 0: fall direction
    float length;
    float radius;
    uint8_t pad1[4];
    float x, y, z;  // centre
    Quat rot;
};

// The persistent world state, sent when a player joins.
struct WorldMsg {
    uint8_t felled[NET_TREE_BITS / 8];  // bit i of byte i/8: tree i is felled
    uint16_t n_things, n_structs, n_logs;
    uint8_t pad0[2];
    Thing things[NET_THINGS];
    Structure structs[NET_STRUCTS];
    Log logs[NET_LOGS];
    uint16_t wood;     // firewood pieces stacked in the village
    uint8_t pad1[2];
    uint32_t stock_b;  // further village stock values
    uint8_t stock_c;
    uint8_t pad2[3];
};

// Event kinds (Event.kind); larger kinds are ignored.
enum {
    EV_NONE = 0,
    EV_SOUND = 1,
    EV_POPUP = 2,
    EV_TOAST = 3,
    EV_TREE_HIT = 4,
    EV_TREE_FELLED = 5,
    EV_TREE_BACK = 6,
    EV_THING = 7,
    EV_STRUCT = 8,
    EV_LOG = 9,
    EV_LOG_GONE = 10,
    EV_STOCK = 11,
    EV_SPEECH = 12,
    EV_LOOK = 13,
    EV_SPEECH_END = 14,
    EV_FLASH = 15,
    EV_KINDS = 16,
};

struct Event {
    uint8_t kind;   // EV_*
    uint8_t sound;  // effect number, EV_SOUND
    uint16_t id;    // tree, structure, log or villager, by kind
    Vector3 pos;
    float a, b, c;
    int32_t number;  // value a floating text shows
    char text[NET_TEXT];
    Thing thing;       // EV_THING
    Structure structure;  // EV_STRUCT
    Log log;           // EV_LOG
    Look look;         // EV_LOOK
};

// The server's greeting: who the player is, the world seed and the catalogue.
struct Welcome {
    uint8_t me;  // own player id
    uint8_t mode;
    uint8_t pad0[2];
    int32_t seed;
    Content content;
};

// A player's name and one byte shown with it.
struct PlayerInfo {
    uint8_t id;
    uint8_t extra;
    char name[NET_NAME];
};

// Action requests a player's host sends besides its inputs (ActionReq.action).
enum {
    ACT_NONE = 0,      // stop the action under way
    ACT_GATHER = 1,    // target: thing id
    ACT_CRAFT = 2,     // arg: recipe index
    ACT_CHOP = 3,      // target: tree index, with the axe at hand; a felled tree's trunk is limbed
    ACT_BUILD = 4,     // arg: structure kind, placed at x, z, yaw; or target: a structure to go on building
    ACT_EAT = 5,       // arg: inventory slot
    ACT_THROW = 6,     // the spear in hand, along yaw and pitch
    ACT_SHOOT = 7,     // the bow in hand, along yaw and pitch
    ACT_TAKE = 8,      // arg: slot 1-4 to take in hand
    ACT_PUT_AWAY = 9,  // empty the hands
    ACT_TORCH = 10,    // plant the torch in hand in front of the player
    ACT_TIE = 11,      // target: a free log to tie the rope to and drag; while dragging, unties
    ACT_CUT = 12,      // target: a free log to cut to length with the axe in hand
    ACT_FUEL = 13,     // target: a campfire; arg: inventory slot of the fuel to put on it
    ACT_BUTCHER = 14,  // target: a dead hare's id
};

// Target id of a request that names none.
enum { ACT_NO_TARGET = 0xFFFF };

struct ActionReq {
    uint8_t action;   // ACT_*
    uint8_t arg;      // recipe, slot or structure kind, by action
    uint16_t target;  // thing, tree or structure id, by action
    float x, z;       // where to place a structure
    float yaw;        // its turn, or the aim's heading
    float pitch;      // the aim's elevation
};

// Player actions a snapshot shows (SnapPlayer.action) beyond SACT_*.
enum {
    SACT_CHOP = 1,
    SACT_THROW = 4,
    SACT_HOLSTER = 6,
    SACT_GATHER = 7,
    SACT_CRAFT = 8,
    SACT_TIE = 9,
    SACT_EAT = 10,
    SACT_PLANT = 12,
};
// SnapPlayer.arg of SACT_GATHER: kneeling over something (bit 7) rather than
// picking up the gatherable kind in the low bits.
enum { GATHER_ARG_KNEEL = 0x80 };
// SnapPlayer.arg of SACT_TIE: tying the rope on (1) or off (0).
enum { TIE_ARG_UNTIE = 0, TIE_ARG_TIE = 1 };
// SnapPlayer.arg of SACT_CRAFT: building a structure, working at the bench.
enum { CRAFT_ARG_BUILD = 8, CRAFT_ARG_BENCH = 9 };

static_assert(sizeof(SnapPlayer) == 80 && offsetof(SnapPlayer, x) == 4 && offsetof(SnapPlayer, yaw) == 16 &&
                  offsetof(SnapPlayer, speed) == 20 && offsetof(SnapPlayer, phase) == 24 &&
                  offsetof(SnapPlayer, heading) == 28 && offsetof(SnapPlayer, flags) == 32 &&
                  offsetof(SnapPlayer, hold) == 34 && offsetof(SnapPlayer, action) == 35 &&
                  offsetof(SnapPlayer, arg) == 36 && offsetof(SnapPlayer, progress) == 40 &&
                  offsetof(SnapPlayer, elapsed) == 44 && offsetof(SnapPlayer, hand_l) == 48 &&
                  offsetof(SnapPlayer, hand_r) == 49 && offsetof(SnapPlayer, aim_k) == 52 &&
                  offsetof(SnapPlayer, draw) == 56 && offsetof(SnapPlayer, pitch) == 60 &&
                  offsetof(SnapPlayer, release) == 64 && offsetof(SnapPlayer, has_arrow) == 68 &&
                  offsetof(SnapPlayer, target) == 70 && offsetof(SnapPlayer, torch) == 72 &&
                  offsetof(SnapPlayer, gear) == 76,
              "player record layout");
static_assert(sizeof(SnapHare) == 32 && offsetof(SnapHare, x) == 4 && offsetof(SnapHare, heading) == 16 &&
                  offsetof(SnapHare, hop) == 20 && offsetof(SnapHare, timer) == 24 &&
                  offsetof(SnapHare, dust) == 28 && offsetof(SnapHare, arrow) == 29,
              "hare record layout");
static_assert(sizeof(SnapVillager) == 48 && offsetof(SnapVillager, activity) == 1 &&
                  offsetof(SnapVillager, task) == 2 && offsetof(SnapVillager, x) == 4 &&
                  offsetof(SnapVillager, heading) == 16 && offsetof(SnapVillager, speed) == 20 &&
                  offsetof(SnapVillager, run) == 24 && offsetof(SnapVillager, phase) == 28 &&
                  offsetof(SnapVillager, hurt) == 32 && offsetof(SnapVillager, hit_dir) == 40 &&
                  offsetof(SnapVillager, speaking) == 44,
              "villager record layout");
static_assert(sizeof(SnapSheep) == 32 && offsetof(SnapSheep, x) == 4 && offsetof(SnapSheep, heading) == 16 &&
                  offsetof(SnapSheep, walk) == 20 && offsetof(SnapSheep, phase) == 24,
              "sheep record layout");
static_assert(sizeof(SnapMissile) == 28 && offsetof(SnapMissile, kind) == 2 && offsetof(SnapMissile, rest) == 3 &&
                  offsetof(SnapMissile, x) == 4 && offsetof(SnapMissile, yaw) == 16 &&
                  offsetof(SnapMissile, pitch) == 20 && offsetof(SnapMissile, scale) == 24,
              "missile record layout");
static_assert(sizeof(SnapLog) == 32 && offsetof(SnapLog, x) == 4 && offsetof(SnapLog, rot) == 16,
              "moving log record layout");
static_assert(sizeof(SnapRagdoll) == 312 && offsetof(SnapRagdoll, villager) == 1 &&
                  offsetof(SnapRagdoll, pos) == 4 && offsetof(SnapRagdoll, rot) == 136,
              "ragdoll record layout");
static_assert(sizeof(SnapTorch) == 28 && offsetof(SnapTorch, x) == 4 && offsetof(SnapTorch, tilt) == 16 &&
                  offsetof(SnapTorch, yaw) == 20 && offsetof(SnapTorch, burn) == 24,
              "torch record layout");
static_assert(sizeof(Snap) == 8744 && offsetof(Snap, ack) == 4 && offsetof(Snap, clock) == 8 &&
                  offsetof(Snap, hero) == 12 && offsetof(Snap, mods) == 44 && offsetof(Snap, steps_left) == 46 &&
                  offsetof(Snap, cut_next) == 47 && offsetof(Snap, chain) == 48 &&
                  offsetof(Snap, cut_queued) == 49 && offsetof(Snap, pull) == 52 &&
                  offsetof(Snap, n_players) == 80 && offsetof(Snap, n_torches) == 87 &&
                  offsetof(Snap, players) == 88 && offsetof(Snap, hares) == 728 &&
                  offsetof(Snap, villagers) == 1496 && offsetof(Snap, sheep) == 3032 &&
                  offsetof(Snap, missiles) == 3416 && offsetof(Snap, logs) == 5208 &&
                  offsetof(Snap, ragdolls) == 5976 && offsetof(Snap, torches) == 7848,
              "snapshot layout");
static_assert(sizeof(Thing) == 24 && offsetof(Thing, kind) == 2 && offsetof(Thing, variant) == 3 &&
                  offsetof(Thing, x) == 4 && offsetof(Thing, z) == 8 && offsetof(Thing, yaw) == 12 &&
                  offsetof(Thing, scale) == 16 && offsetof(Thing, shown) == 20,
              "thing record layout");
static_assert(sizeof(Structure) == 32 && offsetof(Structure, kind) == 2 && offsetof(Structure, x) == 4 &&
                  offsetof(Structure, z) == 8 && offsetof(Structure, yaw) == 12 &&
                  offsetof(Structure, progress) == 16 && offsetof(Structure, complete) == 20 &&
                  offsetof(Structure, state) == 21 && offsetof(Structure, timer) == 24 &&
                  offsetof(Structure, flicker) == 28,
              "structure record layout");
static_assert(sizeof(Log) == 64 && offsetof(Log, tree) == 2 && offsetof(Log, kind) == 4 &&
                  offsetof(Log, pieces_left) == 5 && offsetof(Log, pieces_all) == 6 &&
                  offsetof(Log, fall_x) == 16 && offsetof(Log, fall_z) == 20 && offsetof(Log, length) == 24 &&
                  offsetof(Log, radius) == 28 && offsetof(Log, x) == 36 && offsetof(Log, rot) == 48,
              "log record layout");
static_assert(offsetof(WorldMsg, n_things) == 400 && offsetof(WorldMsg, n_structs) == 402 &&
                  offsetof(WorldMsg, n_logs) == 404 && offsetof(WorldMsg, things) == 408 &&
                  offsetof(WorldMsg, structs) == 15768 && offsetof(WorldMsg, logs) == 18840 &&
                  offsetof(WorldMsg, wood) == 21912 && offsetof(WorldMsg, stock_b) == 21916 &&
                  offsetof(WorldMsg, stock_c) == 21920,
              "world message layout");
static_assert(sizeof(Event) == 340 && offsetof(Event, sound) == 1 && offsetof(Event, id) == 2 &&
                  offsetof(Event, pos) == 4 && offsetof(Event, a) == 16 && offsetof(Event, b) == 20 &&
                  offsetof(Event, c) == 24 && offsetof(Event, number) == 28 && offsetof(Event, text) == 32 &&
                  offsetof(Event, thing) == 152 && offsetof(Event, structure) == 176 &&
                  offsetof(Event, log) == 208 && offsetof(Event, look) == 272,
              "event record layout");
static_assert(sizeof(ActionReq) == 20 && offsetof(ActionReq, target) == 2 && offsetof(ActionReq, x) == 4,
              "action request layout");
