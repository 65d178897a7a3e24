// The player's actions as the host turns held keys into requests: E
// gathers, chops, limbs a felled trunk or cuts a log, butchers a hare, feeds
// a campfire, goes on building or opens the crafting list at a workbench; Q eats; 1-4 take a carried slot in hand and Z puts it away; G
// plants the torch in hand; F ties or unties a rope; with the right button
// held (squared up) the left one throws the spear or draws and looses the
// bow; B opens building mode (B again for the next structure, R turns it,
// the left button or E places it, Esc leaves it); C and I open the
// crafting and inventory panels, where 1-9 pick a recipe.
//
// Every request goes through the link together with the input it starts
// at and is announced to the prediction (cw_intent) at that input, so the
// own player stops or stands while the server has it busy. Live keys and a
// script come down to the same held-key masks and take the same paths.
#pragma once
#include <cstdint>

#include "game/camera.h"
#include "game/link.h"

struct HudState;
struct SceneIn;

// What E acts on: the values of SceneIn.hl_kind, and a dead hare (which the
// scene does not highlight).
enum { TARGET_NONE = 0, TARGET_THING = 1, TARGET_STRUCT = 2, TARGET_TREE = 3, TARGET_LOG = 4, TARGET_HARE = 7 };

// Reach of the hands to a thing, a trunk or a structure, metres. A little
// short of the server's, so a request the host sends is in reach there too.
#define ACTIONS_REACH 2.4f
// A structure is placed this far beyond its own footprint, ahead of the
// player along the view.
#define ACTIONS_PLACE_GAP 1.2f

struct ActTarget {
    int32_t kind;  // TARGET_*
    int32_t idx;   // thing id, structure id, tree index, log id or hare id
};

struct Actions {
    uint32_t prev;        // held keys of the previous step
    uint8_t building;     // building mode
    uint8_t build_kind;   // STRUCT_*
    uint8_t allowed;      // the structure may be placed where the ghost is
    uint8_t drawing;      // the bow is drawn
    float build_turn;     // radians the ghost is turned from the view
    float ghost_x, ghost_z, ghost_yaw;
    const char *problem;  // why the ghost cannot be placed, null when it can
    ActTarget target;     // what E acts on at the predicted place
    int32_t pick;         // recipe picked by a click, -1 none
    float draw_t;         // seconds the bow has been drawn
    char hint[96];        // what E would do, for the HUD
};

extern Actions g_actions;

// Forgets every key and mode (a new session).
void actions_reset(void);
// One fixed step: the keys held at it, the camera, the number of the input
// sent with it and the host time. Requests go out through the link. Returns
// the held keys as that input should carry them: the left button is no
// attack while it places a structure.
uint32_t actions_step(Link *l, uint32_t keys, const GameCamera *cam, uint32_t input, double now);
// A recipe picked with the mouse, crafted at the next step.
void actions_pick(int recipe);

// ---- decisions, usable without a session ----

// What E would act on for a player at (x, z) facing yaw, by the client
// world's things, trees, logs, structures and the newest snapshot's hares;
// the axe in hand allows chopping, limbing and cutting, fuel in the pack
// feeding a campfire.
ActTarget actions_target_at(float x, float z, float yaw, bool axe_in_hand);
// The inventory slot Q eats from (cooked food first), -1 when none.
int actions_food_slot(void);
// Where a structure of the kind goes for a player at (x, z) looking along
// heading h; sets x, z and whether it can be placed there (and why not).
void actions_ghost(int kind, float px, float pz, float heading, float turn, Actions *out);

// The scene's placing ghost and highlight, the HUD's hint and build panel.
void actions_scene(SceneIn *in);
void actions_hud(HudState *h);
