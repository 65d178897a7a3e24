// Characters: a 15-segment rig built from a Look, the procedural gait, the
// pose library, the chopping choreography and the villagers' rigid figure
// meshes.
//
// A frame poses a Person in three layers, always in this order:
// anim_person (rest pose + locomotion) -> pose_* / chop functions (blend or
// add action poses onto the same channels) -> person_world (world matrices),
// then person_attach for held items. anim_person starts from the rest pose,
// so one Person can be posed many times per frame and nothing accumulates.
// Posing never allocates and never yields NaN from finite inputs; all mesh
// work happens once in person_build.
//
// Edge cases:
// - Look height 0 (or negative, or NaN) means the normal size (scale 1);
//   other heights are clamped to 0.5..2.
// - Gait speed and run are clamped to 0..1 (NaN gives 0).
// - Chop styles outside 0..4, negatives included, use style 0.
// - person_free on an unbuilt or already freed Person does nothing.
#pragma once
#include <cstdint>

#include "client/cbase.h"
#include "client/geo.h"
#include "platform/mesh.h"
#include "platform/types.h"
#include "rules/look.h"
#include "rules/vmath.h"

// Segment indices; parents always have lower indices. +x is the
// character's left: 3, 4, 10, 11 left, 5, 6, 12, 13 right.
enum {
    SEG_ROOT = 0,
    SEG_BODY = 1,
    SEG_PELVIS = 2,
    SEG_THIGH_L = 3,
    SEG_SHIN_L = 4,
    SEG_THIGH_R = 5,
    SEG_SHIN_R = 6,
    SEG_CHEST = 7,
    SEG_NECK = 8,
    SEG_HEAD = 9,
    SEG_ARM_L = 10,
    SEG_FOREARM_L = 11,
    SEG_ARM_R = 12,
    SEG_FOREARM_R = 13,
    SEG_BACK = 14,
    SEG_COUNT = 15,
};

struct Segment {
    int32_t parent;     // -1 for the root
    Vector3 pos;        // local translation in the parent's frame (m)
    Vector3 rot;        // local Euler rotation, m4_compose order (rad)
    Vector3 rest_pos;
    Vector3 rest_rot;
    bool use_quat;      // quat replaces rot
    Quat quat;
    bool has_mesh;
    Mesh mesh;          // rigid piece in the segment's local frame
    M4 world;           // written by person_world
};

struct Person {
    Segment seg[SEG_COUNT];
    float scale;            // uniform size at the root
    Look look;              // the record the person was built from
    bool has_tool;
    Mesh tool_mesh;         // built-in axe (Look tool flag 1)
    float tool_pitch_rest;  // 0.9; 1.25 with the built-in tool; the player 0.45
    float tool_pitch;       // about the hand frame's x axis
    float tool_roll;        // about the hand frame's z axis
    float tool_roll_rest;   // 0; the player pi
    float spear_pitch;      // rest -1.4
    Quat bow_rot;           // bow in the left hand
    float bow_flex;
    float bow_string;       // nock position along the arrow axis; rest -0.2
    float stance;           // posture amount: villagers 0, the player 0.08
    float foot[2];          // foot pitch, left then right
    float twist;            // upper-body twist from the last Gait
    float grip[2];          // 0 open hand .. 1 fist, left then right
    bool built;             // owns uploaded meshes
};

// Per-frame locomotion input of anim_person.
struct Gait {
    float phase;    // cycle angle, grows with distance walked (rad)
    float speed;    // 0 standing .. 1 full speed
    float run;      // walk-to-run blend 0..1
    float time;     // seconds, drives the idle motions
    float seed;     // per-person offset of the idle motions
    bool airborne;
    float lean;     // sideways lean (rad)
    float heading;  // facing minus direction of movement (rad)
    float twist;    // upper-body twist toward an aim direction (rad)
};

// ---- rig ----

// Builds the person from scratch in its rest pose (any previous content is
// overwritten, not freed: person_free first when rebuilding).
void person_build(Person *p, const Look *look);
// Unloads every mesh the person owns and clears the flags of each; a second
// call, or a call on a never-built record, does nothing.
void person_free(Person *p);
// Rest transforms on all segments, use_quat cleared, tool and spear rest
// values, feet 0; grip, twist and the bow channels are kept.
void person_rest(Person *p);
// Rest pose plus the procedural locomotion of the gait.
void anim_person(Person *p, const Gait *g);
// Places the root and computes every segment's world matrix.
void person_world(Person *p, const Vector3 *position, float yaw);
// *out = world of `segment` x m4_compose(pos, rot, 1).
void person_attach(M4 *out, const Person *p, int segment, const Vector3 *pos, const Vector3 *rot);
// The scale person_build takes from a Look height (see the edge cases).
float person_scale_of(float height);

