/*
 * Checks the villager look roller against an independent model of its draw schedule. The model
 * assumes each draw advances the generator state by STEP, so the state after n draws is seed +
 * n*STEP. `expected` builds a list of rows, each naming a field and the draw index it comes from,
 * and replays them on a zeroed record. The tests then require `look_random` to match that record
 * byte for byte and to use exactly the modelled number of draws. Further tests cover field ranges,
 * determinism, the robed override, the player look and the record layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rules/look.h"
#include "rules/rng.h"

namespace {

const uint32_t STEP = 0x6D2B79F5u;

// Multiplicative inverse of STEP modulo 2^32 (Newton's iteration), so the
// number of draws between two states is (after - before) * inverse.
constexpr uint32_t inverse(uint32_t a) {
    uint32_t x = a;  // correct to 3 bits for odd a
    // Each Newton step doubles the correct low bits: 3, 6, 12, 24, 48, so five steps cover all 32
    // bits.
    for (int i = 0; i < 5; i++) x *= 2u - a * x;
    return x;
}
// Guards the draw counting: if this product were not 1, draws_between would return scrambled
// counts instead of failing outright.
static_assert(STEP * inverse(STEP) == 1u, "inverse of the step");

// Wrapping subtraction gives n*STEP mod 2^32 for n draws, and multiplying by the inverse recovers
// n; after = before + 14*STEP yields 14.
uint32_t draws_between(Rng before, Rng after) { return (after - before) * inverse(STEP); }

// The generator as it stands after `pos` draws from `seed`.
Rng at(Rng seed, int pos) { return seed + (uint32_t)pos * STEP; }

// One field and where it comes from, counted in draws from the start of the
// roll. Rows are applied in order, so later rows override earlier ones.
struct Row {
    // Only FIXED ignores the generator; every other source replays the single draw at `pos`.
    enum Src { PICK, SMALL, CHANCE, NOT_CHANCE, RANGE, FIXED } src;
    uint32_t Look::*col;   // PICK, FIXED on a colour
    uint8_t Look::*flag;   // SMALL, CHANCE, NOT_CHANCE, FIXED on a byte
    // Draw index counted from the roll's start; -1 for FIXED rows, whose generator state is
    // computed but never read.
    int pos;
    const uint32_t *table;
    const uint8_t *small;
    // Table length passed to rng_int, so the pick is always in range of `table` or `small`.
    int n;
    float a, b;            // chance p, or range lo and hi
    uint32_t value;
};

Row pick(uint32_t Look::*col, int pos, const uint32_t *t, int n) {
    return {Row::PICK, col, nullptr, pos, t, nullptr, n, 0, 0, 0};
}
Row small(uint8_t Look::*f, int pos, const uint8_t *t, int n) {
    return {Row::SMALL, nullptr, f, pos, nullptr, t, n, 0, 0, 0};
}
Row chance(uint8_t Look::*f, int pos, float p, bool negate = false) {
    return {negate ? Row::NOT_CHANCE : Row::CHANCE, nullptr, f, pos, nullptr, nullptr, 0, p, 0, 0};
}
Row height(int pos, float lo, float hi) { return {Row::RANGE, nullptr, nullptr, pos, nullptr, nullptr, 0, lo, hi, 0}; }
Row fixed(uint32_t Look::*col, uint32_t v) { return {Row::FIXED, col, nullptr, -1, nullptr, nullptr, 0, 0, 0, v}; }
// The value is cast to a byte in apply, so only values up to 255 fit here.
Row fixed(uint8_t Look::*f, uint32_t v) { return {Row::FIXED, nullptr, f, -1, nullptr, nullptr, 0, 0, 0, v}; }

// Hair styles and headwear by sex, as the look rules give them.
const uint8_t HS_MEN[4] = {0, 0, 1, 2}, HS_WOMEN[4] = {2, 3, 4, 3};
const uint8_t HT_MEN[5] = {0, 0, 1, 2, 3}, HT_WOMEN[4] = {0, 0, 4, 4};

// Each row rebuilds the generator at its own position, so rows can be applied in any draw order
// and need not share state.
void apply(Look *l, Rng seed, const Row &r) {
    Rng g = at(seed, r.pos);
    switch (r.src) {
    case Row::PICK: l->*r.col = r.table[rng_int(&g, r.n)]; break;
    case Row::SMALL: l->*r.flag = r.small[rng_int(&g, r.n)]; break;
    case Row::CHANCE: l->*r.flag = rng_chance(&g, r.a); break;
    case Row::NOT_CHANCE: l->*r.flag = !rng_chance(&g, r.a); break;
    // RANGE always writes height, the only float field the table rolls.
    case Row::RANGE: l->height = rng_range(&g, r.a, r.b); break;
    case Row::FIXED:
        if (r.col) l->*r.col = r.value;
        else l->*r.flag = (uint8_t)r.value;
        break;
    }
}

enum Branch { WOMAN, AXEWOMAN, MAN, ROBED, AXEMAN, APRON_MAN };
const char *const BRANCH_NAMES[] = {"woman", "woman with axe", "man", "robed man", "man with axe", "apron man"};

// The expected look and draw count for a seed, from the draw table.
int expected(Rng seed, int kind, Look *want, Branch *branch) {
    // Zeroing makes every field no row sets, and all padding, expected to be zero in the rolled
    // record.
    memset(want, 0, sizeof *want);
    std::vector<Row> rows;
    // p is both the next draw index and, at the end, the total number of draws.
    int p = 0;
    bool female = false;
    if (kind != LOOK_APRON_MAN) {
        rows.push_back(chance(&Look::female, p++, 0.45f));
        // The sex draw is replayed here because it decides which rows follow; the row alone would
        // only fill the record later.
        Rng g = at(seed, 0);
        female = rng_chance(&g, 0.45f);
    }
    // For the apron kind no sex draw is made, so the skin takes draw 0.
    rows.push_back(pick(&Look::skin, p++, SKINS, 6));
    rows.push_back(pick(&Look::hair, p++, HAIRS, 7));
    rows.push_back(pick(&Look::boots, p++, BOOTS, 4));
    rows.push_back(pick(&Look::leather, p++, BELTS, 3));
    rows.push_back(chance(&Look::sleeves, p++, 0.6f, true));
    if (female) {
        rows.push_back(height(p++, 0.86f, 0.93f));
        rows.push_back(pick(&Look::tunic, p++, BLOUSES, 3));
        rows.push_back(pick(&Look::dress, p++, DRESSES, 6));
        // Fixed rows take no draw, so p does not advance.
        rows.push_back(fixed(&Look::legs, 0x5a4a3a));
        rows.push_back(small(&Look::hair_style, p++, HS_WOMEN, 4));
        rows.push_back(chance(&Look::apron, p++, 0.4f));
        rows.push_back(pick(&Look::apron_col, p++, APRONS, 3));
        // The axe woman draws no headwear style: headwear is fixed at 1, leaving 13 draws against
        // 14 for a plain woman.
        if (kind == LOOK_AXEMAN) {
            rows.push_back(fixed(&Look::headwear, 1));
            rows.push_back(pick(&Look::kerchief, p++, SCARFS, 6));
            rows.push_back(fixed(&Look::tool, 1));
            *branch = AXEWOMAN;
        } else {
            rows.push_back(small(&Look::headwear, p++, HT_WOMEN, 4));
            rows.push_back(pick(&Look::kerchief, p++, SCARFS, 6));
            *branch = WOMAN;
        }
    } else {
        rows.push_back(height(p++, 0.93f, 1.0f));
        rows.push_back(pick(&Look::tunic, p++, SHIRTS, 9));
        rows.push_back(pick(&Look::trousers, p++, PANTS, 5));
        rows.push_back(small(&Look::hair_style, p++, HS_MEN, 4));
        rows.push_back(chance(&Look::beard, p++, 0.55f));
        rows.push_back(chance(&Look::vest, p++, 0.5f));
        rows.push_back(pick(&Look::robe_col, p++, VESTS, 5));
        // Every man gets this apron colour, but only the apron kind sets the apron flag.
        rows.push_back(fixed(&Look::apron_col, 0xe2d6b8));
        rows.push_back(fixed(&Look::apron, kind == LOOK_APRON_MAN));
        if (kind == LOOK_AXEMAN) {
            rows.push_back(fixed(&Look::headwear, 1));
            rows.push_back(pick(&Look::cap, p++, CAPS, 4));
            rows.push_back(pick(&Look::cloak, p++, HOODS, 3));
            rows.push_back(fixed(&Look::tool, 1));
            *branch = AXEMAN;
        } else {
            rows.push_back(small(&Look::headwear, p++, HT_MEN, 5));
            rows.push_back(pick(&Look::cap, p++, CAPS, 4));
            rows.push_back(pick(&Look::cloak, p++, HOODS, 3));
            *branch = kind == LOOK_APRON_MAN ? APRON_MAN : MAN;
            if (kind == LOOK_VILLAGER) {
                // The robe draw consumes index 16 for every kind-0 man even when it fails, so a
                // plain man takes 17 draws and gets no row for it.
                Rng g = at(seed, p++);
                if (rng_chance(&g, 0.35f)) {
                    // These rows come after the ordinary man's rows, so they overwrite cloak, robe
                    // colour, tunic, trousers, boots and the other fields set earlier.
                    rows.push_back(fixed(&Look::robe, 1));
                    rows.push_back(pick(&Look::cloak, p++, CLOAKS, 6));
                    rows.push_back(pick(&Look::robe_col, p++, COATS, 4));
                    rows.push_back(fixed(&Look::trousers, 0x3e2e24));
                    rows.push_back(pick(&Look::tunic, p++, PALE, 4));
                    rows.push_back(fixed(&Look::sleeves, 1));
                    // The cap colour from draw 14 is not overridden, only the headwear style.
                    rows.push_back(fixed(&Look::headwear, 0));
                    rows.push_back(fixed(&Look::boots, 0x5e4230));
                    rows.push_back(fixed(&Look::leather, 0x5a3a22));
                    rows.push_back(fixed(&Look::vest, 0));
                    rows.push_back(fixed(&Look::apron, 0));
                    *branch = ROBED;
                }
            }
        }
    }
    for (const Row &r : rows) apply(want, seed, r);
    return p;
}

}  // namespace

// Any change to the field order or size of Look breaks these fixed offsets.
TEST(Look, RecordLayout) {
    // The figure builder reads these bytes by offset; the record travels as is.
    EXPECT_EQ(sizeof(Look), 68u);
    EXPECT_EQ(offsetof(Look, female), 0u);
    EXPECT_EQ(offsetof(Look, beard), 2u);
    EXPECT_EQ(offsetof(Look, sleeves), 3u);
    EXPECT_EQ(offsetof(Look, vest), 6u);
    EXPECT_EQ(offsetof(Look, apron), 7u);
    EXPECT_EQ(offsetof(Look, hair), 20u);
    EXPECT_EQ(offsetof(Look, boots), 24u);
    EXPECT_EQ(offsetof(Look, leather), 28u);
    EXPECT_EQ(offsetof(Look, trousers), 36u);
    EXPECT_EQ(offsetof(Look, legs), 44u);
}

// Every field comes from its own draw in the fixed order, the record holds
// nothing else (padding included), and the roll takes exactly as many draws
// as its branch: 14 and 13 for women, 17, 20, 15 and 15 for men.
TEST(Look, RollsDrawForDraw) {
    // Indexed by Branch; for example a robed man takes 17 ordinary draws plus cloak, robe colour
    // and tunic, giving 20.
    const int DRAWS[] = {14, 13, 17, 20, 15, 15};
    int seen[6] = {};
    for (int kind = 0; kind < 3; kind++) {
        for (uint32_t k = 0; k < 3000; k++) {
            // Multiplying by an odd constant spreads the 3000 seeds across the state space so
            // every branch occurs.
            const Rng seed = k * 2654435761u + (uint32_t)kind;
            Look want;
            Branch b;
            const int n = expected(seed, kind, &want, &b);
            Look got;
            // Filling with 0xCD means any byte the roller leaves unwritten, padding included,
            // differs from the zeroed model.
            memset(&got, 0xCD, sizeof got);
            Rng r = seed;
            look_random(&got, &r, kind);
            ASSERT_EQ(draws_between(seed, r), (uint32_t)n) << BRANCH_NAMES[b] << " seed " << seed;
            ASSERT_EQ(n, DRAWS[b]) << BRANCH_NAMES[b];
            ASSERT_EQ(memcmp(&got, &want, sizeof got), 0) << BRANCH_NAMES[b] << " seed " << seed;
            seen[b]++;
        }
    }
    // Each of the six branches must occur over 100 times in the 9000 rolls, so no path goes
    // untested.
    for (int b = 0; b < 6; b++) EXPECT_GT(seen[b], 100) << BRANCH_NAMES[b];
}

TEST(Look, RangesOfTheRolledFields) {
    for (int kind = 0; kind < 3; kind++) {
        Rng r;
        rng_seed(&r, 20261117 + kind);
        for (int i = 0; i < 5000; i++) {
            Look l;
            look_random(&l, &r, kind);
            SCOPED_TRACE(testing::Message() << "kind " << kind << " roll " << i);
            ASSERT_LE(l.female, 1);
            if (l.female) {
                ASSERT_GE(l.height, 0.86f);
                ASSERT_LE(l.height, 0.93f);
                // The women's style table starts at 2, and their headwear is 0 or 4, or always 1
                // for kind 1.
                ASSERT_GE(l.hair_style, 2);
                ASSERT_TRUE(l.headwear == 0 || l.headwear == (kind == 1 ? 1 : 4));
                ASSERT_EQ(l.legs, 0x5a4a3au);
                ASSERT_EQ(l.robe, 0);
            } else {
                ASSERT_GE(l.height, 0.93f);
                ASSERT_LE(l.height, 1.0f);
                // The men's tables give styles 0 to 2 and headwear 0 to 3.
                ASSERT_LE(l.hair_style, 2);
                ASSERT_LE(l.headwear, 3);
                ASSERT_EQ(l.dress, 0u);
            }
            ASSERT_EQ(l.tool, kind == 1 ? 1 : 0);
            if (kind == 2) {
                ASSERT_EQ(l.female, 0);
                ASSERT_EQ(l.apron, 1);
            }
            // Only kind 0 can roll a robe.
            if (kind != 0) {
                ASSERT_EQ(l.robe, 0);
            }
            if (kind == 1) {
                ASSERT_EQ(l.headwear, 1);
            }
        }
    }
}

TEST(Look, ApronManIsAlwaysAManAndSkipsTheFemaleDraw) {
    // With no sex draw, draw 0 of this seed must give the skin.
    Rng seed = 99;
    Look l;
    Rng r = seed;
    look_random(&l, &r, LOOK_APRON_MAN);
    EXPECT_EQ(l.female, 0);
    EXPECT_EQ(l.apron, 1);
    EXPECT_EQ(l.robe, 0);
    // The skin comes from the very first draw.
    Rng g = seed;
    EXPECT_EQ(l.skin, SKINS[rng_int(&g, 6)]);
    // 15 draws matches the apron man entry in the draw table.
    EXPECT_EQ(draws_between(seed, r), 15u);
}

TEST(Look, GeneratorsSeededAlikeGiveIdenticalRecords) {
    for (int kind = 0; kind < 3; kind++) {
        Rng a, b;
        rng_seed(&a, -1234567);
        rng_seed(&b, -1234567);
        for (int i = 0; i < 200; i++) {
            Look la, lb;
            // Different fill bytes catch any byte, padding included, that the roller leaves
            // unwritten or writes inconsistently.
            memset(&la, 0x11, sizeof la);
            memset(&lb, 0xEE, sizeof lb);
            look_random(&la, &a, kind);
            look_random(&lb, &b, kind);
            ASSERT_EQ(memcmp(&la, &lb, sizeof la), 0) << "kind " << kind << " roll " << i;
            // The states must also stay in step, otherwise later rolls would drift apart.
            ASSERT_EQ(a, b);
        }
    }
}

TEST(Look, RobedManKeepsHisCapColourButWearsNoHeadwear) {
    int robed = 0;
    // About 35 percent of men roll a robe, so 400 seeds should give well over 20 robed men.
    for (uint32_t s = 0; s < 400; s++) {
        Look l;
        Rng r = s;
        look_random(&l, &r, LOOK_VILLAGER);
        if (!l.robe) continue;
        robed++;
        // A man of kind 0 draws his cap colour at draw 14, before the robe.
        Rng cap = at(s, 14);
        EXPECT_EQ(l.cap, CAPS[rng_int(&cap, 4)]) << "seed " << s;
        EXPECT_EQ(l.headwear, 0) << "seed " << s;
        EXPECT_EQ(l.vest, 0);
        EXPECT_EQ(l.apron, 0);
        EXPECT_EQ(l.sleeves, 1);
        EXPECT_EQ(l.boots, 0x5e4230u);
        EXPECT_EQ(l.leather, 0x5a3a22u);
        EXPECT_EQ(l.trousers, 0x3e2e24u);
    }
    EXPECT_GT(robed, 20);
}

TEST(Look, PlayerLook) {
    Look l;
    // The 0x77 fill makes sure look_player writes every byte, and every field not listed below
    // must be zero.
    memset(&l, 0x77, sizeof l);
    look_player(&l);
    Look want;
    memset(&want, 0, sizeof want);
    want.beard = 1;
    want.sleeves = 1;
    want.tool = 2;
    want.robe = 1;
    want.height = 0.97f;
    want.skin = 0xd9a07a;
    want.hair = 0x3a2a20;
    want.boots = 0x5e4230;
    want.leather = 0x5a3a22;
    want.tunic = 0xa88c68;
    want.trousers = 0x3e2e24;
    want.robe_col = 0x5b4436;
    want.cloak = 0x4e3a2e;
    EXPECT_EQ(memcmp(&l, &want, sizeof l), 0);
}
