// The whole model set, built in the mesh layer's headless mode: repeatable
// builds, the one-build-per-process rule, fixed triangle counts, finite and
// closed geometry, shared tree skeletons and a complete release.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/models.h"
#include "platform/mesh.h"
#include "rules/world.h"

namespace {

struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

const uint32_t WORLD_SEED = 1;

const World *test_world() {
    static World *w = [] {
        static World world;
        world_build(&world, WORLD_SEED);
        return &world;
    }();
    return w;
}

// Builds the set for the test and releases it afterwards, so every test
// starts from an empty M whatever ran before.
class ModelSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        models_free();
        models_build(test_world());
    }
    void TearDown() override { models_free(); }
};

Mesh *slot_named(const char *name) {
    Mesh *all[MODEL_MESH_SLOTS];
    int n = models_mesh_slots(all);
    char buf[48];
    for (int i = 0; i < n; i++) {
        models_slot_name(i, buf, sizeof buf);
        if (strcmp(buf, name) == 0) return all[i];
    }
    return nullptr;
}

std::vector<std::pair<std::string, uint64_t>> slot_hashes() {
    Mesh *all[MODEL_MESH_SLOTS];
    int n = models_mesh_slots(all);
    std::vector<std::pair<std::string, uint64_t>> out;
    char buf[48];
    for (int i = 0; i < n; i++) {
        models_slot_name(i, buf, sizeof buf);
        out.emplace_back(buf, models_mesh_hash(all[i]));
    }
    return out;
}

// Directed edges keyed by exact coordinates: a closed, consistently wound
// surface uses every edge once in each direction.
using P3 = std::tuple<float, float, float>;

int unbalanced_edges(const float *pos, int vertices) {
    std::map<std::pair<P3, P3>, int> count;
    for (int t = 0; t + 2 < vertices; t += 3) {
        for (int e = 0; e < 3; e++) {
            const float *a = pos + (t + e) * 3, *b = pos + (t + (e + 1) % 3) * 3;
            P3 ka{a[0], a[1], a[2]}, kb{b[0], b[1], b[2]};
            count[{ka, kb}]++;
            count[{kb, ka}]--;
        }
    }
    int bad = 0;
    for (auto &kv : count)
        if (kv.second != 0) bad++;
    return bad / 2;
}

// ---- the entry points ----

