// Scene assembly: every frame scene_build turns the client world W into the
// renderer's submissions (terrain and village, trees with a near and far
// level of detail, instanced grass and flora around the player, things
// lying about, structures, logs, missiles, animals, villagers and players)
// and fills the view record render_frame draws.
//
// Invariant: all scene state is file-level and fixed in size; scene_init
// places the vegetation once per world and scene_build allocates nothing
// (figures are built once, on first sight; each player's swing ribbon mesh
// on its first swing). Players are posed by pose_player: gait, action
// poses and overlays, and an axe swing fitted to the trunks around so the
// blade stops at the bark.
// Aiming shows a dashed line to where a throw or arrow lands; effects come
// from a fixed ring of 4096 particles and stop short of the last 1024 items
// of the frame's budget, which stay for the figures drawn after them.
// Edge cases: before the first snapshot the world is drawn without figures;
// build progress is clamped to 0..1 (NaN gives 0); highlight indices out of
// range highlight nothing; hand item codes of 11 and up draw nothing; the
// own bow draw is taken as 0..1 (NaN as 0); torch flames lean with at most
// 5 m/s of wind.
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/cbase.h"
#include "client/person.h"
#include "client/render.h"
#include "rules/net.h"
#include "platform/types.h"

// What the game host hands scene_build every frame.
struct SceneIn {
    float cam_yaw;      // the camera looks along yaw + pi
    float cam_pitch;    // positive looks down
    float cam_dist;     // metres from the focus before zooming
    Vector3 focus;      // the point the camera orbits
    float anim_time;    // seconds: sways and flames
    uint8_t aiming;
    uint8_t attack;
    uint8_t aim_weapon; // 0 spear, 1 bow
    uint8_t pad0;
    float draw;         // bow draw of the own figure
    float aim_held;     // seconds
    uint8_t placing;
    uint8_t pad1[3];
    int32_t place_kind; // 0-2
    Vector3 ghost;      // height recomputed from the ground
    float ghost_yaw;
    uint8_t allowed;    // 0: the ghost is red
    uint8_t pad2[3];
    int32_t hl_kind;    // 1 thing, 2 structure, 3 tree, 4 log, 5 torch, 6 missile
    int32_t hl_idx;
};
static_assert(sizeof(SceneIn) == 76 && offsetof(SceneIn, focus) == 12 && offsetof(SceneIn, anim_time) == 24 &&
                  offsetof(SceneIn, draw) == 32 && offsetof(SceneIn, placing) == 40 &&
                  offsetof(SceneIn, place_kind) == 44 && offsetof(SceneIn, ghost) == 48 &&
                  offsetof(SceneIn, ghost_yaw) == 60 && offsetof(SceneIn, allowed) == 64 &&
                  offsetof(SceneIn, hl_kind) == 68 && offsetof(SceneIn, hl_idx) == 72,
              "SceneIn layout");

// The tools and carried things of a figure as drawn.
struct Gear {
    uint8_t hold;  // 0 nothing, 1 cutting tool, 2 spear, 3 bow, 4 torch
    uint8_t axe, iron, hammer, knife, arrow;
    uint8_t on_back[2];
    uint8_t back_turn[2];
    uint8_t back_mode;
    float back_angle;
    uint8_t no_cloak;
    uint8_t hand_l, hand_r;
    float torch;
    Vector3 wind;
    float flicker;
};

enum {
    SCENE_GRASS_SETS = 4,   // grass 0-2 and the undergrowth
    SCENE_FLORA_KINDS = 6,
    SCENE_FIRES_MAX = 96,   // fire lights collected per frame
};

// Vegetation and the tree index for the current world (W.world).
void scene_init(void);
// Submits the frame (render_begin first) and fills *view. time: host
// seconds (drives the interpolation and the highlight pulse); dt: the
// frame time.
void scene_build(const SceneIn *in, double time, float dt, RenderView *view);

// Nonzero when (x, z) lies on a present structure.
int cut_at(float x, float z);
// Forest density 0..1 around a point and the nearest tree distance (1e9
// without one).
float forest_at(float x, float z, float *nearest);

void scene_skeleton(bool on);
bool scene_skeleton_on(void);
void scene_bow_arc(bool on);
bool scene_bow_arc_on(void);

// ---- Aiming (scene_aim.cpp) ----

// The aim line of the last frame: drawn (valid), passing through a creature
// (hit), where it lands and how many dashes it took.
struct SceneAim {
    bool valid;
    bool hit;
    Vector3 land;
    int dashes;
};

