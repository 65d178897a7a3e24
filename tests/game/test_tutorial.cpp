// The tutorial played through by the game executable from an input script,
// without a window: gather a stick, two stones and three hemp, craft twine,
// a sharp stone and a stone axe, fell a tree, gather what a workbench needs
// and build it. The script is written here by steering a session in this
// process (walking to each thing, pressing the keys a player would) and
// then played twice by virelda --offline --replay --no-draw. Every change
// of the inventory the game prints must be one gathering, one recipe or the
// workbench's ingredients; the goal bits for the axe, the tree and the
// workbench must come on; both runs must end in the same state byte for
// byte, the one this process reached; and a restart under the same name
// starts with the goals already met.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/cworld.h"
#include "client/hud.h"
#include "game/actions.h"
#include "game/goals.h"
#include "game/keys.h"
#include "game/panels.h"
#include "game/session.h"
#include "tests/game/steer.h"
#include "tests/support/test_server.h"

namespace {

const char *GAME = VIRELDA_BINARY_DIR "/game/virelda";
// The tutorial, steered; the script it played.
std::string play(Driver *d) {
    EXPECT_TRUE(d->join());
    const ContentIds &id = W.content.ids;
    d->idle(10);
    while (inv_count(&W.inv, id.stick) < 1 && !d->broken) d->gather(id.stick);
    while (inv_count(&W.inv, id.stone) < 2 && !d->broken) d->gather(id.stone);
    while (inv_count(&W.inv, id.hemp) < 3 && !d->broken) d->gather(id.hemp);
    if (d->broken) return "";
    d->craft(id.twine);
    d->craft(id.sharp);
    d->craft(id.axe);
    EXPECT_TRUE(goals_bits() & HUD_GOAL_TOOLS);
    EXPECT_GE(d->fell(), 0) << "no tree came down";
    EXPECT_TRUE(goals_bits() & HUD_GOAL_FELL);
    int bench = d->recipe_for(id.bench);
    EXPECT_GE(bench, 0);
    if (bench < 0 || ::testing::Test::HasFailure()) return "";
    const RecipeDef &rd = W.content.recipes[bench];
    for (int k = 0; k < rd.in_n && !d->broken; k++) {
        int item = rd.in[k].item;
        while (inv_count(&W.inv, item) < rd.in[k].count && !d->broken && !::testing::Test::HasFailure()) {
            if (item == id.twine) {
                while (inv_count(&W.inv, id.hemp) < 3 && !d->broken) d->gather(id.hemp);
                d->craft(id.twine);
            } else {
                d->gather(item);
            }
        }
    }
    EXPECT_TRUE(d->build_bench()) << "no workbench";
    EXPECT_TRUE(goals_bits() & HUD_GOAL_BENCH);
    return d->script;
}

struct GameRun {
    std::string out;
    int status = -1;
};

std::string game_cmd(const std::string &script, const std::string &config) {
    return "XDG_CONFIG_HOME='" + config + "' SDL_AUDIODRIVER=dummy '" + std::string(GAME) +
           "' --offline --nick Tamsin --replay '" + script + "' --no-draw --trace --stats 2>/dev/null";
}

// Both runs at once: the machine has two cores.
void run_two(const std::string &a, const std::string &b, GameRun *ra, GameRun *rb) {
    FILE *pa = popen(a.c_str(), "r");
    FILE *pb = popen(b.c_str(), "r");
    char buf[4096];
    size_t n;
    if (pa)
        while ((n = fread(buf, 1, sizeof buf, pa)) > 0) ra->out.append(buf, n);
    if (pb)
        while ((n = fread(buf, 1, sizeof buf, pb)) > 0) rb->out.append(buf, n);
    ra->status = pa ? pclose(pa) : -1;
    rb->status = pb ? pclose(pb) : -1;
}

// The lines that say what the player has and did, without the timings.
std::string state_lines(const std::string &out) {
    std::istringstream in(out);
    std::string line, keep;
    const char *prefixes[] = {"step ", "position: ", "inventory: ", "slots: ", "goals: "};
    while (std::getline(in, line))
        for (const char *p : prefixes)
            if (line.rfind(p, 0) == 0) keep += line + "\n";
    return keep;
}

struct TraceLine {
    int goals;
    std::map<std::string, int> items;
};

std::vector<TraceLine> trace_of(const std::string &out) {
    std::vector<TraceLine> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("step ", 0) != 0) continue;
        std::istringstream w(line);
        std::string word, step_n, goals_word, held_word, held_n;
        TraceLine t;
        w >> word >> step_n >> goals_word;
        unsigned g = 0;
        w >> std::hex >> g >> std::dec >> held_word >> held_n;
        t.goals = (int)g;
        while (w >> word) {
            size_t eq = word.find('=');
            if (eq != std::string::npos) t.items[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
        }
        v.push_back(t);
    }
    return v;
}