// ---- pose library (progress x 0..1, weights w 0..1) ----

// Looping three-key curve: base -> key1 over [0, t1], key1 -> key2 over
// [t1, t2], key2 -> base over [t2, 1], each eased with smoothstep.
float k3(float x, float t1, float t2, float base, float key1, float key2);

void pose_punch(Person *p, float x, int type);   // 0 right jab, 1 left jab, 2 overhand swing
void pose_guard(Person *p, float w);
void pose_pierce(Person *p, float x);
void pose_throw(Person *p, float x);
void pose_bash(Person *p, float x);
void pose_holster(Person *p, float x, int flags); // bit 0 right hand, bit 1 left hand
void pose_gather(Person *p, float x, int type);   // 1 pick up, 2 sweeping cut, else reach down
void pose_craft(Person *p, float w, int type, float t);
void pose_build(Person *p, float w, float t);
void pose_bench(Person *p, float w, float t);
void pose_tie(Person *p, float x, bool looping);
void pose_drag(Person *p, float phase, float amount, float g, float reach);
void pose_eat(Person *p, float x);
void pose_plant(Person *p, float x);
void pose_torch(Person *p, float w);
void pose_sit(Person *p, float w);
void pose_hurt(Person *p, float a, float b);
void pose_talk(Person *p, bool speaking, float t, float k);
void pose_hoe(Person *p, float w, float t, float k);
void pose_beckon(Person *p, float t, float k);
void pose_bow_rest(Person *p, float draw);
// aim: unit direction in world space; nock_z: the string position.
void pose_bow(Person *p, float w, float draw, Vector3 aim, float nock_z);
// Two-bone arm solver (upper arm 0.29 m, forearm to the grip 0.31 m):
// bends the arm toward a world-space target with the elbow toward the
// pole direction, blended by w. Needs current world matrices (person_world).
void arm_ik(Person *p, int upper, int lower, Vector3 target, Vector3 pole, float w);

// ---- chopping choreography ----

enum { CHOP_STYLES = 5, CHOP_KEY_MAX = 8, CHOP_CHANNELS = 13, CHOP_PATH = 240 };

struct ChopStyle {
    int32_t count;
    float times[CHOP_KEY_MAX];
    float keys[CHOP_KEY_MAX][CHOP_CHANNELS];
};
extern const ChopStyle CHOP_KEYS[CHOP_STYLES];

// The interpolated key of a style at a phase (wraps; loop closes at 1).
void chop_keys(int style, float phase, float out[CHOP_CHANNELS]);
void pose_chop_held(Person *p, float phase, float w, bool legs_off, int style, float impact, float blend);
void pose_chop(Person *p, float phase, float w, bool legs_off, int style);
void pose_cut_mix(Person *p, float phase1, float w, bool legs_off, int style1, int style2, float phase2,
                  float mix);
void pose_chop_legs(Person *p, float w, int style);
void chop_legs(Person *p, const float key[CHOP_CHANNELS], float w);
// Stepping weight of styles 2 and 3 (0 for the others).
float cut_step(int style, float phase);
// Off-hand grip weight: 1 for styles 2, 3 and 4.
float cut_grip(int style);
// Axe head in the person's own frame (origin, yaw 0) at a phase.
void chop_head_at(Vector3 *out, const Person *p, int style, float phase);
void chop_dir_build(const Person *p, int style);
// Unit direction of the axe head's motion, person frame (zero until built).
void chop_dir(Vector3 *out, int style, float phase);
// True once the style's direction row exists.
bool chop_dir_ready(int style);
void chop_edge(Person *p, float w, int style, float phase, float impact, float blend);
void chop_edge_mix(Person *p, float w, int style1, float phase1, int style2, float phase2, float mix);
void chop_edge_dir(Person *p, float w, Vector3 direction);
void chop_grip(Person *p, float w);
// The held tool's frame: right forearm x (0, -0.31, 0) turned (pitch, 0, roll).
M4 chop_tool_frame(const Person *p, bool with_roll);

// ---- figure meshes ----

// The garment builder: a lofted surface with a ragged, flared and
// optionally darkened hem and an optional darker inner side.
void cloth(Geo *g, const LoftRing *rings, int ring_count, int sides, const Vector3 *colour, float chisel,
           float gap, float ragged, float flare, bool inner, bool dark_hem);
// Builds the meshes of every segment and the built-in tool (person_build
// calls it after laying out the skeleton).
void person_build_meshes(Person *p);
