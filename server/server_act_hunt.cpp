// Hunting: a hare struck down by a spear or an arrow lies until it is
// butchered for its meat (and the arrow in it is drawn out again) or its
// body sinks away; either way the hare comes back later (server_life.cpp).
#include <cstring>

#include "rules/dmath.h"
#include "server/server_act.h"

namespace {

const float BUTCHER_TIME = 2.0f;
const int HARE_MEAT = 2;  // units of the catalogue's meat one hare gives

int dead_hare(const Server *s, int hare) {
    if (hare < 0 || hare >= s->cfg.hares || s->hares[hare].state != HARE_DEAD) return -1;
    return hare;
}

}  // namespace

int act_start_butcher(Server *s, int id, int hare) {
    SrvPlayer *p = &s->players[id];
    if (dead_hare(s, hare) < 0) return 0;
    const SrvAnimal *h = &s->hares[hare];
    if (act_dist2(p, h->x, h->z) > ACT_REACH * ACT_REACH) return 0;
    int meat = s->content.ids.meat;
    if (meat < 0 || inv_room(&s->content, &p->inv, meat) <= 0) {
        act_toast(s, id, "No room in the pack");
        return 0;
    }
    act_begin(s, id, SACT_GATHER, GATHER_ARG_KNEEL, ACT_BUTCHER, BUTCHER_TIME);
    s->acts.doing[id].target = (uint16_t)hare;
    p->hero.yaw = dm_atan2f(h->x - p->hero.x, h->z - p->hero.z);
    act_sound(s, SND_BUTCHER, h->x, h->y + 0.2f, h->z);
    return 1;
}

// The meat goes to the butcher's pack, as much as fits; the body is gone.
void act_finish_butcher(Server *s, int id) {
    SrvPlayer *p = &s->players[id];
    int hare = s->acts.doing[id].target;
    if (dead_hare(s, hare) < 0) return;  // somebody else was quicker, or it sank
    SrvAnimal *h = &s->hares[hare];
    int meat = s->content.ids.meat;
    int got = HARE_MEAT - inv_add(&s->content, &p->inv, meat, HARE_MEAT);
    if (got <= 0) {
        act_toast(s, id, "No room in the pack");
        return;
    }
    act_popup(s, id, h->x, h->y + 0.8f, h->z, got, meat);
    int arrow = s->content.ids.arrow;
    if (h->arrow && arrow >= 0 && inv_add(&s->content, &p->inv, arrow, 1) == 0)
        act_popup(s, id, h->x, h->y + 1.1f, h->z, 1, arrow);
    h->state = HARE_GONE;
    h->arrow = 0;
    act_sound(s, SND_PICK, h->x, h->y + 0.2f, h->z);
    act_send_inv(s, id);
}
