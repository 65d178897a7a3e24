// Shared by the scene's files only (scene.cpp, scene_figure.cpp).
#pragma once
#include "client/scene.h"

// Preview state of the own figure, written by scene_build.
struct SceneDoll {
    bool valid;
    Vector3 pos;
    float facing;
    Gear gear;
};
extern SceneDoll g_doll;
// Animation time of the frame being built.
extern float g_time;

// ---- Aiming (scene_aim.cpp) ----

// The own player's aiming state, updated once per frame.
struct SceneAiming {
    SceneIn in;          // the frame's host input
    float my_aim_k;      // aiming blend 0..1
    float my_bow_k;      // bow weight 0..1
    float my_focus_k;    // focus blend 0..1
    bool my_spear;       // a spear in hand
    Vector3 bow_target;  // where the bow's aim ray meets something
    Vector3 ray_o, ray_d;
    float ray_skip;
    Vector3 mark;
    float mark_k;
    SceneAim aim;
    // The own figure's facing while aiming or focused.
    float my_face, click_face, click_t;
    bool prev_attack;
};
extern SceneAiming g_aiming;

// The weights from the host input and the newest snapshot (before the
// figures are posed).
void aim_weights(const SceneIn *in, float dt);
// The camera: eye and orbit point, with the bow over the shoulder and the
// zoom of aiming; sets the bow's aim ray and refreshes its target.
void aim_camera(const SceneIn *in, Vector3 *eye, Vector3 *focus);
// The focus mark for the own drawn position.
void aim_mark(const SceneIn *in, Vector3 me);
// The dashed line and end marker of a spear (hold 2) or bow (hold 3) aimed
// by the posed own figure.
void aim_line(const Person *fig, int hold, float t);
// The own figure's facing for the predicted yaw and speed: squared up to
// the view while aiming or focused, toward a click's view for 0.3 s.
float aim_facing(const SceneIn *in, float yaw, float speed, float dt);
// The aid's blur after the bow has been held for held seconds (0..0.48).
float aim_fade(float held);

// ---- Effects (scene_fx.cpp) ----

enum { TRAIL_SAMPLES = 28 };
// A player's swing history, newest first: the tool's two edge points, the
// sample time and its intensity 0..1.
struct SceneTrail {
    Vector3 a[TRAIL_SAMPLES], b[TRAIL_SAMPLES];
    float t[TRAIL_SAMPLES], k[TRAIL_SAMPLES];
    int n;
};
extern SceneTrail g_trail[NET_PLAYERS];

// Starts the frame's effects at scene time now; the sun height sets the
// smoke colour.
void fx_begin(float now, float sun_h);
// Frees every particle and streak (a new world).
void fx_reset(void);
// Room left for effects in the frame's item budget: they stop short of its
// last 1024 items, which stay for the figures.
bool fx_room(void);
// While on, emitters add nothing and torches collect no light: a second
// drawing of figures in the same frame (the preview).
void fx_quiet(bool on);
// Live particles.
int fx_live(void);
// Adds the particles due since the previous pass: kind 0 ember, 1 smoke
// puff, at rate per second; param becomes the particles' variant.
void emit(int kind, Vector3 pos, float rate, float param, float seed, float now);
// Advances and submits every live particle.
void draw_parts(float now);
// A smoke column of seven puffs rising from base.
void smoke(Vector3 base, float phase, float scale, float time);
// A torch in its frame with its flames, embers and smoke; own: the own
// player's; flags2 is added to the torch's own pieces (the highlight).
void draw_torch(M4 frame, float burn, Vector3 wind, float t, float seed, uint16_t flags, bool own, uint16_t flags2);
// Chimney smoke and the planted torches of the snapshot.
void fx_world(const Snap *s, float t, int hl_kind, int hl_idx);
// The streak behind a flying arrow (other missiles draw none).
void fx_streak(const SnapMissile *m, float t);
// A player slot's swing ribbon.
void trail_draw(int slot, float t);

// ---- Player posing (scene_pose.cpp) ----

// Server time the frame is drawn at (interpolated logs), set by scene_build.
extern double g_pose_rt;
// The chips and leaves of one blow of the posed figure's axe.
void chop_impact(const Person *p, bool iron, const ChopTarget *targets, int n, float time);