TEST_F(ModelSetTest, NamesCoverEverySlotInRecordOrder) {
    Mesh *all[MODEL_MESH_SLOTS];
    ASSERT_EQ(models_mesh_slots(all), (int)MODEL_MESH_SLOTS);
    char buf[48];
    struct Case {
        const char *name;
        const Mesh *mesh;
    };
    const Case cases[] = {
        {"terrain", &M.terrain},
        {"clouds[11]", &M.clouds[11]},
        {"tree_models[1][3]", &M.tree_models[1][3]},
        {"gather[5][1]", &M.gather[5][1]},
        {"hand_items[10]", &M.hand_items[10]},
        {"disc2", &M.disc2},
    };
    for (const Case &c : cases) EXPECT_EQ(slot_named(c.name), c.mesh) << c.name;
    // Slots are distinct and strictly ascending through the record.
    for (int i = 1; i < MODEL_MESH_SLOTS; i++) EXPECT_LT((const char *)all[i - 1], (const char *)all[i]) << i;
    EXPECT_EQ(models_slot_name(MODEL_MESH_SLOTS, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(ModelSetTest, SecondBuildReturnsAtOnceAndARebuildIsIdentical) {
    auto first = slot_hashes();
    uint64_t set_first = models_set_hash();
    const float *terrain = M.terrain.vertices;
    Rng vis_before = g_vis;

    // Same process: nothing is rebuilt, no number is drawn, no mesh replaced.
    models_build(test_world());
    EXPECT_EQ(M.terrain.vertices, terrain);
    EXPECT_EQ(g_vis, vis_before);
    EXPECT_EQ(models_set_hash(), set_first);

    // After a release the set is built anew, byte for byte the same.
    models_free();
    models_build(test_world());
    auto second = slot_hashes();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(first[i], second[i]) << first[i].first;
    EXPECT_EQ(models_set_hash(), set_first);
}

// Building once per process is only right because the set does not depend
// on the world's seed: the village and the roads stand where they stand.
TEST_F(ModelSetTest, TheSetDoesNotDependOnTheWorldSeed) {
    uint64_t first = models_set_hash();
    static World other;
    world_build(&other, 987654321u);
    models_free();
    models_build(&other);
    EXPECT_EQ(models_set_hash(), first);
}

// The whole set as it was reviewed on the contact sheets. Any change of a
// shape, a colour or the order of the cosmetic stream moves this hash; after
// a deliberate change, review the sheets and take the new value from
// `virelda-models --stats`.
TEST_F(ModelSetTest, GoldenHashOfTheWholeSet) {
    EXPECT_EQ(models_set_hash(), 0xf361a40fb0e5362eull) << "the model set changed";
}

TEST_F(ModelSetTest, SetHashSeesOneChangedColourByte) {
    uint64_t before = models_set_hash();
    Mesh *m = slot_named("sheep_leg");
    ASSERT_TRUE(m && m->colors);
    m->colors[m->vertexCount * 4 - 2] ^= 1;
    EXPECT_NE(models_set_hash(), before);
    m->colors[m->vertexCount * 4 - 2] ^= 1;
    EXPECT_EQ(models_set_hash(), before);
}

TEST_F(ModelSetTest, FreeReleasesEverythingAndZeroesTheRecord) {
    // The partial rebuilds replace their members; the old meshes must not
    // outlive them (LeakSanitizer checks this in the sanitizer build).
    models_tools();
    models_trees();
    models_free();
    static const ModelSet zero = {};
    EXPECT_EQ(memcmp(&M, &zero, sizeof M), 0);
}

TEST_F(ModelSetTest, FreeReleasesASharedMeshOnce) {
    // A slot may be given the very mesh of another; freeing the set must
    // release it once (a second release is a double free, which the
    // allocator or AddressSanitizer stops on).
    UnloadMesh(&M.hand_items[6]);
    M.hand_items[6] = M.hand_items[0];
    ASSERT_NE(M.hand_items[6].vertices, nullptr);
    models_free();
    EXPECT_EQ(M.hand_items[0].vertices, nullptr);
    EXPECT_EQ(M.hand_items[6].vertices, nullptr);
}

TEST_F(ModelSetTest, PartialRebuildsBeforeTheFirstBuildAreReleasedByIt) {
    uint64_t plain = models_set_hash();
    models_free();
    // Meshes made by the partial rebuilds are released by the full build
    // (LeakSanitizer checks that); the set comes out as usual.
    models_trees();
    models_tools();
    models_build(test_world());
    EXPECT_EQ(models_set_hash(), plain);
}

TEST_F(ModelSetTest, PartialRebuildsAreRepeatable) {
    models_tools();
    uint64_t bow = models_mesh_hash(&M.tools[TOOL_BOW]), axe = models_mesh_hash(&M.tools[TOOL_FLINT_AXE]);
    models_trees();
    uint64_t tree = models_mesh_hash(&M.tree_models[0][2]), log = models_mesh_hash(&M.log);
    models_tools();
    models_trees();
    EXPECT_EQ(models_mesh_hash(&M.tools[TOOL_BOW]), bow);
    EXPECT_EQ(models_mesh_hash(&M.tools[TOOL_FLINT_AXE]), axe);
    EXPECT_EQ(models_mesh_hash(&M.tree_models[0][2]), tree);
    EXPECT_EQ(models_mesh_hash(&M.log), log);
}

// ---- contents ----

TEST_F(ModelSetTest, TriangleCountsTheDesignFixes) {
    struct Case {
        const char *name;
        int triangles;
    };
    const Case cases[] = {
        {"terrain", 33800},           {"unit_box", 12},         {"ring", 96},
        {"disc", 20},                 {"disc2", 20},            {"stump", 136},
        {"log", 96},                  {"firewood", 84},         {"tree_models[0][3]", 268},
        {"tree_models[1][3]", 136},   {"tree_models[2][3]", 204}, {"structures[0]", 300},
        {"hare", 232},                {"sheep_body", 80},       {"sheep_head", 44},
        {"sheep_leg", 12},            {"cover[0]", 27},         {"cover[1]", 24},
        {"cover[2]", 24},             {"cover[3]", 42},         {"cover[9]", 21},
        {"cover[4]", 168},            {"chips[2]", 12},
    };
    for (const Case &c : cases) {
        Mesh *m = slot_named(c.name);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->triangleCount, c.triangles) << c.name;
        EXPECT_EQ(m->vertexCount, 3 * m->triangleCount) << c.name;
    }
}

TEST_F(ModelSetTest, CountsAndUnusedSlots) {
    const int want_gather[GATHER_KINDS] = {3, 4, 3, 2, 2, 2};
    for (int k = 0; k < GATHER_KINDS; k++) {
        EXPECT_EQ(M.gather_n[k], want_gather[k]) << k;
        for (int v = 0; v < GATHER_VARIANTS; v++)
            EXPECT_EQ(M.gather[k][v].vertexCount > 0, v < want_gather[k]) << k << " " << v;
    }
    ASSERT_GT(M.tent_n, 0);
    ASSERT_LE(M.tent_n, TENT_PARTS_MAX);
    ASSERT_GT(M.bench_n, 0);
    ASSERT_LE(M.bench_n, BENCH_PARTS_MAX);
    for (int i = 0; i < TENT_PARTS_MAX; i++) EXPECT_EQ(M.tent_parts[i].vertexCount > 0, i < M.tent_n) << i;
    for (int i = 0; i < BENCH_PARTS_MAX; i++) EXPECT_EQ(M.bench_parts[i].vertexCount > 0, i < M.bench_n) << i;
}

TEST_F(ModelSetTest, EveryFilledMeshIsCompleteFiniteAndUploaded) {
    Mesh *all[MODEL_MESH_SLOTS];
    int n = models_mesh_slots(all);
    char name[48];
    for (int i = 0; i < n; i++) {
        const Mesh *m = all[i];
        if (m->vertexCount == 0) continue;
        models_slot_name(i, name, sizeof name);
        ASSERT_TRUE(m->vertices && m->normals && m->colors) << name;
        EXPECT_NE(m->vaoId, 0u) << name;
        EXPECT_EQ(m->vertexCount, 3 * m->triangleCount) << name;
        int bad = 0;
        for (int k = 0; k < m->vertexCount * 3; k++)
            if (!std::isfinite(m->vertices[k]) || !std::isfinite(m->normals[k])) bad++;
        EXPECT_EQ(bad, 0) << name << ": non-finite coordinates";
        int transparent = 0;
        for (int v = 0; v < m->vertexCount; v++)
            if (m->colors[v * 4 + 3] != 255) transparent++;
        EXPECT_EQ(transparent, 0) << name;
    }
    auto finite_floats = [](const void *p, size_t bytes) {
        const float *f = (const float *)p;
        for (size_t k = 0; k < bytes / sizeof(float); k++)
            if (!std::isfinite(f[k])) return false;
        return true;
    };
    EXPECT_TRUE(finite_floats(M.cloud_at, sizeof M.cloud_at));
    EXPECT_TRUE(finite_floats(M.firewood_at, sizeof M.firewood_at));
    for (int s = 0; s < TREE_SPECIES; s++) {
        const BoleProfile &b = M.bole[s];
        EXPECT_EQ(b.n, s < 3 ? 8 : 5) << s;
        for (int k = 0; k < b.n; k++)
            EXPECT_TRUE(std::isfinite(b.y[k]) && std::isfinite(b.r[k]) && std::isfinite(b.cx[k]) &&
                        std::isfinite(b.cz[k]))
                << s << " " << k;
    }
}

// Models built only of closed solids and double-sided sheets use every edge
// as often in one direction as in the other. The open ones are the ground
// surfaces and the models with single-sided grass blades or domed caps.
TEST_F(ModelSetTest, ClosedModelsBalanceTheirEdges) {
    const std::set<std::string> open = {
        "terrain",  "paths",        "far_hill",     "cover[0]",     "cover[1]",     "cover[2]",
        "cover[3]", "cover[9]",     "gather[3][0]", "gather[3][1]", "gather[5][0]", "gather[5][1]",
        "hand_items[7]",
    };
    Mesh *all[MODEL_MESH_SLOTS];
    int n = models_mesh_slots(all);
    char name[48];
    for (int i = 0; i < n; i++) {
        if (all[i]->vertexCount == 0) continue;
        models_slot_name(i, name, sizeof name);
        int bad = unbalanced_edges(all[i]->vertices, all[i]->vertexCount);
        if (open.count(name)) {
            EXPECT_GT(bad, 0) << name << " is listed as open but is closed";
        } else {
            EXPECT_EQ(bad, 0) << name;
        }
    }
}

// The three variants of a species grow from one seed of the tree stream:
// same trunk profile, and the full variants differ only by the roots.
TEST(TreeVariants, ShareOneSkeleton) {
    const uint32_t seeds[] = {7u, 0x9e3779b9u};
    for (uint32_t seed : seeds) {
        for (int s = 0; s < TREE_SPECIES; s++) {
            Mesh mesh[TREE_VARIANTS];
            BoleProfile prof[TREE_VARIANTS];
            for (int v = 0; v < TREE_VARIANTS; v++) {
                tree_stream_seed(seed);
                mesh[v] = s < 3 ? broadleaf_mesh(s, v == 1, v == 0) : conifer_mesh(v == 1, v == 0);
                prof[v] = *tree_last_profile();
            }
            EXPECT_EQ(prof[0].n, s < 3 ? 8 : 5);
            EXPECT_EQ(memcmp(&prof[0], &prof[1], sizeof prof[0]), 0) << "species " << s;
            EXPECT_EQ(memcmp(&prof[0], &prof[2], sizeof prof[0]), 0) << "species " << s;

            // Variant 2 is variant 0 with one block of root triangles cut out.
            const Mesh &full = mesh[0], &bare = mesh[2];
            int extra = full.vertexCount - bare.vertexCount;
            ASSERT_GT(extra, 0) << "species " << s;
            int first = 0;
            while (first < bare.vertexCount &&
                   memcmp(full.vertices + first * 3, bare.vertices + first * 3, 12) == 0)
                first++;
            EXPECT_EQ(memcmp(full.vertices + (first + extra) * 3, bare.vertices + first * 3,
                             (size_t)(bare.vertexCount - first) * 12),
                      0)
                << "species " << s << ": the variants differ beyond the roots";
            // The cut-out block stands low around the trunk foot.
            for (int k = first; k < first + extra; k++) EXPECT_LT(full.vertices[k * 3 + 1], 1.0f) << s;
            // The reduced variant is lighter.
            EXPECT_LT(mesh[1].triangleCount, bare.triangleCount) << "species " << s;
            for (Mesh &m : mesh) UnloadMesh(&m);
        }
    }
}

// Light a surface gets from the sky and the sun, as a grey level: the sky
// term blends from ground bounce to sky by the normal's height, the sun
// comes from above and to the side.
float light_of(Vector3 n) {
    const Vector3 sun = {0.458f, 0.814f, 0.356f};
    float sky = 0.13f + (0.47f - 0.13f) * (n.y * 0.5f + 0.5f);
    float d = n.x * sun.x + n.y * sun.y + n.z * sun.z;
    return sky + 0.77f * (d > 0 ? d : 0);
}

// Area-weighted mean light over a mesh with its uploaded normals.
double mean_light(const Mesh &m) {
    double sum = 0, area = 0;
    for (int t = 0; t < m.triangleCount; t++) {
        const float *a = m.vertices + t * 9, *b = a + 3, *c = a + 6;
        Vector3 u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        Vector3 x = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        double ar = std::sqrt((double)x.x * x.x + (double)x.y * x.y + (double)x.z * x.z) / 2;
        const float *n = m.normals + t * 9;
        sum += ar * light_of({n[0], n[1], n[2]});
        area += ar;
    }
    return sum / area;
}

// A tree switches detail level as the camera moves; a jump in brightness at
// the switch is what the player would see.
TEST(TreeVariants, DetailLevelsLightAlike) {
    for (int s = 0; s < 3; s++) {
        tree_stream_seed(1234u + (uint32_t)s);
        Mesh full = broadleaf_mesh(s, false, false);
        tree_stream_seed(1234u + (uint32_t)s);
        Mesh reduced = broadleaf_mesh(s, true, false);
        double a = mean_light(full), b = mean_light(reduced);
        EXPECT_NEAR(b / a, 1.0, 0.05) << "species " << s << ": full " << a << ", reduced " << b;
        UnloadMesh(&full);
        UnloadMesh(&reduced);
    }
}

// The stump's roots flare out from low on the trunk; none may show through
// the pale cut face on top.
TEST(Stump, RootsStartBelowTheCutFace) {
    const uint32_t seeds[] = {1u, 77u, 20261117u};
    for (uint32_t seed : seeds) {
        rng_seed(&g_vis, (int32_t)seed);
        Mesh m = stump_mesh();
        const unsigned char cut[3] = {(unsigned char)lin_to_srgb8(hexlin("#d6b07a").x),
                                      (unsigned char)lin_to_srgb8(hexlin("#d6b07a").y),
                                      (unsigned char)lin_to_srgb8(hexlin("#d6b07a").z)};
        int last_cut = -1;
        float cut_lo = 1e9f;
        for (int v = 0; v < m.vertexCount; v++)
            if (memcmp(m.colors + v * 4, cut, 3) == 0) {
                last_cut = v;
                cut_lo = fminf(cut_lo, m.vertices[v * 3 + 1]);
            }
        ASSERT_GT(last_cut, 0) << "no cut face";
        ASSERT_LT(last_cut + 1, m.vertexCount) << "no roots after the cut face";
        float root_top = -1e9f;
        for (int v = last_cut + 1; v < m.vertexCount; v++) root_top = fmaxf(root_top, m.vertices[v * 3 + 1]);
        EXPECT_LT(root_top, cut_lo) << "seed " << seed;
        UnloadMesh(&m);
    }
}

TEST_F(ModelSetTest, TreeProfilesMatchTheFirstVariants) {
    // Variant 0 of each species wrote its profile into M.bole; the trunk
    // starts below ground and rises to its top.
    for (int s = 0; s < TREE_SPECIES; s++) {
        const BoleProfile &b = M.bole[s];
        ASSERT_GE(b.n, 2);
        EXPECT_FLOAT_EQ(b.y[0], -0.4f) << s;
        for (int k = 1; k < b.n; k++) EXPECT_GT(b.y[k], b.y[k - 1]) << s << " " << k;
        // The top ring lies inside the full tree's bounding height.
        const Mesh &t = M.tree_models[0][s];
        float top = -1e9f;
        for (int v = 0; v < t.vertexCount; v++) top = fmaxf(top, t.vertices[v * 3 + 1]);
        EXPECT_LT(b.y[b.n - 1], top) << s;
    }
}

}  // namespace