// Unit aim directions for a camera yaw and pitch: the bow's, wobbling by
// sway (0 none, up to 1.6 for a bow held far too long), and the spear's.
Vector3 scene_aim_dir(float cam_yaw, float cam_pitch, float sway, float t);
Vector3 scene_spear_dir(float cam_yaw, float cam_pitch, float t);
// The first point along the bow's straight aim ray that meets the ground,
// a solid or a creature (the 150 m point when none does).
Vector3 scene_bow_target(void);
// The own aiming blend 0..1, the focus blend 0..1, the bow sight's
// visibility 0..1 (smoothed bow weight).
float scene_my_aim_k(void);
float scene_my_focus_k(void);
float scene_bow_k(void);
SceneAim scene_aim(void);
// Focus mark strength 0..1 and its world point (for the HUD).
float scene_focus_mark(Vector3 *point);
// The own bow draw as figures and the aim line use it: clamped to 0..1
// (NaN gives 0).
float scene_own_draw(float draw);

// ---- Effects (scene_fx.cpp) ----

// Advances and submits the live particles at scene time now (scene_build
// does this each frame).
void scene_draw_parts(float now);

// ---- Player posing (scene_pose.cpp) and the chop contact fit (scene_chop.cpp) ----

enum { CHOP_TARGETS = 12 };  // targets collected per chopping player
// What a ChopTarget is.
enum { CHOP_STANDING = 0, CHOP_FELLED = 1, CHOP_LOG = 2 };

// A trunk or log near a chopping player.
struct ChopTarget {
    float x, y, z;    // standing tree and felled trunk: the tree's base; log: its centre
    float yaw;        // the tree's yaw
    float scale;      // standing: scale x regrowth ease; felled: the tree's scale; log: 0
    int32_t species;  // tree kind 0-3
    int32_t type;     // CHOP_*
    Quat rot;         // felled trunk and log orientation; zero for a standing tree
    float radius, length;  // log only
};

// Poses the slot's figure (building it and its skinned body on first use)
// from a player record: gait with lean and hip turn, the action's pose,
// the guard, torch, spear, drag and bow overlays and, for an axe swing, the
// contact fit against the trunks around. *pos is the drawn position; the
// stand-off shift of a chopping player is written back into it. aim: the
// frame's host input (the own bow draw). Fills *gear for drawing.
void pose_player(int slot, const SnapPlayer *rec, Vector3 *pos, float facing, float heading, float speed, float phase,
                 bool grounded, const SceneIn *aim, Gear *gear, float time);

// How deep a world point lies inside one target (metres, negative
// outside), or -1e9 when the target does not apply there. A target with a
// scale below 1e-3, or a point that is not finite, does not apply.
float wood_pen(const ChopTarget *t, float x, float y, float z);
// The standing trees (with a trunk and a scale of at least 1e-3), lying
// trunks whose fall is over and logs around centre: at most cap written.
int chop_trunks(Vector3 centre, ChopTarget *out, int cap);
// Deepest penetration of any axe test point beyond its margin (ground too
// when asked); -1 when nothing is in reach. Needs current world matrices.
float axe_depth(const Person *p, bool iron, const ChopTarget *targets, int n, bool ground);
// The last swing phase (0.5..0.68) before the blade touches, or -1 when it
// is in the wood already at 0.5 or touches nothing by 0.68. Re-poses p.
float chop_hold(Person *p, const Gait *g, float w, bool legs_off, int style, Vector3 pos, float yaw, bool iron,
                const ChopTarget *targets, int n);
// Poses the swing held at the contact phase, with the approach blended so
// that it does not cut through the wood; memory (may be null) limits how
// fast the blend rises. The caller runs person_world and chop_edge.
void chop_pose_fit(Person *p, const Gait *g, float phase, float w, bool legs_off, int style, Vector3 pos, float yaw,
                   bool iron, const ChopTarget *targets, int n, float *memory, float dt, float *hold_out,
                   float *blend_out);
// How far (-0.35..0.35 m) the body should move along its facing so the
// blade meets the trunk where the swing wants it; 0 without a target.
float chop_standoff(Person *p, const Gait *g, bool legs_off, int style, Vector3 pos, float yaw, bool iron,
                    const ChopTarget *targets, int n);

// ---- Figures (scene_figure.cpp) ----

// The gear a player record shows (aim blend given by the caller).
Gear scene_gear_of(const SnapPlayer *p, bool own, float aim_blend);
// Submits a posed person (person_world has run): its segment meshes when
// body is set, its built-in tool, and what the gear says (null: none).
void draw_person(const Person *p, const Gear *gear, uint16_t flags, bool body);
// A bar from a to b in the frame, thickness x thickness across.
void seg(M4 frame, Vector3 a, Vector3 b, float thickness, Color colour, uint16_t flags);
// The own figure of the last frame into the target: 1 when drawn.
int scene_doll(RenderTexture *target, float yaw);

// ---- Diagnostics (tests, tools) ----

// Instances placed by scene_init per grass set / flora kind, and those in
// the current visible lists.
int scene_veg_count(int set);
int scene_flora_count(int kind);
int scene_veg_visible(int set);
int scene_flora_visible(int kind);
// How often the visible lists were rebuilt since start.
int scene_list_rebuilds(void);
