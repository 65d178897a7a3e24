// Shared internals of the action modules (server_act*.cpp only).
#pragma once
#include "server/server_parts.h"

// Reach of a player's hands to a thing, trunk or structure, metres.
#define ACT_REACH 2.6f
// The rhythm of an axe at work: one blow a second, the blade meeting the
// wood this far into it.
#define ACT_BLOW_TIME 1.0f
#define ACT_BLOW_HIT 0.55f

// SrvDoing.what of work no request names by itself: a chop at a felled
// tree limbs its trunk.
enum { DO_LIMB = 0x40 };

// Sound effect numbers the actions send.
enum {
    SND_CHOP = 0,
    SND_FALL = 1,
    SND_DONE = 3,
    SND_RUSTLE = 9,
    SND_CRAFTED = 13,
    SND_EAT = 16,
    SND_PLACE = 20,
    SND_PICK = 23,
    SND_HAMMER = 26,
    SND_HOLSTER = 11,
    SND_LOOSE = 4,      // a spear or an arrow leaves the hand
    SND_STRIKE = 12,    // it strikes wood or a wall
    SND_THUD = 19,      // it comes down on the ground
    SND_TORCH = 21,     // a torch is planted, a fire takes fuel
    SND_BUTCHER = 18,
    SND_TIE = 24,
};

// Queues an event for every player at the current step.
void act_event(Server *s, Event *e);
void act_sound(Server *s, int sound, float x, float y, float z);
// A toast for one player only.
void act_toast(Server *s, int id, const char *text);
// A floating "+n item" for one player only.
void act_popup(Server *s, int id, float x, float y, float z, int n, int item);
// The player's inventory to its owner.
void act_send_inv(Server *s, int id);
void act_stop(Server *s, int id);
// Starts a timed action: shown as kind with arg, started by request what.
void act_begin(Server *s, int id, int kind, int arg, int what, float len);
// hold and the axe flags from the slot in hand.
void act_set_hold(Server *s, SrvPlayer *p);
float act_dist2(const SrvPlayer *p, float x, float z);

// Chopping and building (server_act_world.cpp).
int act_start_chop(Server *s, int id, int tree);
void act_step_chop(Server *s, int id);
// Advances the axe's rhythm one step: true when the blade meets the wood.
bool act_blow_due(SrvDoing *d);
// Chopping power of the axe in hand, 0 without one.
float act_axe_power(const Server *s, int id);
// One blow's wear on the axe in hand; a worn-out axe breaks and the back
// refills from the pack. 1 while the player still has an axe in hand.
int act_wear_axe(Server *s, int id);
void act_send_struct(Server *s, const Structure *st);
int act_start_fuel(Server *s, int id, const ActionReq *r);
void act_finish_fuel(Server *s, int id);
int act_start_build(Server *s, int id, const ActionReq *r);
void act_step_build(Server *s, int id);
void act_step_regrowth(Server *s);

// Missiles and planted torches (server_act_missile.cpp).
int act_start_throw(Server *s, int id, const ActionReq *r);
int act_shoot(Server *s, int id, const ActionReq *r);
int act_start_plant(Server *s, int id);
// Lets the spear fly or plants the torch when the action reaches that point.
void act_release(Server *s, int id);
void act_step_missiles(Server *s);
void act_fill_missiles(const Server *s, Snap *out);
// Squaring up and drawing the bow from one applied input; the shot.
void act_step_aim(Server *s, int id, const Input *in);
void act_fill_aim(const Server *s, SnapPlayer *r);

// Logs (server_act_wood.cpp): limbing, cutting to length, the rope.
int act_log_at(const Server *s, int log_id);
void act_send_log(Server *s, const Log *l);
// Removes the log record at place i of the world message and tells everyone.
void act_remove_log(Server *s, int i);
int act_start_limb(Server *s, int id, int tree);
void act_step_limb(Server *s, int id);
int act_start_cut(Server *s, int id, int log_id);
void act_step_cut(Server *s, int id);
int act_start_tie(Server *s, int id, int log_id);
void act_finish_tie(Server *s, int id);
// Every dragged log follows its player; one brought into the wood yard is left there.
void act_step_drag(Server *s);
float act_drag_pull(const Server *s, int id);
void act_fill_logs(const Server *s, Snap *out);

// Hunting (server_act_hunt.cpp): a dead hare butchered for its meat.
int act_start_butcher(Server *s, int id, int hare);
void act_finish_butcher(Server *s, int id);
