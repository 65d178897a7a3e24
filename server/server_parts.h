// Shared internals of the stand-in server's modules (server_*.cpp only).
#pragma once
#include "server/server.h"

// ---- Outboxes and the network schedule (server_net.cpp) ----

// Free pool slot of the player's snapshots or events, or -1.
int srv_snap_slot(Server *s, int id);
int srv_event_slot(Server *s, int id);
// Queues a reliable message (arg: the pool slot of an event, the player of
// an information record).
void srv_send(Server *s, int id, int kind, int arg, double now);
// Queues the snapshot in pool slot on the seeded schedule, or drops it.
void srv_send_snap(Server *s, int id, int slot);

// ---- Villagers, hares and sheep (server_life.cpp) ----

// SrvAnimal.state of a hare a missile has killed, and of one whose body is
// gone (butchered, or sunk into the ground) until it comes back.
enum { HARE_DEAD = 3, HARE_GONE = 4 };
// Seconds after its death a hare's body lies, and a hare comes back.
#define HARE_BODY_KEEP 16.0f
#define HARE_BACK 90.0f

void srv_init_life(Server *s);
void srv_step_life(Server *s);
// Every villager's look to player id.
void srv_send_looks(Server *s, int id, double now);
// The animals and villagers of a snapshot.
void srv_fill_life(const Server *s, Snap *out);

// ---- Shared by the core and the fixture (server_core.cpp) ----

// Rebuilds what movement collides with from the world message.
void srv_rebuild_view(Server *s);

// ---- Player actions (server_act*.cpp) ----

void srv_init_acts(Server *s);
// Applies the requests that have arrived and runs every action one step.
void srv_step_acts(Server *s);
// Movement flags the player's action imposes on its inputs, and the pull
// value that goes with them.
uint32_t srv_act_move_flags(const Server *s, int id);
float srv_act_pull(const Server *s, int id);
// The player cannot square up (dragging, held in place or at work), or
// cannot start a swing (dragging, or any action under way).
bool srv_act_focus_off(const Server *s, int id);
bool srv_act_swing_off(const Server *s, int id);
// Notes whether an applied input had stick input (it cancels crafting).
void srv_act_input(Server *s, int id, const Input *in);
// A player joins: no action, a full stomach.
void srv_act_join(Server *s, int id);
// The actions of a snapshot's player records; id is the snapshot's owner.
void srv_fill_acts(const Server *s, int id, Snap *out);
