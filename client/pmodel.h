// The player's skinned body: one continuous mesh whose vertices each follow
// a blend of two of 22 bones derived from a posed Person, with a
// spring-driven three-link cloak, curling fingers, foot roll, and either a
// hooded cloak or shaggy hair showing.
//
// Invariants: the mesh is authored at unit scale in the Person's rest pose
// (the bind pose) and the Person's scale enters through the bones, so the
// rest pose at the origin skins every vertex to scale x its bind position.
// pmodel_update allocates nothing and writes finite positions and normals
// for finite bones; the cloak angles stay within [-0.6, 1.4].
//
// Edge cases: dt outside [0, 0.05] (NaN too) is clamped; grip outside
// [0, 1] is clamped; a scale of 0 or below counts as 1; exactly one of the
// cloak and hair vertex ranges is collapsed to the origin each update;
// pmodel_update and pmodel_free on an unbuilt model do nothing.
#pragma once
#include <cstdint>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/person.h"
#include "platform/mesh.h"

enum { PM_BONES = 22, PM_SLOTS = 8 };

// Bone indices.
enum {
    PM_PELVIS = 0,
    PM_BELLY = 1,
    PM_CHEST = 2,
    PM_NECK = 3,
    PM_HEAD = 4,
    PM_SHOULDER_L = 5,
    PM_UPPER_L = 6,
    PM_FOREARM_L = 7,
    PM_SHOULDER_R = 8,
    PM_UPPER_R = 9,
    PM_FOREARM_R = 10,
    PM_THIGH_L = 11,
    PM_SHIN_L = 12,
    PM_FOOT_L = 13,
    PM_THIGH_R = 14,
    PM_SHIN_R = 15,
    PM_FOOT_R = 16,
    PM_CLOAK_TOP = 17,
    PM_CLOAK_MID = 18,
    PM_CLOAK_BOTTOM = 19,
    PM_FINGERS_L = 20,
    PM_FINGERS_R = 21,
};

struct PlayerModel {
    bool built;
    int32_t count;          // vertices, a multiple of 3
    float *rest;            // 3 floats per vertex, unit-scale bind pose
    uint8_t *bone_pair;     // bones a, b per vertex
    float *weight;          // weight of bone a; b gets 1 - weight
    M4 inv_bind[PM_BONES];
    M4 bone[PM_BONES];      // written each update
    float cloak_angle[3];
    float cloak_vel[3];
    float cloak_twist;
    int32_t cloak_begin, cloak_end;  // hooded cloak vertices
    int32_t hair_begin, hair_end;    // shaggy hair vertices
    bool cloak_on;                   // set by the scene each frame
    Mesh mesh;
    // Vertices sharing a rest position and binding are skinned once: the
    // distinct ones are listed in `unique` (a vertex index each), and
    // `slot` gives every vertex its entry; `skinned` holds their positions.
    int32_t unique_count;
    int32_t *unique;
    int32_t *slot;
    float *skinned;
};

// The skinned geometry under construction.
struct SkinGeo {
    float *pos;
    uint8_t *rgb;
    uint8_t *bone_pair;
    float *weight;
    int32_t count;
    int32_t cap;
};

// One model per player slot.
extern PlayerModel g_pm[PM_SLOTS];

// Builds the model from a built Person: sets its stance 0.08, tool pitch
// rest 0.45 and tool roll rest pi, and leaves it in its rest pose at the
// origin.
void pmodel_build(PlayerModel *m, Person *p);
// Per drawn frame, after the Person was posed and person_world ran.
void pmodel_update(PlayerModel *m, const Person *p, float dt);
// Unloads the mesh, frees the arrays and zeroes the record.
void pmodel_free(PlayerModel *m);

// ---- internals shared by the builder and the skinning (exposed for tests) ----

// The 22 bone matrices of a posed person.
void drive(const Person *p, const float cloak_angle[3], float twist, M4 bones[PM_BONES]);

// Weight functions: bind-pose vertex position and side (+1 left, -1 right)
// to bone a, bone b and the weight of a.
typedef void (*WeightFn)(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);
void w_torso(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);
void w_head(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);
void w_arm(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);
void w_leg(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);
void w_shin(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);
void w_cowl(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);
void w_cloak(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);
void w_hand(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);     // forearm only
void w_fingers(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);  // fingers only
void w_skirt(Vector3 pos, int side, uint8_t *a, uint8_t *b, float *w);    // pelvis to the thigh

// Appends every vertex of g (freed) with its colour and weights.
void sg_add(SkinGeo *s, Geo *g, WeightFn fn, int side);
void sg_free(SkinGeo *s);

// Superellipse ring point: ring = y, rx, rz front, rz back, cx, cz, e.
Vector3 ring_pt(const float ring[7], float theta);
// Per-triangle brightness jitter from g_vis, from vertex `from` onward.
void colour(Geo *g, int from, Vector3 rgb, float jitter);
// Colour with light baked in from each triangle's normal (for hair).
void tone_by_light(Geo *g, Vector3 rgb, float jitter);
// Makes a one-sided shell solid: inner copy toward the centre (the vertical
// axis when centre is null), reversed and darker, and walls on open edges.
void thicken(Geo *g, const Vector3 *centre, float thickness);
// Adds the triangle wound so its normal points away from centre.
void tri_away(Geo *g, Vector3 a, Vector3 b, Vector3 c, Vector3 centre);
// Depth of the body's front surface at a height (from the TORSO profile).
float surface_z(float y);

void build_legs(SkinGeo *s, const M4 unit_bind[PM_BONES]);
void build_body(SkinGeo *s, const M4 unit_bind[PM_BONES]);
void build_arms(SkinGeo *s, const M4 unit_bind[PM_BONES]);
void build_head(SkinGeo *s, const M4 unit_bind[PM_BONES]);
void build_shaggy(SkinGeo *s);
// The hooded cloak, hood and clasp.
void build_cloak(SkinGeo *s, const M4 unit_bind[PM_BONES]);
