// The rules give the same bits on every compiler, optimisation level and
// machine: worlds of fixed seeds and a scripted walk are hashed and compared
// with values recorded once. The same test is also built with a second
// compiler at another optimisation level (scripts/check-rules-crosscheck),
// and both builds must arrive at these very numbers.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rules/dmath.h"
#include "rules/hero.h"
#include "rules/rng.h"
#include "rules/vmath.h"
#include "rules/world.h"

namespace {

const uint64_t FNV_START = 0xcbf29ce484222325ull;

uint64_t fnv1a(const void *p, size_t n, uint64_t h = FNV_START) {
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

uint32_t float_bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

std::unique_ptr<World> new_world(unsigned char fill) {
    std::unique_ptr<World> w(new World);
    memset(w.get(), fill, sizeof(World));
    return w;
}

// Hashes of the parts of a world, printed when a whole-record hash differs
// so that the part that moved is named.
std::string part_hashes(const World *w) {
    char buf[512];
    snprintf(buf, sizeof buf,
             "solids %d %016" PRIx64 ", roads %d %016" PRIx64 ", trees %d %016" PRIx64
             ", thicket %016" PRIx64,
             (int)w->n_solids, fnv1a(w->solids, sizeof w->solids), (int)w->path_start[w->n_paths],
             fnv1a(w->path_pts, sizeof w->path_pts), (int)w->n_trees,
             fnv1a(w->trees, sizeof w->trees), fnv1a(w->thicket, sizeof w->thicket));
    return buf;
}

// Recorded hashes: the whole World record of each seed, and the scripted
// walk through that world.
struct Golden {
    int32_t seed;
    uint64_t world;
    uint64_t walk;
};

const Golden GOLDEN[] = {
    {0, 0xc5c0aa660268e4e2ull, 0x71517420ad91ec24ull},
    {-1, 0x47e5b765342a87fcull, 0xd8414e580ec98747ull},
    {42, 0xb33a3bff132741a4ull, 0x8666204cb0800333ull},
    {12345, 0xd479944d3afc651full, 0xd84652436e5f36e3ull},
    {20261117, 0xcd89b57be35bf0c3ull, 0x19262c846dfb283eull},
};

// The height grid is the same for every seed.
const uint64_t GOLDEN_HEIGHTS = 0xe145cb8ece86070bull;

const int WALK_STEPS = 1000;
const float DT = 1.0f / 30.0f;

// One step of the script: the input, the movement flags and pull.
struct ScriptStep {
    Input in;
    uint32_t flags;
    float pull;
};

// A fixed walk of WALK_STEPS inputs: the stick held for stretches of 10 to
// 70 steps in one of the nine directions, the camera turning, running and
// jumping now and then, and each movement modifier in turn.
void make_script(ScriptStep *out) {
    static const uint32_t FLAG_SETS[] = {
        0, 0, 0, 0, MOVE_SLOW, MOVE_SOFT, MOVE_SWAY, MOVE_HALT, MOVE_PULL, MOVE_FORCED,
        MOVE_LOCKED, MOVE_NOJUMP, MOVE_SWAY | MOVE_SLOW,
    };
    Rng r;
    rng_seed(&r, 777);
    const int n_sets = (int)(sizeof FLAG_SETS / sizeof FLAG_SETS[0]);
    int i = 0, stretch = 0;
    uint16_t aim = 0;
    while (i < WALK_STEPS) {
        int len = 10 + rng_int(&r, 61);
        int8_t mx = (int8_t)(rng_int(&r, 3) - 1), mz = (int8_t)(rng_int(&r, 3) - 1);
        int turn = rng_int(&r, 401) - 200;  // camera units per step
        bool run = rng_chance(&r, 0.5f);
        uint32_t flags = FLAG_SETS[stretch++ % n_sets];
        float pull = rng_range(&r, 0.5f, 2.5f);
        for (int k = 0; k < len && i < WALK_STEPS; k++, i++) {
            ScriptStep *s = &out[i];
            memset(s, 0, sizeof *s);
            aim = (uint16_t)(aim + turn);
            s->in.seq = (uint32_t)i;
            s->in.mx = mx;
            s->in.mz = mz;
            s->in.aim = aim;
            s->in.keys = (uint8_t)((run ? INPUT_RUN : 0) | (rng_chance(&r, 0.04f) ? INPUT_JUMP : 0));
            s->flags = flags;
            s->pull = pull;
        }
    }
}

// Walks four heroes (village square, beside the pen, in the forest ring and
// at the world edge) through the script in world w, with every third tree
// felled, a placed structure and a log, and shoots an arrow every 25 steps.
// Returns the hash of every hero record, gait rate and arrow on the way.
uint64_t walk_hash(const World *w, const ScriptStep *script) {
    static uint8_t gone[WORLD_MAX_TREES];
    memset(gone, 0, sizeof gone);
    for (int i = 0; i < w->n_trees; i += 3) gone[i] = 1;
    Solid extra[2];
    memset(extra, 0, sizeof extra);
    extra[0].box = 1;
    extra[0].obb = obb_make(3.0f, 3.0f, 1.0f, 0.6f, 0.7f);
    extra[0].x = extra[0].obb.cx;
    extra[0].z = extra[0].obb.cz;
    extra[0].owner = -1;
    extra[1].x = -2.0f;
    extra[1].z = 1.5f;
    extra[1].r = 0.5f;
    extra[1].owner = -1;
    Capsule log = {1.0f, -2.0f, 4.0f, -3.5f, 0.3f};
    CollideView view;
    memset(&view, 0, sizeof view);
    view.world = w;
    view.gone = gone;
    view.extra = extra;
    view.n_extra = 2;
    view.caps = &log;
    view.n_caps = 1;

    static const float STARTS[4][3] = {{0, 0, 0}, {-12, 6, 2.0f}, {60, -40, -1.0f}, {158, 20, 1.4f}};
    uint64_t h = FNV_START;
    for (const auto &st : STARTS) {
        Hero hero;
        memset(&hero, 0, sizeof hero);
        hero.x = st[0];
        hero.z = st[1];
        hero.y = ground_y(st[0], st[1]);
        hero.yaw = st[2];
        hero.grounded = 1;
        Rng shots;
        rng_seed(&shots, 5);
        for (int i = 0; i < WALK_STEPS; i++) {
            const ScriptStep *s = &script[i];
            float k = hero_step(&hero, &s->in, s->flags, s->pull, &view, DT);
            h = fnv1a(&hero, sizeof hero, h);
            h = fnv1a(&k, sizeof k, h);
            if (i % 25 == 24) {
                Vector3 from = {hero.x, hero.y + 1.5f, hero.z};
                Vector3 to = {hero.x + 30.0f * dm_sinf(hero.yaw), hero.y + 2.0f,
                              hero.z + 30.0f * dm_cosf(hero.yaw)};
                Vector3 v = bow_shot(&shots, from, to, 38.0f, 0.03f);
                h = fnv1a(&v, sizeof v, h);
            }
        }
    }
    return h;
}

}  // namespace

TEST(Determinism, WorldsAndWalksMatchTheRecordedHashes) {
    static ScriptStep script[WALK_STEPS];
    make_script(script);
    auto w = new_world(0);
    for (const Golden &g : GOLDEN) {
        world_build(w.get(), (uint32_t)g.seed);
        uint64_t wh = fnv1a(w.get(), sizeof(World));
        EXPECT_EQ(wh, g.world) << "seed " << g.seed << ": world hash 0x" << std::hex << wh
                               << std::dec << " (" << part_hashes(w.get()) << ")";
        uint64_t hh = walk_hash(w.get(), script);
        EXPECT_EQ(hh, g.walk) << "seed " << g.seed << ": walk hash 0x" << std::hex << hh;
    }
    uint64_t heights = fnv1a(HGT, sizeof HGT);
    EXPECT_EQ(heights, GOLDEN_HEIGHTS) << "height grid hash 0x" << std::hex << heights;
}

namespace {

// The deterministic math and the rotation helpers (which the models and
// figures are built with) over fixed streams of arguments.
uint64_t hash_unary(float (*f)(float), float lo, float hi, int32_t seed) {
    Rng r;
    rng_seed(&r, seed);
    uint64_t h = FNV_START;
    for (int i = 0; i < 20000; i++) {
        float y = f(rng_range(&r, lo, hi));
        h = fnv1a(&y, sizeof y, h);
    }
    return h;
}

float sin_of(float x) { return dm_sinf(x); }
float cos_of(float x) { return dm_cosf(x); }
float atan2_of(float x) { return dm_atan2f(x, 1.0f - 0.7f * x); }
float pow_of(float x) { return dm_powf(x, 2.4f) + dm_powf(x, 0.41666f); }

uint64_t hash_rotations(void) {
    Rng r;
    rng_seed(&r, 11);
    uint64_t h = FNV_START;
    Quat acc = quat_identity();
    for (int i = 0; i < 5000; i++) {
        Vector3 axis = {rng_range(&r, -1, 1), rng_range(&r, -1, 1), rng_range(&r, -1, 1)};
        Quat q = quat_axis_angle(axis, rng_range(&r, -7.0f, 7.0f));
        acc = quat_norm(quat_mul(acc, q));
        // Drawn one per statement: the order in which a call's arguments are
        // evaluated differs between compilers.
        float ex = rng_range(&r, -3, 3);
        float ey = rng_range(&r, -3, 3);
        float ez = rng_range(&r, -3, 3);
        Quat e = quat_from_euler_xyz(ex, ey, ez);
        Quat sl = quat_slerp(acc, e, rng_float(&r));
        Vector3 v = quat_rotate(sl, axis);
        Vector3 a = v3_norm(axis), b = v3_norm(v);
        Quat ft = quat_from_to(a, b);
        Quat fb = quat_from_basis(quat_rotate(e, Vector3{1, 0, 0}), quat_rotate(e, Vector3{0, 1, 0}),
                                  quat_rotate(e, Vector3{0, 0, 1}));
        const Quat out[] = {acc, e, sl, ft, fb};
        h = fnv1a(out, sizeof out, h);
        h = fnv1a(&v, sizeof v, h);
    }
    return h;
}

}  // namespace

TEST(Determinism, MathAndRotationsMatchTheRecordedHashes) {
    const struct {
        const char *what;
        uint64_t got, want;
    } cases[] = {
        {"sin, headings", hash_unary(sin_of, -40.0f, 40.0f, 1), 0xa2b0e962cd304d3aull},
        {"sin, gait angles", hash_unary(sin_of, 0.0f, 12566.371f, 2), 0xa6cfa2c5bbdb7ull},
        {"cos, headings", hash_unary(cos_of, -40.0f, 40.0f, 3), 0x8ac442686ff94006ull},
        {"tan, spreads", hash_unary(dm_tanf, -0.5f, 0.5f, 4), 0xf0105200ab496f49ull},
        {"atan", hash_unary(dm_atanf, -100.0f, 100.0f, 5), 0xe9fe4cfb91a19e6eull},
        {"atan2", hash_unary(atan2_of, -3.0f, 3.0f, 6), 0x1c54ae8c56906b82ull},
        {"asin", hash_unary(dm_asinf, -1.0f, 1.0f, 7), 0xf4d38e0c2ea32ffaull},
        {"acos", hash_unary(dm_acosf, -1.0f, 1.0f, 8), 0xdb7ecace6c1716edull},
        {"exp", hash_unary(dm_expf, -20.0f, 20.0f, 9), 0x9f328f1495ae2ae6ull},
        {"log", hash_unary(dm_logf, 1e-6f, 1e6f, 10), 0xb223a119726fa17aull},
        {"pow, colour curve", hash_unary(pow_of, 0.0f, 1.0f, 11), 0xa976b213f40a8026ull},
        {"rotations", hash_rotations(), 0x554b7331b076bd1cull},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what << ": 0x" << std::hex << c.got;
}

// The record is hashed whole, so its padding bytes must be zero whatever the
// storage held before, and rebuilding a seed after others gives it back.
TEST(Determinism, RecordsAreWrittenIntoZeroedStorage) {
    auto clean = new_world(0x00);
    auto dirty = new_world(0xA5);
    world_build(clean.get(), 42);
    world_build(dirty.get(), 7);
    world_build(dirty.get(), 42);
    ASSERT_EQ(memcmp(clean.get(), dirty.get(), sizeof(World)), 0);

    const World *w = dirty.get();
    auto zero = [](const void *rec, size_t from, size_t to) {
        const unsigned char *b = (const unsigned char *)rec;
        for (size_t i = from; i < to; i++)
            if (b[i]) return false;
        return true;
    };
    for (int i = 0; i < WORLD_MAX_SOLIDS; i++) {
        const Solid *s = &w->solids[i];
        ASSERT_TRUE(zero(s, offsetof(Solid, box) + 1, offsetof(Solid, x))) << "solid " << i;
        ASSERT_TRUE(zero(s, offsetof(Solid, owner) + 2, sizeof(Solid))) << "solid " << i;
    }
    for (int i = 0; i < WORLD_MAX_TREES; i++) {
        const Tree *t = &w->trees[i];
        ASSERT_TRUE(zero(t, offsetof(Tree, kind) + 1, offsetof(Tree, trunk))) << "tree " << i;
    }
    for (int i = 0; i < WORLD_MAX_BUILDINGS; i++) {
        const Building *b = &w->buildings[i];
        ASSERT_TRUE(zero(b, offsetof(Building, style) + 1, offsetof(Building, x))) << "building " << i;
        ASSERT_TRUE(zero(b, offsetof(Building, chimney) + 1, offsetof(Building, chimney_x)))
            << "building " << i;
    }
    // Unused entries past each count are all zero.
    EXPECT_TRUE(zero(&w->solids[w->n_solids], 0, sizeof(Solid) * (WORLD_MAX_SOLIDS - w->n_solids)));
    EXPECT_TRUE(zero(&w->trees[w->n_trees], 0, sizeof(Tree) * (WORLD_MAX_TREES - w->n_trees)));
    int total = w->path_start[w->n_paths];
    EXPECT_TRUE(zero(&w->path_pts[total], 0, sizeof(PathPt) * (WORLD_MAX_PATH_PTS - total)));
}

// The rules library must be compiled without fused multiply-add and without
// excess precision: dm_mul_add is a*b + c compiled inside the library. For
// each case the correctly rounded float product plus c (formed here in
// double, where both steps are exact before the final rounding) differs from
// the fused result, so a contracted build fails.
TEST(Determinism, RulesLibraryRoundsEveryProduct) {
    struct Case {
        float a, b, c;
    } cases[] = {
        {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -(1.0f + 0x1p-11f)},
        {1.0f + 0x1p-12f, 1.0f + 0x1p-13f, -(1.0f + 0x1p-12f + 0x1p-13f)},
        {-(1.0f + 0x1p-12f), 1.0f + 0x1p-12f, 1.0f + 0x1p-11f},
        {3.0f + 0x1p-20f, 5.0f - 0x1p-20f, -15.0f},
        {0.1f, 10.0f, -1.0f},
        {1.0e-3f, 1.0e3f, -1.0f},
    };
    auto unfused = [](float a, float b, float c) {
        float p = (float)((double)a * (double)b);  // exact product, one rounding
        return (float)((double)p + (double)c);      // exact sum, one rounding
    };
    for (const Case &k : cases) {
        float want = unfused(k.a, k.b, k.c);
        float fused = (float)std::fma((double)k.a, (double)k.b, (double)k.c);
        ASSERT_NE(float_bits(want), float_bits(fused)) << k.a << "*" << k.b << "+" << k.c;
        EXPECT_EQ(float_bits(dm_mul_add(k.a, k.b, k.c)), float_bits(want))
            << k.a << "*" << k.b << "+" << k.c << " gave " << dm_mul_add(k.a, k.b, k.c);
    }
    // Random products cancelled against a nearby value, where the rounding of
    // the product is what the sum exposes.
    Rng r;
    rng_seed(&r, 9);
    int differing = 0;
    for (int i = 0; i < 100000; i++) {
        float a = rng_range(&r, 0.5f, 4.0f), b = rng_range(&r, -4.0f, 4.0f);
        float c = -(float)((double)a * (double)b) * rng_range(&r, 0.999f, 1.001f);
        float want = unfused(a, b, c);
        if (float_bits(want) != float_bits((float)std::fma((double)a, (double)b, (double)c)))
            differing++;
        ASSERT_EQ(float_bits(dm_mul_add(a, b, c)), float_bits(want)) << a << "*" << b << "+" << c;
    }
    EXPECT_GT(differing, 1000);
}
