// Tutorial progress: each bit is decided from the player's own request and
// the server's answer to it, so another player's tree or tent does not
// tick the goal; the settings file keeps the bits per name.
#include "game/goals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cworld.h"
#include "client/hud.h"
#include "client/settings.h"

Goals g_goals;

namespace {

const int LINE = 96;

bool goals_path(char *out, int cap) {
    const char *dir = settings_dir();
    if (!dir) return false;
    int n = snprintf(out, (size_t)cap, "%s/%s", dir, GOALS_FILE);
    return n > 0 && n < cap;
}

// One line of the file: "goals HEX NAME". 1 and the parts when it is one.
int parse_line(char *line, uint8_t *bits, const char **name) {
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (strncmp(line, "goals ", 6) != 0) return 0;
    char *end = nullptr;
    unsigned long v = strtoul(line + 6, &end, 16);
    if (end == line + 6 || *end != ' ' || v > 0xFF) return 0;
    *bits = (uint8_t)(v & HUD_GOALS_ALL);
    *name = end + 1;
    return **name != 0;
}

void save(void) {
    char path[600];
    if (g_goals.nick[0] && goals_path(path, sizeof path)) goals_file_write(path, g_goals.nick, g_goals.bits);
}

}  // namespace

uint8_t goals_file_read(const char *path, const char *nick) {
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    char line[LINE];
    uint8_t found = 0;
    while (fgets(line, sizeof line, f)) {
        uint8_t bits;
        const char *name;
        if (parse_line(line, &bits, &name) && strcmp(name, nick) == 0) found = bits;
    }
    fclose(f);
    return found;
}

int goals_file_write(const char *path, const char *nick, uint8_t bits) {
    // The other names' lines are kept in their order, at most GOALS_NAMES - 1
    // of them (the oldest go first); the name's own line comes last.
    static char keep[GOALS_NAMES][LINE];
    int n = 0;
    FILE *f = fopen(path, "rb");
    if (f) {
        char line[LINE];
        while (fgets(line, sizeof line, f)) {
            uint8_t b;
            const char *name;
            if (!parse_line(line, &b, &name) || strcmp(name, nick) == 0) continue;
            if (n == GOALS_NAMES - 1) {
                memmove(keep[0], keep[1], sizeof keep[0] * (size_t)(n - 1));
                n--;
            }
            snprintf(keep[n++], LINE, "goals %02x %s", (unsigned)b, name);
        }
        fclose(f);
    }
    char tmp[620];
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    f = fopen(tmp, "wb");
    if (!f) return 0;
    bool ok = true;
    for (int i = 0; i < n; i++) ok = fprintf(f, "%s\n", keep[i]) > 0 && ok;
    ok = fprintf(f, "goals %02x %s\n", (unsigned)(bits & HUD_GOALS_ALL), nick) > 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) {
        remove(tmp);
        return 0;
    }
    return 1;
}

void goals_start(const char *nick) {
    memset(&g_goals, 0, sizeof g_goals);
    // Names are what the settings file allows: printable ASCII, cut to fit.
    int k = 0;
    for (const char *p = nick; *p && k < NET_NAME - 1; p++)
        if (*p >= 32 && *p <= 126) g_goals.nick[k++] = *p;
    g_goals.nick[k] = 0;
    g_goals.axes = -1;
    g_goals.chop_tree = -1;
    g_goals.throw_at = -1.0;
    g_goals.dragged = 0xFFFF;
    for (int i = 0; i < 3; i++) g_goals.placed[i] = -1;
    char path[600];
    if (g_goals.nick[0] && goals_path(path, sizeof path)) g_goals.bits = goals_file_read(path, g_goals.nick);
}

uint8_t goals_bits(void) { return g_goals.bits; }

void goals_set(uint8_t bits) {
    uint8_t now = (uint8_t)((g_goals.bits | bits) & HUD_GOALS_ALL);
    if (now == g_goals.bits) return;
    g_goals.bits = now;
    save();
}

