// Pushing walking circles out of cylinders, boxes and logs, and missiles
// striking solids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "rules/world.h"

namespace {

Solid cyl(float x, float z, float r, float top = 0, int owner = -1) {
    Solid s;
    memset(&s, 0, sizeof s);
    s.x = x;
    s.z = z;
    s.r = r;
    s.top = top;
    s.owner = (int16_t)owner;
    return s;
}

Solid box(float x, float z, float hx, float hz, float yaw, float top = 0) {
    Solid s;
    memset(&s, 0, sizeof s);
    s.box = 1;
    s.x = x;
    s.z = z;
    s.obb = obb_make(x, z, hx, hz, yaw);
    s.top = top;
    s.owner = -1;
    return s;
}

// A hand-made world holding only the given solids (flat zero thicket).
std::unique_ptr<World> world_of(const Solid *solids, int n) {
    std::unique_ptr<World> w(new World);
    memset(w.get(), 0, sizeof(World));
    for (int i = 0; i < n; i++) w->solids[i] = solids[i];
    w->n_solids = n;
    return w;
}

float dist(float ax, float az, float bx, float bz) { return sqrtf((ax - bx) * (ax - bx) + (az - bz) * (az - bz)); }

// Local coordinates of a point in a box's frame.
void local_of(const Obb *o, float x, float z, float *lx, float *lz) {
    float dx = x - o->cx, dz = z - o->cz;
    *lx = o->c * dx - o->s * dz;
    *lz = dx * o->s + dz * o->c;
}

}  // namespace

TEST(Collide, CylinderPushesOutAlongTheRay) {
    const struct {
        float ang, d;  // start direction and distance from the centre
        float want;    // final distance
    } cases[] = {
        {0.0f, 0.5f, 0.8f}, {1.0f, 0.5f, 0.8f}, {2.5f, 0.1f, 0.8f}, {-1.7f, 0.79f, 0.8f},
        {0.3f, 0.81f, 0.81f},  // already clear: untouched
        {0.7f, 3.0f, 3.0f},
    };
    for (const auto &c : cases) {
        Solid s = cyl(3, -2, 0.4f);
        float x = 3 + c.d * cosf(c.ang), z = -2 + c.d * sinf(c.ang);
        float x0 = x, z0 = z;
        world_push_out(&s, &x, &z, 0.4f);
        EXPECT_NEAR(dist(x, z, 3, -2), c.want, 1e-5f) << c.ang << " " << c.d;
        // Same ray from the centre.
        EXPECT_NEAR(atan2f(z + 2, x - 3), atan2f(z0 + 2, x0 - 3), 1e-5f);
    }
    // A circle exactly at the centre has no direction to leave by: it stays.
    Solid s = cyl(3, -2, 0.4f);
    float x = 3, z = -2;
    world_push_out(&s, &x, &z, 0.4f);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(z, -2.0f);
}

TEST(Collide, BoxLeavesThroughTheSideTheMoverCameFrom) {
    // A wide box: 4 m along local x, 1 m along local z, turned by yaw.
    const float yaws[] = {0.0f, 0.6f, -2.2f};
    const struct {
        const char *what;
        float lx, lz;     // centre inside, nearer the +x face
        bool with_prev;
        float plx, plz;   // previous position
        float wlx, wlz;   // expected local result
    } cases[] = {
        {"from beyond +z leaves +z although +x is nearer", 3.9f, 0.2f, true, 3.9f, 1.6f, 3.9f, 1.4f},
        {"from beyond -z leaves -z", 3.9f, 0.2f, true, 3.9f, -1.6f, 3.9f, -1.4f},
        {"from beyond +x leaves +x", 3.0f, 0.5f, true, 4.6f, 0.5f, 4.4f, 0.5f},
        {"no previous: nearest face +x", 3.9f, 0.2f, false, 0, 0, 4.4f, 0.2f},
        {"no previous: nearest face -z", -1.0f, -0.8f, false, 0, 0, -1.0f, -1.4f},
        {"no previous: at the centre leaves +z (sign of 0 is +)", 0.0f, 0.0f, false, 0, 0, 0.0f, 1.4f},
    };
    for (float yaw : yaws) {
        Solid s = box(5, 7, 4, 1, yaw);
        for (const auto &c : cases) {
            float x, z, px, pz;
            world_to(5, 7, yaw, c.lx, c.lz, &x, &z);
            world_to(5, 7, yaw, c.plx, c.plz, &px, &pz);
            float prev[2] = {px, pz};
            push_obb_from(&x, &z, 0.4f, &s.obb, c.with_prev ? prev : nullptr);
            float lx, lz;
            local_of(&s.obb, x, z, &lx, &lz);
            EXPECT_NEAR(lx, c.wlx, 1e-4f) << c.what << " yaw " << yaw;
            EXPECT_NEAR(lz, c.wlz, 1e-4f) << c.what << " yaw " << yaw;
        }
    }
}