std::map<std::string, int> minus(std::map<std::string, int> a, const std::map<std::string, int> &b) {
    for (const auto &kv : b) a[kv.first] -= kv.second;
    for (auto it = a.begin(); it != a.end();) it = it->second == 0 ? a.erase(it) : std::next(it);
    return a;
}

// What one inventory change may be, by the catalogue: a gathering, a recipe
// made, or a structure's ingredients taken.
std::vector<std::map<std::string, int>> allowed_changes(const Content &c) {
    std::vector<std::map<std::string, int>> v;
    for (int g = 0; g < c.n_gathers; g++) {
        int n = (int)(c.gathers[g].amount + 0.5f);
        v.push_back({{c.items[c.gathers[g].item].name, n < 1 ? 1 : n}});
    }
    for (int r = 0; r < c.n_recipes; r++) {
        const RecipeDef &rd = c.recipes[r];
        std::map<std::string, int> m;
        for (int k = 0; k < rd.in_n; k++) m[c.items[rd.in[k].item].name] -= rd.in[k].count;
        if (!c.items[rd.out].not_carried) m[c.items[rd.out].name] += rd.out_n ? rd.out_n : 1;
        v.push_back(m);
    }
    return v;
}

TEST(Tutorial, ScriptedPlayThroughReachesTheGoalsByTheRecipesAndRepeatsExactly) {
    ASSERT_TRUE(test_exists(GAME)) << "build virelda first";
    TestDir dir;
    // The steering session saves its goals too: in a folder of its own.
    setenv("XDG_CONFIG_HOME", dir.file("steer").c_str(), 1);
    static Driver d;
    std::string script = play(&d);
    ASSERT_FALSE(HasFailure());
    float pos[3];
    session_position(pos);
    const Content content = W.content;
    char want_pos[160];
    snprintf(want_pos, sizeof want_pos, "position: %a %a %a\n", (double)pos[0], (double)pos[1], (double)pos[2]);
    session_close();
    unsetenv("XDG_CONFIG_HOME");
    std::string path = dir.file("tutorial.txt");
    ASSERT_TRUE(test_write_file(path, script));

    GameRun a, b;
    run_two(game_cmd(path, dir.file("a")), game_cmd(path, dir.file("b")), &a, &b);
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    std::string sa = state_lines(a.out), sb = state_lines(b.out);
    EXPECT_EQ(sa, sb) << "the same script gives the same final state";
    EXPECT_NE(sa.find(want_pos), std::string::npos) << "the game ended where the steered session did\n" << sa;

    // Every change of the inventory is a gathering, a recipe or the
    // workbench's ingredients; the goals come on with the axe, the tree and
    // the workbench.
    std::vector<TraceLine> t = trace_of(a.out);
    ASSERT_GT(t.size(), 10u);
    EXPECT_EQ(t[0].goals, 0);
    EXPECT_EQ(t[0].items, (std::map<std::string, int>{{"axe", 1}})) << "a new player carries a stone axe";
    std::vector<std::map<std::string, int>> ok = allowed_changes(content);
    int crafted_axe = -1, felled = -1, bench = -1;
    for (size_t i = 1; i < t.size(); i++) {
        std::map<std::string, int> delta = minus(t[i].items, t[i - 1].items);
        bool fits = delta.empty();
        for (const auto &m : ok) fits = fits || m == delta;
        std::string said;
        for (const auto &kv : delta) said += kv.first + " " + std::to_string(kv.second) + ", ";
        EXPECT_TRUE(fits) << "trace line " << i << " changed the inventory by " << said;
        int gained = t[i].goals & ~t[i - 1].goals;
        EXPECT_EQ(t[i].goals & t[i - 1].goals, t[i - 1].goals) << "goals are never lost";
        if (gained & HUD_GOAL_TOOLS) {
            crafted_axe = (int)i;
            EXPECT_EQ(delta, (std::map<std::string, int>{{"axe", 1}, {"stick", -1}, {"sharp", -1}, {"twine", -1}}))
                << "the axe goal comes with the crafted axe";
        }
        if (gained & HUD_GOAL_FELL) felled = (int)i;
        if (gained & HUD_GOAL_BENCH) bench = (int)i;
    }
    EXPECT_GT(crafted_axe, 0);
    EXPECT_GT(felled, crafted_axe);
    EXPECT_GT(bench, felled);
    EXPECT_NE(sa.find("goals: 13\n"), std::string::npos) << sa;

    // Started again under the same name, the game remembers the goals.
    ASSERT_TRUE(test_write_file(dir.file("short.txt"), "- 0 0\n- 0 0\n"));
    GameRun again, other;
    run_two(game_cmd(dir.file("short.txt"), dir.file("a")), game_cmd(dir.file("short.txt"), dir.file("fresh")), &again,
            &other);
    EXPECT_NE(again.out.find("step 0 goals 13 "), std::string::npos) << again.out;
    EXPECT_NE(other.out.find("step 0 goals 00 "), std::string::npos) << other.out;
}

}  // namespace
