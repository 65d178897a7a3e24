// The game host's side of a connection to a game server: input records go
// out, decoded messages (rules/net.h) come in. The client core never sees
// the connection; the host loop talks only to a Link, so a network
// transport can later take the place of the in-process stand-in server
// (game/offline.h) without touching the loop or the client core.
#pragma once
#include <cstdint>

#include "rules/hero.h"
#include "rules/inv.h"
#include "rules/net.h"

enum { LINK_NONE = 0, LINK_WELCOME, LINK_WORLD, LINK_SNAP, LINK_EVENT, LINK_INV, LINK_INFO };

// One decoded message: the member of its kind is set, the others are null.
// The record belongs to the link and stays valid until its next call.
struct LinkMsg {
    uint8_t kind;  // LINK_*
    const Welcome *welcome;
    const WorldMsg *world;
    const Snap *snap;
    const Event *event;
    const Inv *inv;
    const PlayerInfo *info;
};

// What a connection provides. Times are the host's clock in seconds.
struct LinkOps {
    // Sends one input record.
    void (*send)(void *self, const Input *in, double now);
    // Sends one action request (gather, craft, build ...).
    void (*action)(void *self, const ActionReq *req, double now);
    // Moves the connection on to time now (reads a socket, runs a stand-in).
    void (*pump)(void *self, double now);
    // The next message that has arrived by now: 1 and *out, else 0.
    int (*poll)(void *self, double now, LinkMsg *out);
    // Ends the connection.
    void (*close)(void *self);
};

struct Link {
    const LinkOps *ops;  // null: no connection
    void *self;
    char label[64];  // what the host shows about the connection
};

void link_send(Link *l, const Input *in, double now);
void link_action(Link *l, const ActionReq *req, double now);
void link_pump(Link *l, double now);
int link_poll(Link *l, double now, LinkMsg *out);
void link_close(Link *l);