TEST(Collide, BoxPushesAnOverlappingCircleToItsRadius) {
    Solid s = box(0, 0, 2, 1, 0.4f);
    const struct {
        float lx, lz;
        float want_dist;  // distance to the rectangle afterwards
    } cases[] = {
        {2.3f, 0.0f, 0.4f},   // beside the +x face
        {0.0f, -1.1f, 0.4f},  // beside the -z face
        {2.2f, 1.2f, 0.4f},   // off a corner, within reach
        {2.3f, 1.3f, 0.4243f},  // off a corner, out of reach: untouched
        {3.0f, 0.0f, 1.0f},   // clear
    };
    for (const auto &c : cases) {
        float x, z;
        world_to(0, 0, 0.4f, c.lx, c.lz, &x, &z);
        world_push_out(&s, &x, &z, 0.4f);
        float lx, lz;
        local_of(&s.obb, x, z, &lx, &lz);
        float ex = fabsf(lx) - 2, ez = fabsf(lz) - 1;
        float d = sqrtf(fmaxf(ex, 0) * fmaxf(ex, 0) + fmaxf(ez, 0) * fmaxf(ez, 0));
        EXPECT_NEAR(d, c.want_dist, 1e-3f) << c.lx << "," << c.lz;
        // Pushed straight away from the nearest point: the direction of
        // the excess is kept.
        if (c.lx > 2 && c.lz > 1) {
            EXPECT_NEAR(atan2f(lz - 1, lx - 2), atan2f(c.lz - 1, c.lx - 2), 1e-3f);
        }
    }
}

TEST(Collide, CapsulesPushOutOfTheSegment) {
    Capsule cap = {-2, 0, 2, 0, 0.3f};
    const struct {
        float x, z;
        float wx, wz;
    } cases[] = {
        {0.5f, 0.2f, 0.5f, 0.7f},    // beside the middle: straight out
        {0.5f, -0.6f, 0.5f, -0.7f},
        {2.5f, 0.0f, 2.7f, 0.0f},    // beyond the end: away from the end point
        {-1.0f, 0.0f, -0.3f, 0.0f},  // on the segment: x alone grows by r + R
        {0.0f, 0.8f, 0.0f, 0.8f},    // clear
    };
    for (const auto &c : cases) {
        CollideView v;
        memset(&v, 0, sizeof v);
        v.caps = &cap;
        v.n_caps = 1;
        float x = c.x, z = c.z;
        world_resolve(&v, &x, &z, 0.4f);
        EXPECT_NEAR(x, c.wx, 1e-5f) << c.x << "," << c.z;
        EXPECT_NEAR(z, c.wz, 1e-5f) << c.x << "," << c.z;
    }
    // A log of zero length is a post.
    Capsule post = {1, 1, 1, 1, 0.3f};
    CollideView v;
    memset(&v, 0, sizeof v);
    v.caps = &post;
    v.n_caps = 1;
    float x = 1.3f, z = 1.0f;
    world_resolve(&v, &x, &z, 0.4f);
    EXPECT_NEAR(x, 1.7f, 1e-5f);
}

// One pass in a fixed order: logs first, then world solids, then extras;
// each sees the position as the earlier ones left it.
TEST(Collide, SinglePassInFixedOrder) {
    Capsule cap = {-5, 0, 5, 0, 0.5f};
    Solid wall = box(0, 1.5f, 5, 0.3f, 0);
    auto w = world_of(&wall, 1);
    CollideView v;
    memset(&v, 0, sizeof v);
    v.world = w.get();
    v.caps = &cap;
    v.n_caps = 1;
    float x = 0, z = 0.5f;
    world_resolve(&v, &x, &z, 0.4f);
    // The log pushes to z = 0.9, into the wall's reach; the wall pushes back
    // to 0.8 and nothing runs again.
    EXPECT_NEAR(z, 0.8f, 1e-5f);

    // The same wall as an extra solid behind a world cylinder.
    Solid post = cyl(0, 0.2f, 0.3f);
    auto w2 = world_of(&post, 1);
    v.world = w2.get();
    v.caps = nullptr;
    v.n_caps = 0;
    v.extra = &wall;
    v.n_extra = 1;
    x = 0;
    z = 0.6f;
    world_resolve(&v, &x, &z, 0.4f);
    // Post first: out to 0.9; wall next: back to 0.8.
    EXPECT_NEAR(z, 0.8f, 1e-5f);
}

