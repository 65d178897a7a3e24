// Shared internals of the action modules (server_act*.cpp only).
#pragma once
#include "server/server_parts.h"

// Reach of a player's hands to a thing, trunk or structure, metres.
#define ACT_REACH 2.6f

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
    SND_TORCH = 21,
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
// hold and the axe flags from the slot in hand.
void act_set_hold(Server *s, SrvPlayer *p);
float act_dist2(const SrvPlayer *p, float x, float z);

// Chopping and building (server_act_world.cpp).
int act_start_chop(Server *s, int id, int tree);
void act_step_chop(Server *s, int id);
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
