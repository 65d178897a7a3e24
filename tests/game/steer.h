// A player steered through a session in the test's own process: it walks
// to things, presses the keys a player would and writes every step as a
// line of an input script, read back as the game reads it, so the game
// executable playing the script repeats the same run.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "client/cworld.h"
#include "game/actions.h"
#include "game/keys.h"
#include "game/panels.h"
#include "game/session.h"

namespace {

const float PI = 3.14159265f;
const float TAU = 6.28318531f;

// Steers the session like a player and records every step as a script line.
struct Driver {
    GameCamera cam = cam_default();
    double now = 0.0;
    std::string script;
    int steps = 0;
    bool broken = false;

    bool join() {
        OfflineConfig c = {20261117, -1.0f, 0.0f, 0.0f, 0.0f};
        if (!session_open_offline(&c, "Tamsin", 0.0)) return false;
        for (int i = 0; i < 300 && !session_live(); i++) {
            now += SESSION_STEP;
            session_play(nullptr, &cam, now);
            session_receive(now);
        }
        return session_live();
    }

    // One step: written as text, read back as the game reads it, played.
    void step(uint32_t keys, float dx = 0.0f) {
        std::string k;
        for (int b = 0; b < GK_COUNT; b++)
            if (keys & (1u << b)) k += (k.empty() ? "" : "+") + std::string(keys_name(b));
        char line[128];
        snprintf(line, sizeof line, "%s %.3f 0", k.empty() ? "-" : k.c_str(), (double)dx);
        ReplayStep s;
        char err[96];
        if (replay_line(line, &s, err, sizeof err) != 1) {
            ADD_FAILURE() << line << ": " << err;
            broken = true;
            return;
        }
        script += line;
        script += '\n';
        now += SESSION_STEP;
        session_play(&s, &cam, now);
        session_receive(now);
        steps++;
    }
    void idle(int n) {
        for (int i = 0; i < n; i++) step(0);
    }
    void press(uint32_t key) {
        step(key);
        step(0);
    }
    void halt() {
        for (int i = 0; i < 40 && W.pred.speed > 0.02f; i++) step(0);
    }

    float dist(float x, float z) const { return hypotf(x - W.pred.x, z - W.pred.z); }

    // Walks until within `within` of the point; sidesteps when stuck.
    bool walk_to(float x, float z, float within) {
        float last = dist(x, z);
        for (int i = 0; i < 1500 && !broken; i++) {
            float d = dist(x, z);
            if (d <= within) {
                halt();
                return true;
            }
            float heading = atan2f(x - W.pred.x, z - W.pred.z);
            float want = fmodf(heading - PI + 2 * TAU, TAU);
            float diff = fmodf(cam.yaw - want + 3 * PI, TAU) - PI;
            uint32_t keys = GK_W | (d > 5.0f ? GK_SHIFT : 0);
            if (i > 0 && i % 45 == 0) {
                if (last - d < 0.5f)
                    for (int k = 0; k < 18; k++) step(GK_D | GK_W);
                last = dist(x, z);
            }
            step(keys, diff / CAM_TURN);
        }
        return false;
    }

    int recipe_for(int item) const {
        for (int i = 0; i < W.content.n_recipes; i++)
            if (W.content.recipes[i].out == item) return i;
        return -1;
    }

