/*
 * Checks the content catalogue against its validator and its lookup helpers, then checks that the
 * sample catalogue's icons use only what the icon rasteriser draws. A lazily built, resolved
 * sample catalogue is the base for every test: each mutation copies it, changes one thing and
 * compares the validator's message, and pairs of mutations show that checks run in stage order.
 * Other tests cover message truncation, which identifiers survive a failed resolve, bounds of the
 * item, axe and gatherable lookups, and the float rounding and clamping in recipe time and count.
 * A small SVG subset checker walks each icon's tags and inherited paint.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "rules/content.h"
#include "rules/sample_content.h"

namespace {

// NaN and infinity are used to show that the validator rejects non-finite numbers and that the
// recipe maths ignores them.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// Item numbers of the sample catalogue, resolved once.
struct Ref {
    // The sample catalogue after a successful content_resolve, so its ids table is filled.
    Content c;
    // Item indices taken from the resolved ids; mutations use them instead of fixed positions, so
    // reordering the sample catalogue does not break them.
    int stick, stone, axe, heavy, knife, hammer, torch, armour, campfire;
    int twine_recipe, rope_recipe, campfire_recipe;
};

// First recipe producing item `out`, or -1. Only the first n_recipes entries are searched.
int recipe_of(const Content &c, int out) {
    for (int i = 0; i < c.n_recipes; i++)
        if (c.recipes[i].out == out) return i;
    return -1;
}

// Builds and resolves the sample catalogue on first call and returns the same object afterwards;
// tests copy r.c before changing it, so the shared one stays valid.
const Ref &ref() {
    static Ref r;
    static bool ready = false;
    if (!ready) {
        sample_content(&r.c);
        // The message buffer is printed only if resolving the sample fails.
        char msg[160] = "";
        EXPECT_EQ(content_resolve(&r.c, msg, sizeof msg), 1) << msg;
        const ContentIds &id = r.c.ids;
        r.stick = id.stick, r.stone = id.stone, r.axe = id.axe, r.heavy = id.heavyAxe, r.knife = id.knife;
        r.hammer = id.hammer;
        r.torch = id.torch, r.armour = id.leatherArmour, r.campfire = id.campfire;
        // Recipe indices found by output item, so mutations can name a recipe without knowing its
        // position.
        r.twine_recipe = recipe_of(r.c, id.twine);
        r.rope_recipe = recipe_of(r.c, id.rope);
        r.campfire_recipe = recipe_of(r.c, id.campfire);
        ready = true;
    }
    return r;
}

// Runs content_resolve and returns "ok" or the message it wrote.
std::string resolve(Content *c) {
    char msg[256];
    // The buffer is filled with a non-zero byte first, so a message the resolver leaves
    // unterminated fails the memchr check instead of reading stale zeros.
    memset(msg, 0x7F, sizeof msg);
    int ok = content_resolve(c, msg, sizeof msg);
    if (ok) return "ok";
    EXPECT_NE(memchr(msg, 0, sizeof msg), nullptr);
    return msg;
}

// One change to the valid sample catalogue and the message it must give
// ("ok" when the change is acceptable). `stage` is the check that catches it:
// 0 counts, 1 texts, then the steps of the check in order (2 names, 3 carry
// and stack, 4 armour, 5 recipes, 6 axes, 7 gatherables, 8 rules).
struct Mutation {
    // Short label printed when the comparison fails.
    const char *what;
    int stage;
    // Changes one field of a copy of the resolved sample catalogue.
    void (*apply)(Content *c);
    const char *msg;
};

// Entries number items and structures from 1, so items[3] is reported as entry 4. Bad outputs name
// a recipe by its 1-based position; ingredient and time faults name it by its recipe name.
const Mutation MUTATIONS[] = {
    // Counts beyond the arrays, and text without a terminator.
    {"no items", 0, [](Content *c) { c->n_items = 0; }, "items: 0 items, the game needs 1 to 40"},
    {"41 items", 0, [](Content *c) { c->n_items = 41; }, "items: 41 items, the game needs 1 to 40"},
    {"negative items", 0, [](Content *c) { c->n_items = -3; }, "items: -3 items, the game needs 1 to 40"},
    {"41 recipes", 0, [](Content *c) { c->n_recipes = 41; }, "recipes: 41 recipes, the game takes 0 to 40"},
    {"negative recipes", 0, [](Content *c) { c->n_recipes = -1; }, "recipes: -1 recipes, the game takes 0 to 40"},
    {"5 axes", 0, [](Content *c) { c->n_axes = 5; }, "axes: 5 entries, the game takes at most 4"},
    {"9 gatherables", 0, [](Content *c) { c->n_gathers = 9; }, "gatherables: 9 entries, the game takes 0 to 8"},
    {"negative gatherables", 0, [](Content *c) { c->n_gathers = -1; },
     "gatherables: -1 entries, the game takes 0 to 8"},
    {"unterminated name", 1, [](Content *c) { memset(c->items[3].name, 'x', sizeof c->items[3].name); },
     "items: entry 4 has an unterminated name"},
    {"unterminated label", 1, [](Content *c) { memset(c->items[0].label, 'x', sizeof c->items[0].label); },
     "items: entry 1 has an unterminated label"},
    {"unterminated label_one", 1,
     [](Content *c) { memset(c->items[20].label_one, 'x', sizeof c->items[20].label_one); },
     "items: entry 21 has an unterminated label_one"},
    {"unterminated icon", 1, [](Content *c) { memset(c->items[7].icon, ' ', sizeof c->items[7].icon); },
     "items: entry 8 has an unterminated icon"},
    {"unterminated recipe name", 1,
     [](Content *c) { memset(c->recipes[2].name, 'r', sizeof c->recipes[2].name); },
     "recipe 3: unterminated name"},
    {"unterminated structure name", 1,
     [](Content *c) { memset(c->structs[1].name, 's', sizeof c->structs[1].name); },
     "structures: entry 2 has an unterminated name"},

    // 1. Well-known identifiers, exact and case-sensitive.
    {"Stick", 2, [](Content *c) { c->items[ref().stick].name[0] = 'S'; },
     "items: \"stick\" is missing (the game needs it)"},
    {"torch renamed", 2, [](Content *c) { strcpy(c->items[ref().torch].name, "torches"); },
     "items: \"torch\" is missing (the game needs it)"},
    {"last item cut off", 2, [](Content *c) { c->n_items = ref().armour; },
     "items: \"leatherArmour\" is missing (the game needs it)"},
    // 2. Carry and stack.
    {"stack 0", 2 + 1, [](Content *c) { c->items[ref().stone].stack = 0; }, "items: stone has a bad carry or stack"},
    {"carry 4", 3, [](Content *c) { c->items[ref().stick].carry = 4; }, "items: stick has a bad carry or stack"},
    {"belt knife stacks", 3, [](Content *c) { c->items[ref().knife].stack = 5; },
     "items: knife is worn, so it does not stack"},
    {"back axe stacks", 3, [](Content *c) { c->items[ref().axe].stack = 2; },
     "items: axe is worn, so it does not stack"},
    {"belt hammer stacks", 3, [](Content *c) { c->items[ref().hammer].stack = 3; },
     "items: hammer is worn, so it does not stack"},
    {"torch on the belt stacks", 3,
     [](Content *c) {
         // A torch carried on the belt or back may stack: the worn-items-do-not-stack rule covers
         // knife, axe and hammer but not the torch.
         c->items[ref().torch].carry = CARRY_BELT;
         c->items[ref().torch].stack = 5;
     },
     "ok"},
    {"torch on the back stacks", 3, [](Content *c) { c->items[ref().torch].carry = CARRY_BACK; }, "ok"},
    // 3. Armour.
    {"armour in the pack", 4, [](Content *c) { c->items[ref().armour].carry = CARRY_PACK; },
     "items: leatherArmour must be carry = \"armour\""},
    {"armour on the back", 4, [](Content *c) { c->items[ref().armour].carry = CARRY_BACK; },
     "items: leatherArmour must be carry = \"armour\""},
    // 4. Recipes.
    {"bad output", 5, [](Content *c) { c->recipes[2].out = (uint8_t)c->n_items; }, "recipe 3: bad output"},
    {"output 255", 5, [](Content *c) { c->recipes[0].out = 255; }, "recipe 1: bad output"},
    {"bad ingredient item", 5, [](Content *c) { c->recipes[ref().rope_recipe].in[0].item = (uint8_t)c->n_items; },
     "recipe Rope: bad ingredient"},
    {"ingredient count 0", 5, [](Content *c) { c->recipes[ref().rope_recipe].in[0].count = 0; },
     "recipe Rope: bad ingredient"},
    {"garbage beyond in_n", 5,
     [](Content *c) {
         // Ingredient slots past in_n are never read, so garbage there is accepted.
         RecipeDef *r = &c->recipes[ref().rope_recipe];
         r->in[1] = {250, 0};
         r->in[3] = {200, 9};
     },
     "ok"},
    {"in_n beyond 4 reads four", 5,
     [](Content *c) {
         // An in_n above 4 is read as 4: all four slots are filled with a valid ingredient, and
         // the recipe passes.
         RecipeDef *r = &c->recipes[ref().rope_recipe];
         for (int k = 0; k < 4; k++) r->in[k] = {(uint8_t)ref().stick, 1};
         // With in_n at 5 and only the sample's own ingredients, the fourth slot is read and is
         // rejected, unlike the case above.
         r->in_n = 200;
     },
     "ok"},
    {"in_n beyond 4, empty fourth", 5, [](Content *c) { c->recipes[ref().rope_recipe].in_n = 5; },
     "recipe Rope: bad ingredient"},
    {"timed without time", 5, [](Content *c) { c->recipes[ref().twine_recipe].time = 0; },
     "recipe Twine: needs a time"},
    {"timed with negative time", 5, [](Content *c) { c->recipes[ref().twine_recipe].time = -2; },
     "recipe Twine: needs a time"},
    {"timed with NaN time", 5, [](Content *c) { c->recipes[ref().twine_recipe].time = NaN; },
     "recipe Twine: needs a time"},
    {"instant needs no time", 5,
     [](Content *c) {
         // A time of zero is accepted when the recipe is instant or not timed; the campfire
         // mutation below shows the sample campfire depends on its instant flag.
         c->recipes[ref().twine_recipe].time = 0;
         c->recipes[ref().twine_recipe].instant = 1;
     },
     "ok"},
    {"untimed needs no time", 5,
     [](Content *c) {
         c->recipes[ref().twine_recipe].time = 0;
         c->recipes[ref().twine_recipe].timed = 0;
     },
     "ok"},
    {"instant campfire loses its exemption", 5, [](Content *c) { c->recipes[ref().campfire_recipe].instant = 0; },
     "recipe Campfire: needs a time"},
    // 5. Axes.
    {"no axes", 6, [](Content *c) { c->n_axes = 0; }, "axes: the stone axe (\"axe\") is missing"},
    {"negative axes", 6, [](Content *c) { c->n_axes = -1; }, "axes: the stone axe (\"axe\") is missing"},
    {"axe item out of range", 6, [](Content *c) { c->axes[1].item = (uint8_t)c->n_items; },
     "axes: entry 2 is broken"},
    {"axe without wear", 6, [](Content *c) { c->axes[0].wear = 0; }, "axes: entry 1 is broken"},
    {"only heavy axes", 6, [](Content *c) { c->axes[0].item = (uint8_t)ref().heavy; },
     "axes: the stone axe (\"axe\") is missing"},
    {"stone axe beyond n_axes", 6,
     [](Content *c) {
         // Slot 0 becomes a copy of slot 1 and the count drops to 1, so the stone axe sits only
         // beyond n_axes and counts as missing.
         c->axes[0] = c->axes[1];
         c->n_axes = 1;
     },
     "axes: the stone axe (\"axe\") is missing"},
    // 6. Gatherables.
    {"gatherable item out of range", 7, [](Content *c) { c->gathers[2].item = (uint8_t)c->n_items; },
     "gatherables: entry 3 is broken"},
    {"gatherable amount 0", 7, [](Content *c) { c->gathers[0].amount = 0; }, "gatherables: entry 1 is broken"},
    {"gatherable amount negative", 7, [](Content *c) { c->gathers[5].amount = -1; },
     "gatherables: entry 6 is broken"},
    {"gatherable amount NaN", 7, [](Content *c) { c->gathers[1].amount = NaN; }, "gatherables: entry 2 is broken"},
    {"broken entry beyond n_gathers", 7,
     [](Content *c) {
         // An entry past n_gathers is never checked.
         c->gathers[6].item = 200;
         c->n_gathers = 6;
     },
     "ok"},
    {"no gatherables", 7, [](Content *c) { c->n_gathers = 0; }, "ok"},
    // 7. Rules.
    {"torch_burn 0", 8, [](Content *c) { c->rules.torch_burn = 0; }, "rules: torch_burn must be set"},
    {"torch_burn NaN", 8, [](Content *c) { c->rules.torch_burn = NaN; }, "rules: torch_burn must be set"},
    {"tree_hp 0", 8, [](Content *c) { c->rules.tree_hp = 0; }, "rules: tree_hp, day_length and food_max must be set"},
    {"tree_hp NaN", 8, [](Content *c) { c->rules.tree_hp = NaN; },
     "rules: tree_hp, day_length and food_max must be set"},
    {"day_length 10", 8, [](Content *c) { c->rules.day_length = 10; },
     "rules: tree_hp, day_length and food_max must be set"},
    {"day_length 10.5", 8, [](Content *c) { c->rules.day_length = 10.5f; }, "ok"},
    {"day_length NaN", 8, [](Content *c) { c->rules.day_length = NaN; },
     "rules: tree_hp, day_length and food_max must be set"},
    {"food_max negative", 8, [](Content *c) { c->rules.food_max = -5; },
     "rules: tree_hp, day_length and food_max must be set"},
    {"food_max NaN", 8, [](Content *c) { c->rules.food_max = NaN; },
     "rules: tree_hp, day_length and food_max must be set"},
};

}  // namespace

// Every well-known identifier must resolve to an item whose name is exactly that identifier, and
// content_item must find the same index.
TEST(Content, SampleCatalogueResolvesEveryWellKnownItem) {
    Content c;
    sample_content(&c);
    EXPECT_EQ(resolve(&c), "ok");
    // Walks identifier numbers 0 to CONTENT_N_IDS - 1; content_id_name gives the name and
    // content_id the resolved index.
    for (int k = 0; k < CONTENT_N_IDS; k++) {
        const char *name = content_id_name(k);
        ASSERT_NE(name, nullptr);
        int id = content_id(&c, k);
        ASSERT_GE(id, 0) << name;
        EXPECT_STREQ(c.items[id].name, name);
        EXPECT_EQ(content_item(&c, name), id);
    }
    // Numbers outside 0 to CONTENT_N_IDS - 1 give a null name and an id of -1.
    EXPECT_EQ(content_id_name(CONTENT_N_IDS), nullptr);
    EXPECT_EQ(content_id_name(-1), nullptr);
    EXPECT_EQ(content_id(&c, CONTENT_N_IDS), -1);
    EXPECT_STREQ(content_id_name(0), "stick");
    EXPECT_STREQ(content_id_name(19), "wood");
    EXPECT_STREQ(content_id_name(25), "leatherArmour");
    EXPECT_EQ(c.ids.torch, content_item(&c, "torch"));
    EXPECT_EQ(c.ids.chanterelle, content_item(&c, "chanterelle"));
}

// Each mutation starts from a fresh copy of the resolved catalogue, so mutations never accumulate.
TEST(Content, EachSingleChangeGivesItsMessage) {
    for (const Mutation &m : MUTATIONS) {
        Content c = ref().c;
        m.apply(&c);
        EXPECT_EQ(resolve(&c), m.msg) << m.what;
    }
}

// With two faults the earlier check speaks: the check order is the order of
// the stages.
TEST(Content, FirstFailingCheckInOrderSpeaks) {
    // Pairs each failing mutation `a` with every failing mutation `b` of a strictly later stage.
    for (const Mutation &a : MUTATIONS) {
        if (strcmp(a.msg, "ok") == 0) continue;
        for (const Mutation &b : MUTATIONS) {
            // Pairs at the same stage are skipped, since two faults caught by one check have no
            // defined order between them.
            if (strcmp(b.msg, "ok") == 0 || b.stage <= a.stage) continue;
            Content c = ref().c;
            // `b` is applied first so that `a` wins where both touch the same field; the expected
            // message is still `a`'s because its check runs earlier.
            b.apply(&c);
            a.apply(&c);
            EXPECT_EQ(resolve(&c), a.msg) << a.what << " + " << b.what;
        }
    }
}

// A failed resolve keeps the ids found before the failing name and sets the rest to -1.
TEST(Content, IdsResolvedBeforeAFailureStayFilled) {
    Content c = ref().c;
    strcpy(c.items[ref().torch].name, "Torch");
    // The ids table is filled with garbage first, so the test proves every entry is written by
    // this resolve and not left from the copy.
    memset(&c.ids, 0x33, sizeof c.ids);
    EXPECT_EQ(resolve(&c), "items: \"torch\" is missing (the game needs it)");
    // Position of "torch" in the identifier order: identifiers before it resolve as in the
    // reference, those from it on read -1.
    const int torch_k = 24;
    for (int k = 0; k < CONTENT_N_IDS; k++) {
        if (k < torch_k) EXPECT_EQ(content_id(&c, k), content_id(&ref().c, k)) << content_id_name(k);
        else EXPECT_EQ(content_id(&c, k), -1) << content_id_name(k);
    }
}

// Messages are truncated to the given size including the terminator and write nothing past it.
TEST(Content, MessagesAreCutToTheBuffer) {
    Content c = ref().c;
    c.items[ref().knife].stack = 5;
    char buf[16];
    memset(buf, '#', sizeof buf);
    // Size 10 gives 9 characters plus the terminator; bytes 10 to 15 keep '#'.
    EXPECT_EQ(content_resolve(&c, buf, 10), 0);
    EXPECT_STREQ(buf, "items: kn");
    for (int i = 10; i < 16; i++) EXPECT_EQ(buf[i], '#') << i;
    // A size of 0 writes nothing, so buf[0] keeps the 'i' left by the previous call; a null buffer
    // is accepted and still returns 0 for failure.
    EXPECT_EQ(content_resolve(&c, buf, 0), 0);
    EXPECT_EQ(buf[0], 'i');
    EXPECT_EQ(content_resolve(&c, nullptr, 64), 0);
}

// content_item compares whole names case-sensitively and returns the lowest matching index.
TEST(Content, ItemLookUpIsExactAndFirstMatchWins) {
    Content c = ref().c;
    // Index 20 is after stone, so the duplicate must not be returned.
    strcpy(c.items[20].name, "stone");  // a second "stone" after the first
    const struct {
        const char *name;
        int item;
    } cases[] = {
        {"stick", ref().stick}, {"Stick", -1}, {"stic", -1},  {"sticks", -1},
        {"stone", ref().stone}, {"", -1},      {"leatherArmour", ref().armour},
    };
    for (auto &t : cases) EXPECT_EQ(content_item(&c, t.name), t.item) << t.name;
    EXPECT_EQ(content_item(&c, nullptr), -1);
    std::string longer(200, 'a');
    EXPECT_EQ(content_item(&c, longer.c_str()), -1);
    // Only the first n_items count.
    c.n_items = ref().armour;
    EXPECT_EQ(content_item(&c, "leatherArmour"), -1);
    c.n_items = 1000;  // a count from elsewhere never reads beyond the array
    EXPECT_EQ(content_item(&c, "not there"), -1);
}

// content_axe_of_item and content_gather_of_item read at most the array sizes (4 axes, 8
// gatherables) whatever the count says, treat negative counts as empty and reject item numbers -1
// and 255.
TEST(Content, AxeAndGatherableLookUpsStayWithinTheirCounts) {
    Content c = ref().c;
    // Stick is planted in axe slots 2 and 3 and knife in gatherable slot 7, so each case shows
    // whether the count lets the lookup reach them; a count of 100 behaves like 4.
    c.axes[2].item = (uint8_t)ref().stick;
    c.axes[3].item = (uint8_t)ref().stick;
    c.gathers[7].item = (uint8_t)ref().knife;
    const struct {
        int n_axes, item, want;
    } axes[] = {
        {2, ref().axe, 0}, {2, ref().heavy, 1}, {2, ref().stick, -1}, {3, ref().stick, 2}, {4, ref().stick, 2},
        {100, ref().stick, 2}, {0, ref().axe, -1}, {-4, ref().axe, -1}, {2, -1, -1}, {2, 255, -1},
    };
    for (auto &t : axes) {
        c.n_axes = t.n_axes;
        EXPECT_EQ(content_axe_of_item(&c, t.item), t.want) << t.n_axes << " axes, item " << t.item;
    }
    const struct {
        int n_gathers, item, want;
    } gathers[] = {
        {6, ref().stick, 0}, {6, ref().knife, -1}, {8, ref().knife, 7}, {50, ref().knife, 7}, {-1, ref().stick, -1},
    };
    for (auto &t : gathers) {
        c.n_gathers = t.n_gathers;
        EXPECT_EQ(content_gather_of_item(&c, t.item), t.want) << t.n_gathers << " gatherables, item " << t.item;
    }
}

// recipe_time divides the time by bonus_speed only at the bonus place, only when bonus_at is not
// negative and only for a positive speed: 6 s at speed 2 gives 3, 5 s at speed 4 gives 1.25. Zero,
// negative and NaN speeds leave the time unchanged.
TEST(Content, RecipeTime) {
    const struct {
        float time;
        int bonus_at;
        float speed;
        bool at_bonus;
        float want;
    } cases[] = {
        {6, 1, 2, true, 3},     {6, 1, 2, false, 6},  {6, -1, 2, true, 6}, {6, 0, 0, true, 6},
        {6, 0, -2, true, 6},    {6, 0, NaN, true, 6}, {5, 2, 4, true, 1.25f}, {0, 1, 2, true, 0},
    };
    // Exact float equality is intended: the results are exact quotients.
    for (auto &t : cases) {
        RecipeDef r = {};
        r.time = t.time;
        r.bonus_at = (int8_t)t.bonus_at;
        r.bonus_speed = t.speed;
        EXPECT_EQ(recipe_time(&r, t.at_bonus), t.want)
            << t.time << " s, bonus at " << t.bonus_at << ", speed " << t.speed << ", at bonus " << t.at_bonus;
    }
}

// recipe_count treats out_n 0 as 1, multiplies by bonus_yield at the bonus place, rounds half up
// and clamps to 1..99. 3 x 1.5 = 4.5 gives 5; 0 becomes 1 and 1 x 2.5 gives 3; 1 x 0.1 rounds to 0
// and clamps to 1; 50 x 3 = 150 clamps to 99.
TEST(Content, RecipeCountRoundsAndClampsInFloat) {
    const struct {
        int out_n, bonus_at;
        float yield;
        bool at_bonus;
        int want;
    } cases[] = {
        {0, -1, 0, false, 1},   {1, -1, 0, false, 1},    {3, -1, 0, false, 3},    {200, -1, 0, false, 99},
        {99, -1, 0, false, 99}, {3, 0, 1.5f, true, 5},   {3, 0, 1.5f, false, 3},  {3, -1, 1.5f, true, 3},
        {0, 0, 2.5f, true, 3},  {2, 0, 0, true, 2},      {2, 0, -3, true, 2},     {1, 0, 0.1f, true, 1},
        {4, 0, 0.5f, true, 2},  {50, 0, 3, true, 99},    {9, 0, 1e30f, true, 99}, {9, 0, INF, true, 99},
        {9, 0, NaN, true, 9},   {255, 0, 1e-6f, true, 1},
    };
    // Yields of 1e30 and infinity still give 99, so the clamp happens in float before conversion
    // to int; zero, negative and NaN yields are ignored, and 255 x 1e-6 still gives at least 1.
    for (auto &t : cases) {
        RecipeDef r = {};
        r.out_n = (uint8_t)t.out_n;
        r.bonus_at = (int8_t)t.bonus_at;
        r.bonus_yield = t.yield;
        EXPECT_EQ(recipe_count(&r, t.at_bonus), t.want)
            << t.out_n << " out, bonus at " << t.bonus_at << ", yield " << t.yield << ", at bonus " << t.at_bonus;
    }
}

namespace {

// Value of attribute `name` inside one tag (double-quoted, preceded by white
// space), or "" with *found false.
std::string attr(const std::string &tag, const char *name, bool *found) {
    // The leading space keeps a search for "fill" from matching inside another attribute name
    // ending in "fill".
    std::string key = std::string(" ") + name + "=\"";
    size_t at = tag.find(key);
    *found = at != std::string::npos;
    if (!*found) return "";
    size_t start = at + key.size();
    size_t end = tag.find('"', start);
    // A key found without a closing quote yields "" while *found stays true.
    return end == std::string::npos ? "" : tag.substr(start, end - start);
}

// Accepted paints are "none" or "#" plus exactly six hex digits; named colours such as "red" fail.
bool paint_ok(const std::string &v) {
    if (v == "none") return true;
    if (v.size() != 7 || v[0] != '#') return false;
    for (size_t i = 1; i < 7; i++)
        if (!isxdigit((unsigned char)v[i])) return false;
    return true;
}

// Checks that an icon uses only what the icon rasteriser draws, inside the
// 32 x 32 square. Returns "" or the first problem.
std::string icon_problem(const char *icon) {
    // The exact opening "<svg>" is required, so a root tag carrying attributes is rejected here.
    const std::string s = icon;
    if (s.rfind("<svg>", 0) != 0) return "does not start with <svg>";
    if (s.size() < 6 || s.compare(s.size() - 6, 6, "</svg>") != 0) return "does not end with </svg>";
    // Inherited paint per group depth: slot 0 holds the defaults (black fill, no stroke, no
    // dashes); each open <g> copies its parent's style with its own attributes applied into the
    // next slot.
    struct Style {
        std::string fill, stroke, dash;
    } stack[8] = {{"#000000", "none", ""}};
    int depth = 0, shapes = 0;
    size_t pos = 0;
    // Each '<' to the next '>' is one tag; text between tags is never read.
    while ((pos = s.find('<', pos)) != std::string::npos) {
        size_t end = s.find('>', pos);
        if (end == std::string::npos) return "unclosed tag";
        const std::string tag = s.substr(pos, end - pos);  // without '>'
        pos = end + 1;
        // Closing tags are allowed only for groups and the root; each </g> pops one level and a
        // pop below zero is an error.
        if (tag[1] == '/') {
            if (tag != "</g" && tag != "</svg") return "closing tag " + tag;
            if (tag == "</g" && --depth < 0) return "unbalanced </g>";
            continue;
        }
        // The element name is the run of letters after '<'.
        size_t n = 1;
        while (n < tag.size() && isalpha((unsigned char)tag[n])) n++;
        const std::string name = tag.substr(1, n - 1);
        // The tag string excludes '>', so a self-closing tag ends in '/'.
        const bool self_closing = tag.back() == '/';
        if (name == "svg") continue;
        // A shape or group starts from the current group's style and overrides it with its own
        // fill, stroke and dash attributes, each checked before use.
        Style st = stack[depth];
        bool f;
        std::string v = attr(tag, "fill", &f);
        if (f && !paint_ok(v)) return "fill " + v;
        if (f) st.fill = v;
        v = attr(tag, "stroke", &f);
        if (f && !paint_ok(v)) return "stroke " + v;
        if (f) st.stroke = v;
        v = attr(tag, "stroke-dasharray", &f);
        if (f) st.dash = v;
        // A group takes the next style slot; depth 7 is the deepest the 8-slot stack can hold.
        if (name == "g") {
            if (self_closing) return "self-closing group";
            if (++depth > 7) return "groups nested too deep";
            stack[depth] = st;
            continue;
        }
        // Shapes must be self-closing, since any closing tag other than </g> or </svg> is rejected
        // above.
        if (!self_closing) return name + " with a closing tag ends its group early";
        shapes++;
        // Reads a numeric attribute; succeeds only when it is present, non-empty and parsed to its
        // last character.
        auto num = [&](const char *a, double *out) {
            bool found;
            std::string t = attr(tag, a, &found);
            char *e = nullptr;
            *out = strtod(t.c_str(), &e);
            return found && e && *e == 0 && !t.empty();
        };
        // Both ends of a span must lie within 0..32.
        auto inside = [](double lo, double hi) { return lo >= 0 && hi <= 32; };
        if (name == "path") {
            std::string d = attr(tag, "d", &f);
            if (!f || d.empty() || d[0] != 'M') return "path data must start with M";
            // Only M, L, Q and Z commands with plain numbers are accepted; other letters, commas
            // and exponents are rejected.
            for (char ch : d)
                if (!strchr("MLQZ0123456789.- ", ch)) return std::string("path command ") + ch;
            // Every number, x or y, must be within 0..32, so "M4 4 L40 4" fails on 40.
            const char *p = d.c_str();
            while (*p) {
                if (strchr("MLQZ ", *p)) {
                    p++;
                    continue;
                }
                char *e;
                double x = strtod(p, &e);
                if (e == p) return "bad number in " + d;
                if (!inside(x, x)) return "path point outside the square: " + d;
                p = e;
            }
            if (st.fill == "none" && st.stroke == "none") return "path without paint";
            if (st.stroke != "none" && !st.dash.empty()) return "dashes are drawn on circles only";
        } else if (name == "circle") {
            double cx, cy, r;
            if (!num("cx", &cx) || !num("cy", &cy) || !num("r", &r)) return "circle needs cx, cy and r";
            // A circle's bounding square must fit in 0..32. Circles are the one shape whose stroke
            // may be dashed.
            if (r <= 0 || !inside(cx - r, cx + r) || !inside(cy - r, cy + r)) return "circle outside the square";
            if (st.fill == "none" && st.stroke == "none") return "circle without paint";
        } else if (name == "ellipse") {
            double cx, cy, rx, ry;
            if (!num("cx", &cx) || !num("cy", &cy) || !num("rx", &rx) || !num("ry", &ry))
                return "ellipse needs cx, cy, rx and ry";
            // Only a rotation is accepted. The larger radius is used for both axes because an
            // ellipse turned by any angle stays inside the circle of that radius.
            v = attr(tag, "transform", &f);
            if (f && v.rfind("rotate(", 0) != 0) return "only rotate() is read";
            double big = rx > ry ? rx : ry;
            if (!inside(cx - big, cx + big) || !inside(cy - big, cy + big)) return "ellipse outside the square";
            if (st.fill == "none") return "ellipses have no outline, only a fill";
        } else if (name == "rect") {
            double x, y, w, h;
            if (!num("x", &x) || !num("y", &y) || !num("width", &w) || !num("height", &h))
                return "rect needs x, y, width and height";
            if (w <= 0 || h <= 0 || !inside(x, x + w) || !inside(y, y + h)) return "rect outside the square";
            if (st.fill == "none") return "rectangles have no outline, only a fill";
        } else {
            return "element " + name + " is not drawn";
        }
    }
    // After the last tag every group must be closed and at least one shape drawn.
    if (depth != 0) return "unclosed group";
    if (shapes == 0) return "nothing drawn";
    return "";
}

}  // namespace

// The sample catalogue must exercise every kind of entry the validator and game read, so the other
// tests have real data to check.
TEST(SampleContent, HoldsEveryKindOfEntryTheGameUses) {
    const Content &c = ref().c;
    const ContentIds &id = c.ids;
    ASSERT_EQ(c.n_items, CONTENT_N_IDS);
    for (int i = 0; i < c.n_items; i++) {
        const ItemDef &it = c.items[i];
        EXPECT_GT(strlen(it.label), 0u) << it.name;
        // Only campfire, tent and bench are placed in the world instead of carried; names must be
        // unique, so content_item finds each one at its own index.
        const bool placed = i == id.campfire || i == id.tent || i == id.bench;
        EXPECT_EQ(it.not_carried != 0, placed) << it.name;
        for (int k = 0; k < i; k++) EXPECT_STRNE(it.name, c.items[k].name);
    }

    for (int out : {id.twine, id.sharp, id.axe, id.rope, id.tent, id.bench, id.campfire})
        EXPECT_GE(recipe_of(c, out), 0) << c.items[out].name << " has no recipe";
    // Counts recipes whose time or yield changes at the bonus place, plus timed and instant ones,
    // so each branch of recipe_time and recipe_count is used by some sample recipe.
    int faster = 0, more = 0, timed = 0, instant = 0;
    for (int i = 0; i < c.n_recipes; i++) {
        const RecipeDef &r = c.recipes[i];
        faster += recipe_time(&r, true) < recipe_time(&r, false);
        more += recipe_count(&r, true) > recipe_count(&r, false);
        timed += r.timed < 0 && !r.instant && recipe_time(&r, false) > 0;
        instant += r.timed < 0 && r.instant && recipe_time(&r, false) == 0;
        EXPECT_GT(strlen(r.name), 0u) << "recipe " << i + 1;
    }
    EXPECT_GE(faster, 1) << "a recipe with a faster bonus place";
    EXPECT_GE(more, 1) << "a recipe with a bonus yield";
    EXPECT_GE(timed, 1);
    EXPECT_GE(instant, 1);

    // Exactly the stone axe and the heavy axe; the heavy one has more power and wears at least as
    // fast.
    ASSERT_EQ(c.n_axes, 2);
    int stone = content_axe_of_item(&c, id.axe), heavy = content_axe_of_item(&c, id.heavyAxe);
    ASSERT_GE(stone, 0);
    ASSERT_GE(heavy, 0);
    EXPECT_GT(c.axes[heavy].power, c.axes[stone].power);
    EXPECT_GE(c.axes[heavy].wear, c.axes[stone].wear);
    // Both axes are carried on the back, the carry the validator requires to be unstacked.
    for (int k = 0; k < 2; k++) EXPECT_EQ(c.items[c.axes[k].item].carry, CARRY_BACK);

    // Every structure slot must be filled, not only a counted prefix.
    for (int i = 0; i < CONTENT_MAX_STRUCTS; i++) {
        const StructDef &s = c.structs[i];
        EXPECT_GT(strlen(s.name), 0u) << "structure " << i;
        EXPECT_GT(s.half_w, 0.0f) << s.name;
        EXPECT_GT(s.half_d, 0.0f) << s.name;
    }

    // Gatherables must give a positive amount of a carried item.
    ASSERT_EQ(c.n_gathers, 6);
    for (int k = 0; k < c.n_gathers; k++) {
        const GatherDef &g = c.gathers[k];
        EXPECT_GT(g.amount, 0.0f);
        EXPECT_FALSE(c.items[g.item].not_carried) << c.items[g.item].name;
        // The lookup returns the first match, so getting back k shows no earlier entry has the
        // same item.
        EXPECT_EQ(content_gather_of_item(&c, g.item), k) << "each gatherable kind once";
    }
    EXPECT_GT(c.rules.tree_hp, 0.0f);
    EXPECT_GT(c.rules.food_max, 0.0f);
    // The validator rejects a day length of 10 and accepts 10.5, so the sample must be above 10.
    EXPECT_GT(c.rules.day_length, 10.0f);
    EXPECT_GT(c.rules.torch_burn, 0.0f);
}

// Every icon must be terminated within its field (at most 1399 characters), pass the subset check
// and differ from every earlier item's icon.
TEST(SampleContent, IconsFitTheFieldAndTheRasterisersSubset) {
    const Content &c = ref().c;
    for (int i = 0; i < c.n_items; i++) {
        const char *icon = c.items[i].icon;
        // strnlen is bounded by the field size, so an unterminated icon reads no further than its
        // field.
        size_t len = strnlen(icon, sizeof c.items[i].icon);
        EXPECT_LE(len, 1399u) << c.items[i].name;
        EXPECT_EQ(icon_problem(icon), "") << c.items[i].name;
        for (int k = 0; k < i; k++) EXPECT_STRNE(icon, c.items[k].icon) << c.items[i].name;
    }
}

// The subset check itself: each of these breaks one rule.
TEST(SampleContent, IconCheckRejectsWhatIsNotDrawn) {
    // The first case is valid and expects an empty problem; each other breaks one rule and expects
    // the first problem the checker reports.
    const struct {
        const char *svg, *problem;
    } cases[] = {
        {"<svg><path d=\"M4 4 L28 4 L16 28 Z\"/></svg>", ""},
        {"<svg><path d=\"M4 4 C28 4 16 28 4 4\"/></svg>", "path command C"},
        {"<svg><path d=\"M4 4 L40 4\"/></svg>", "path point outside the square: M4 4 L40 4"},
        {"<svg><g fill=\"red\"><circle cx=\"4\" cy=\"4\" r=\"2\"/></g></svg>", "fill red"},
        {"<svg><g fill=\"none\" stroke=\"#000000\"><rect x=\"1\" y=\"1\" width=\"4\" height=\"4\"/></g></svg>",
         "rectangles have no outline, only a fill"},
        {"<svg><g stroke=\"#102030\" stroke-dasharray=\"1 1\"><path d=\"M1 1 L9 9\"/></g></svg>",
         "dashes are drawn on circles only"},
        {"<svg><circle cx=\"4\" cy=\"4\" r=\"2\"></circle></svg>", "circle with a closing tag ends its group early"},
        {"<svg><polygon points=\"1 1 2 2\"/></svg>", "element polygon is not drawn"},
        {"<svg width=\"32\"><circle cx=\"4\" cy=\"4\" r=\"2\"/></svg>", "does not start with <svg>"},
        {"<svg><g fill=\"#ffffff\"></svg>", "unclosed group"},
    };
    for (auto &t : cases) EXPECT_EQ(icon_problem(t.svg), t.problem) << t.svg;
}