TEST(Collide, FelledTrunksNoLongerBlockButExtrasAlways) {
    Solid trunks[2] = {cyl(0, 0, 0.4f, 7, 0), cyl(10, 0, 0.4f, 7, 1)};
    auto w = world_of(trunks, 2);
    uint8_t gone[WORLD_MAX_TREES] = {0};
    gone[0] = 2;  // felled or regrowing: any nonzero value
    Solid extra = cyl(10, 0, 0.4f, 7, 1);  // an extra solid with an owner: never skipped
    CollideView v;
    memset(&v, 0, sizeof v);
    v.world = w.get();
    v.gone = gone;

    const struct {
        const char *what;
        bool gone1, with_extra;
        float x;     // start at (x, 0.3)
        bool moved;  // pushed out
        int hit;     // missile at (x, 1, 0)
    } cases[] = {
        {"felled trunk does not block", false, false, 0.0f, false, MISSILE_NONE},
        {"standing trunk blocks", false, false, 10.0f, true, MISSILE_CYLINDER},
        {"trunk 1 felled too", true, false, 10.0f, false, MISSILE_NONE},
        {"structure over a felled trunk still blocks", true, true, 10.0f, true, MISSILE_CYLINDER},
    };
    for (const auto &c : cases) {
        gone[1] = c.gone1 ? 1 : 0;
        v.extra = c.with_extra ? &extra : nullptr;
        v.n_extra = c.with_extra ? 1 : 0;
        float x = c.x, z = 0.3f;
        world_resolve(&v, &x, &z, 0.4f);
        EXPECT_EQ(z != 0.3f, c.moved) << c.what;
        EXPECT_EQ(world_missile_hit(&v, c.x, ground_y(c.x, 0) + 1, 0), c.hit) << c.what;
    }
    // Without a gone table every solid counts.
    v.gone = nullptr;
    v.extra = nullptr;
    v.n_extra = 0;
    EXPECT_EQ(world_missile_hit(&v, 0, ground_y(0, 0) + 1, 0), MISSILE_CYLINDER);
}

TEST(Missile, HeightsAndTolerances) {
    Solid solids[] = {
        box(0, 0, 1, 1, 0, 0),       // default height 3
        box(10, 0, 1, 1, 0, 1.2f),   // fence
        cyl(20, 0, 0.4f, 0),         // default height 2
        cyl(30, 0, 0.4f, 7),         // trunk
    };
    auto w = world_of(solids, 4);
    CollideView v;
    memset(&v, 0, sizeof v);
    v.world = w.get();
    const struct {
        const char *what;
        float x, h, z;  // h above the ground at (x, z)
        int want;
    } cases[] = {
        {"box default height: 2.9 m hits", 0.2f, 2.9f, 0.1f, MISSILE_BOX},
        {"box default height: 3.5 m passes over", 0.2f, 3.5f, 0.1f, MISSILE_NONE},
        {"box edge is not inside", 1.0f, 1.0f, 0.0f, MISSILE_NONE},
        {"fence below its top", 10.5f, 1.1f, 0.5f, MISSILE_BOX},
        {"fence above its top", 10.5f, 1.3f, 0.5f, MISSILE_NONE},
        {"post default height", 20.1f, 1.9f, 0.0f, MISSILE_CYLINDER},
        {"post above 2 m", 20.1f, 2.1f, 0.0f, MISSILE_NONE},
        {"0.02 m outside a trunk still hits", 30.42f, 3.0f, 0.0f, MISSILE_CYLINDER},
        {"0.04 m outside a trunk misses", 30.44f, 3.0f, 0.0f, MISSILE_NONE},
        {"open air", 40.0f, 0.5f, 0.0f, MISSILE_NONE},
    };
    for (const auto &c : cases) {
        // Cylinders measure height from the ground at their centre.
        bool is_cyl = c.x >= 19.0f && c.x < 40.0f;
        float g = is_cyl ? ground_y(c.x >= 29 ? 30.0f : 20.0f, 0) : ground_y(c.x, c.z);
        EXPECT_EQ(world_missile_hit(&v, c.x, g + c.h, c.z), c.want) << c.what;
    }
    // Capsules never stop missiles.
    Capsule cap = {40, -1, 40, 1, 0.5f};
    v.caps = &cap;
    v.n_caps = 1;
    EXPECT_EQ(world_missile_hit(&v, 40, ground_y(40, 0) + 0.2f, 0), MISSILE_NONE);
}

