// Calls through a Link; a closed link takes nothing and gives nothing.
#include "game/link.h"

#include <cstring>

void link_send(Link *l, const Input *in, double now) {
    if (l->ops) l->ops->send(l->self, in, now);
}

void link_action(Link *l, const ActionReq *req, double now) {
    if (l->ops) l->ops->action(l->self, req, now);
}

void link_pump(Link *l, double now) {
    if (l->ops) l->ops->pump(l->self, now);
}

int link_poll(Link *l, double now, LinkMsg *out) {
    memset(out, 0, sizeof *out);
    return l->ops ? l->ops->poll(l->self, now, out) : 0;
}

void link_close(Link *l) {
    if (l->ops) l->ops->close(l->self);
    l->ops = nullptr;
    l->self = nullptr;
}