    // Gathers the nearest thing yielding the item; the units it gave.
    int gather(int item) {
        std::vector<int> skip;
        int waits = 0;
        for (int attempt = 0; attempt < 6 && !broken; attempt++) {
            int best = -1;
            float bd = 1e9f;
            for (int i = 0; i < W.n_loose; i++) {
                const Thing &t = W.loose[i];
                if (!W.loose_on[i] || !t.shown || t.kind >= W.content.n_gathers) continue;
                if (W.content.gathers[t.kind].item != item) continue;
                bool skipped = false;
                for (int s : skip) skipped = skipped || s == i;
                if (!skipped && dist(t.x, t.z) < bd) bd = dist(t.x, t.z), best = i;
            }
            if (best < 0 && skip.empty()) {
                // Everything is gathered: stand until some grows back.
                idle(30);
                attempt--;
                if (++waits > 100) break;
                continue;
            }
            if (best < 0) break;
            const Thing &t = W.loose[best];
            int before = inv_count(&W.inv, item);
            if (!walk_to(t.x, t.z, 1.1f)) {
                skip.push_back(best);
                continue;
            }
            if (g_actions.target.kind != TARGET_THING || g_actions.target.idx != best) walk_to(t.x, t.z, 0.5f);
            if (g_actions.target.kind != TARGET_THING || g_actions.target.idx != best) {
                skip.push_back(best);
                continue;
            }
            press(GK_E);
            for (int i = 0; i < 60 && inv_count(&W.inv, item) == before; i++) step(0);
            if (inv_count(&W.inv, item) > before) return inv_count(&W.inv, item) - before;
            skip.push_back(best);
        }
        ADD_FAILURE() << "could not gather item " << item;
        broken = true;
        return 0;
    }

    // Crafts the item through the crafting panel by its number.
    void craft(int item) {
        int r = recipe_for(item);
        ASSERT_GE(r, 0);
        if (g_panels.open != PANEL_CRAFT) press(GK_C);
        ASSERT_EQ(g_panels.open, PANEL_CRAFT);
        int list[PANEL_RECIPES];
        int n = panels_craftable(&W.content, &W.inv, list, PANEL_RECIPES);
        int at = -1;
        for (int i = 0; i < n; i++)
            if (list[i] == r) at = i;
        ASSERT_GE(at, 0) << W.content.recipes[r].name << " cannot be made";
        ASSERT_LT(at, 9);
        const uint32_t digits[9] = {GK_1, GK_2, GK_3, GK_4, GK_5, GK_6, GK_7, GK_8, GK_9};
        int before = inv_count(&W.inv, item);
        press(digits[at]);
        int wait = (int)(W.content.recipes[r].time * 30.0f) + 45;
        for (int i = 0; i < wait && inv_count(&W.inv, item) == before; i++) step(0);
        press(GK_C);
        ASSERT_GT(inv_count(&W.inv, item), before) << W.content.recipes[r].name << " not made";
    }

    // Fells the standing tree nearest the player with the axe in hand.
    int fell() {
        int tree = -1;
        float bd = 1e9f;
        for (int i = 0; i < W.world.n_trees; i++) {
            const Tree &t = W.world.trees[i];
            if (t.trunk < 0 || W.gone[i]) continue;
            if (dist(t.x, t.z) < bd) bd = dist(t.x, t.z), tree = i;
        }
        if (tree < 0) return -1;
        walk_to(W.world.trees[tree].x, W.world.trees[tree].z, 2.0f);
        if (g_actions.target.kind != TARGET_TREE) return -1;
        tree = g_actions.target.idx;
        press(GK_E);
        for (int i = 0; i < 450 && !W.gone[tree]; i++) step(0);
        idle(30);
        return W.gone[tree] ? tree : -1;
    }

    // Builds a workbench in front of the player.
    bool build_bench() {
        press(GK_B);
        for (int i = 0; i < 3 && g_actions.build_kind != STRUCT_BENCH; i++) press(GK_B);
        if (!g_actions.building || g_actions.build_kind != STRUCT_BENCH) return false;
        for (int i = 0; i < 120 && !g_actions.allowed; i++) step(0, 15.0f);
        if (!g_actions.allowed) return false;
        float gx = g_actions.ghost_x, gz = g_actions.ghost_z;
        press(GK_E);
        for (int i = 0; i < 300; i++) {
            step(0);
            for (int s = 0; s < NET_STRUCTS; s++)
                if (W.structs_on[s] && W.structs[s].kind == STRUCT_BENCH && W.structs[s].complete &&
                    hypotf(W.structs[s].x - gx, W.structs[s].z - gz) < 0.01f) {
                    idle(30);
                    return true;
                }
        }
        return false;
    }
};

}  // namespace