// The real village: a walker pushed against a house ends outside it, and
// the nearest-side rule never throws it through to the far side.
TEST(Collide, VillageHouseWalls) {
    std::unique_ptr<World> w(new World);
    world_build(w.get(), 3);
    CollideView v;
    memset(&v, 0, sizeof v);
    v.world = w.get();
    const Obb *house = &w->solids[3].obb;  // style 1 at (-5, -34), yaw 0
    for (float lz = -4.5f; lz <= 4.5f; lz += 1.0f) {
        // One step from the west into the wall: it leaves west even where
        // the north or south face is nearer.
        float prev[2] = {house->cx - house->hx - 0.45f, house->cz + lz};
        float x = house->cx - house->hx + 0.3f, z = house->cz + lz;
        world_resolve_from(&v, prev, &x, &z, 0.4f);
        EXPECT_NEAR(x, house->cx - house->hx - 0.4f, 1e-4f) << lz;
        EXPECT_NEAR(z, house->cz + lz, 1e-4f) << lz;
    }
    // Broken positions neither crash nor index anything.
    float x = NAN, z = 3;
    world_resolve(&v, &x, &z, 0.4f);
    EXPECT_EQ(world_missile_hit(&v, NAN, NAN, NAN), MISSILE_NONE);
}

// A placed structure comes from the network; one holding NaN must neither
// push a walker to NaN nor be struck by missiles, while sound obstacles
// beside it still work.
TEST(Collide, BrokenObstaclesPushNothing) {
    const float nan = NAN, inf = INFINITY;
    Solid nan_box = box(0, 0, 1, 1, 0);
    nan_box.obb.cx = nan;
    Solid nan_rad = box(0, 0, 1, 1, 0);
    nan_rad.obb.rad = nan;
    Solid nan_yaw = box(0, 0, 1, 1, 0);
    nan_yaw.obb.c = nan;
    nan_yaw.obb.s = nan;
    Solid nan_half = box(0, 0, 1, 1, 0);
    nan_half.obb.hx = nan;
    Solid inf_half = box(0, 0, 1, 1, 0);
    inf_half.obb.hz = inf;
    Solid far_box = box(inf, 0, 1, 1, 0);
    Solid nan_cyl = cyl(nan, 0, 0.5f);
    Solid nan_r = cyl(0, 0, nan);
    const struct {
        const char *what;
        const Solid *s;
        bool stays;  // the walker is not moved at all
        int hit;     // a missile at the walker's spot, 1 m up
    } cases[] = {
        {"box centre NaN", &nan_box, true, MISSILE_NONE},
        // Its rectangle is sound: missiles, which never read the radius, still hit it.
        {"box radius NaN", &nan_rad, true, MISSILE_BOX},
        {"box yaw NaN", &nan_yaw, true, MISSILE_NONE},
        // One sound half extent: the walker may leave through that side.
        {"box half extent NaN", &nan_half, false, MISSILE_NONE},
        {"box half extent infinite", &inf_half, false, MISSILE_BOX},
        {"box at infinity", &far_box, true, MISSILE_NONE},
        {"cylinder centre NaN", &nan_cyl, true, MISSILE_NONE},
        {"cylinder radius NaN", &nan_r, true, MISSILE_NONE},
    };
    Solid post = cyl(3, 0, 0.4f);
    for (const auto &c : cases) {
        Solid extra[2] = {*c.s, post};
        CollideView v;
        memset(&v, 0, sizeof v);
        v.extra = extra;
        v.n_extra = 2;
        const float prev[2] = {0.3f, 2.0f};
        for (const float *p : {(const float *)nullptr, prev}) {
            float x = 0.2f, z = 0.1f;
            world_resolve_from(&v, p, &x, &z, 0.4f);
            EXPECT_TRUE(std::isfinite(x) && std::isfinite(z)) << c.what;
            if (c.stays) {
                EXPECT_EQ(x, 0.2f) << c.what;
                EXPECT_EQ(z, 0.1f) << c.what;
            }
            // The sound post next to it still pushes.
            x = 3.5f;
            z = 0.0f;
            world_resolve_from(&v, p, &x, &z, 0.4f);
            EXPECT_NEAR(x, 3.8f, 1e-5f) << c.what;
        }
        float x = 0.2f, z = 0.1f;
        world_push_out(c.s, &x, &z, 0.4f);
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(z)) << c.what;
        EXPECT_EQ(world_missile_hit(&v, 0.2f, ground_y(0.2f, 0.1f) + 1.0f, 0.1f), c.hit) << c.what;
    }
    // A walker at NaN is left alone rather than sent somewhere by a box.
    Solid b = box(0, 0, 1, 1, 0);
    float x = nan, z = 0.0f;
    const float prev[2] = {0.0f, 2.0f};
    push_obb_from(&x, &z, 0.4f, &b.obb, prev);
    EXPECT_EQ(z, 0.0f);
}