void goals_note_chop(int tree) { g_goals.chop_tree = tree; }

void goals_note_build(int kind, float x, float z) {
    g_goals.want_kind = (uint8_t)kind;
    g_goals.want_on = 1;
    g_goals.want_x = x;
    g_goals.want_z = z;
}

void goals_note_throw(double now) { g_goals.throw_at = now; }

void goals_inventory(const Content *c, const Inv *inv) {
    int axe = c->ids.axe;
    if (axe < 0) return;
    int n = inv_count(inv, axe);
    // The stone axe a new player is handed does not count: the goal is the
    // one made from twine, a sharp stone and a stick.
    if (g_goals.axes >= 0 && n > g_goals.axes) goals_set(HUD_GOAL_TOOLS);
    g_goals.axes = (int16_t)n;
}

void goals_event(const Event *e) {
    switch (e->kind) {
    case EV_TREE_FELLED:
        if (g_goals.chop_tree >= 0 && e->id == g_goals.chop_tree) goals_set(HUD_GOAL_FELL);
        break;
    case EV_LOG:
        // The server lets go of a log that has been dragged into the wood
        // yard: it lies there, free.
        if (g_goals.dragged != 0xFFFF && e->id == g_goals.dragged && g_goals.dragged_out && e->log.kind == LOG_FREE &&
            obb_contains(&W.world.yard, e->log.x, e->log.z, 0.0f))
            goals_set(HUD_GOAL_DRAG);
        break;
    case EV_STRUCT: {
        const Structure *s = &e->structure;
        if (s->kind > STRUCT_BENCH) break;
        if (g_goals.want_on && s->kind == g_goals.want_kind && g_goals.placed[s->kind] != e->id) {
            float dx = s->x - g_goals.want_x, dz = s->z - g_goals.want_z;
            if (dx * dx + dz * dz <= GOALS_PLACE_NEAR * GOALS_PLACE_NEAR) {
                g_goals.placed[s->kind] = e->id;
                g_goals.want_on = 0;
            }
        }
        if (g_goals.placed[s->kind] != e->id) break;
        if (s->kind == STRUCT_TENT) goals_set(HUD_GOAL_TENT);
        if (s->kind == STRUCT_BENCH && s->complete) goals_set(HUD_GOAL_BENCH);
        break;
    }
    default: break;
    }
}

void goals_snapshot(const Snap *s, int me, double now) {
    g_goals.now = now;
    int np = s->n_players < (int)NET_PLAYERS ? s->n_players : (int)NET_PLAYERS;
    int nl = s->n_logs < (int)NET_MOVING_LOGS ? s->n_logs : (int)NET_MOVING_LOGS;
    for (int i = 0; i < np; i++) {
        uint16_t log = s->players[i].target;
        if (s->players[i].id != me || log == 0xFFFF) continue;
        if (log != g_goals.dragged) g_goals.dragged_out = 0;
        g_goals.dragged = log;
        for (int k = 0; k < nl; k++)
            if (s->logs[k].id == log) g_goals.dragged_out = !obb_contains(&W.world.yard, s->logs[k].x, s->logs[k].z, 0.0f);
    }
    bool recent = g_goals.throw_at >= 0.0 && now - g_goals.throw_at <= GOALS_SPEAR_WINDOW;
    int nh = s->n_hares < (int)NET_HARES ? s->n_hares : (int)NET_HARES;
    for (int i = 0; i < nh; i++) {
        int id = s->hares[i].id;
        if (id >= NET_HARES) continue;
        bool dead = s->hares[i].state == 3;
        // A hare already lying when the player joined is no one's catch.
        if (dead && !g_goals.hare_dead[id] && g_goals.hares_known && recent) goals_set(HUD_GOAL_HUNT);
        g_goals.hare_dead[id] = dead;
    }
    g_goals.hares_known = 1;
}
