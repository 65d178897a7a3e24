// One movement step of a hero, and the bow shot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "rules/hero.h"
#include "rules/world.h"

namespace {

// One step at 30 steps per second; the jump test's reference loop divides by 30 so that it matches
// this step.
const float DT = 1.0f / 30.0f;
// Heading pi faces -z, which the acceleration test takes as "forward" for aim 0.
const float PI_F = 3.14159265f;

// Zeroes the whole hero so that every field not set here (vy, phase and the rest) starts at 0.
// Putting y at ground_y lets the landing tests compare heights with exact equality.
Hero hero_at(float x, float z, float yaw, float speed = 0) {
    Hero h;
    memset(&h, 0, sizeof h);
    h.x = x;
    h.z = z;
    h.y = ground_y(x, z);
    h.yaw = yaw;
    h.speed = speed;
    h.grounded = 1;
    return h;
}

// Stick axes are cast to int8_t, so the 100 and -100 used in BrokenInputStaysFinite fit unchanged.
// aim is a 16-bit angle where 65536 units make a full turn, as converted further down.
Input input(int mx, int mz, uint16_t aim = 0, uint8_t keys = 0) {
    Input in;
    memset(&in, 0, sizeof in);
    in.mx = (int8_t)mx;
    in.mz = (int8_t)mz;
    in.aim = aim;
    in.keys = keys;
    return in;
}

// An empty world (no solids, no undergrowth) or one full of undergrowth.
std::unique_ptr<World> plain_world(uint8_t thicket) {
    // The memset leaves n_solids at 0, so there are no solids. Every thicket byte then gets the
    // same density, which makes undergrowth uniform wherever the hero walks.
    std::unique_ptr<World> w(new World);
    memset(w.get(), 0, sizeof(World));
    memset(w->thicket, thicket, sizeof w->thicket);
    return w;
}

// The view carries only the world pointer; all its other fields stay zero.
CollideView view_of(const World *w) {
    CollideView v;
    memset(&v, 0, sizeof v);
    v.world = w;
    return v;
}

}  // namespace

// With the stick released, speed must fall by 12 m/s² and clamp at 0, and the heading must not
// change. Example: 8.5 m/s loses 0.4 per step, so it reaches 0 at step 22 and stays there for the
// remaining steps.
TEST(HeroStep, CoastingBrakesAt12AndKeepsHeading) {
    const float starts[] = {0.0f, 0.2f, 1.0f, 4.8f, 8.5f};
    for (float s0 : starts) {
        Hero h = hero_at(0, 0, 0.7f, s0);
        Input in = input(0, 0);
        for (int i = 1; i <= 30; i++) {
            hero_step(&h, &in, 0, 0, nullptr, DT);
            // Expected speed after i steps of braking: the linear decrease, floored at 0.
            EXPECT_NEAR(h.speed, fmaxf(s0 - 12.0f * DT * (float)i, 0.0f), 1e-4f) << s0 << " step " << i;
            // Exact equality: without stick input the heading is not touched at all, not even
            // rounded.
            EXPECT_EQ(h.yaw, 0.7f);
        }
    }
}

TEST(HeroStep, AcceleratesAt9FromRestToTheGaitSpeed) {
    // aim 0: the camera looks along -z, so forward (mx = +1) is heading pi.
    Hero h = hero_at(0, 0, PI_F);
    // One forward step from rest.
    Input in = input(1, 0);
    hero_step(&h, &in, 0, 0, nullptr, DT);
    // 9 m/s² times DT gives 0.3 m/s. The next check expects movement by 0.3 * DT, so the new speed
    // is applied before the position moves.
    EXPECT_NEAR(h.speed, 0.3f, 1e-6f);
    EXPECT_NEAR(h.z, -0.3f * DT, 1e-6f);
    EXPECT_NEAR(h.x, 0.0f, 1e-6f);

    // Each case pairs keys and flags with the target speed reached. Slow gives 4.8 * 0.68 = 3.264
    // even when running. The soft cap gives 1.512 whether running or not.
    const struct {
        const char *what;
        uint8_t keys;
        uint32_t flags;
        float want;
    } cases[] = {
        {"walk", 0, 0, 4.8f},
        {"run", INPUT_RUN, 0, 8.5f},
        {"slow", 0, MOVE_SLOW, 4.8f * 0.68f},
        {"slow forbids running", INPUT_RUN, MOVE_SLOW, 4.8f * 0.68f},
        {"soft cap", 0, MOVE_SOFT, 1.512f},
        {"soft cap while running", INPUT_RUN, MOVE_SOFT, 1.512f},
    };
    for (const auto &c : cases) {
        Hero g = hero_at(0, 0, PI_F);
        Input ci = input(1, 0, 0, c.keys);
        float prev = 0;
        // 120 steps are 4 s, enough to reach even 8.5 m/s, which takes about 0.94 s at 9 m/s².
        for (int i = 0; i < 120; i++) {
            hero_step(&g, &ci, c.flags, 0, nullptr, DT);
            // No step may gain more than 9 * DT = 0.3 m/s.
            EXPECT_LE(g.speed - prev, 9.0f * DT + 1e-5f) << c.what;
            prev = g.speed;
        }
        EXPECT_NEAR(g.speed, c.want, 1e-4f) << c.what;
    }
}

// The stick axes relative to the camera: mx along the view, mz to its right.
TEST(HeroStep, StickAxesFollowTheCamera) {
    // aim values: 8192 is an eighth of a turn, 16384 a quarter turn, and 65535 one unit short of a
    // full turn.
    const uint16_t aims[] = {0, 8192, 16384, 40000, 65535};
    // The {1, 1} stick mixes the view direction and its right, so it checks that the axes add up.
    const int sticks[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}};
    for (uint16_t aim : aims) {
        // Converts aim units to radians: 65536 units per 2 pi.
        float a = (float)aim * (2.0f * PI_F / 65536.0f);
        float vx = -sinf(a), vz = -cosf(a);  // view direction
        float rx = cosf(a), rz = -sinf(a);   // its right: yaw 0 faces +z, left is +x
        for (const auto &st : sticks) {
            // Expected direction is mx times the view vector plus mz times the right vector. The
            // diagonal stick has length sqrt 2, so it is divided by el in the cosine below.
            float ex = vx * (float)st[0] + rx * (float)st[1], ez = vz * (float)st[0] + rz * (float)st[1];
            float el = sqrtf(ex * ex + ez * ez);
            Hero h = hero_at(0, 0, 0);
            Input in = input(st[0], st[1], aim);
            float px = 0, pz = 0;
            // After 60 steps (2 s) the heading has settled. Only the last step's displacement is
            // measured, so turning in earlier steps does not count.
            for (int i = 0; i < 60; i++) {
                px = h.x;
                pz = h.z;
                hero_step(&h, &in, 0, 0, nullptr, DT);
            }
            float dx = h.x - px, dz = h.z - pz, dl = sqrtf(dx * dx + dz * dz);
            // The hero must have moved in the last step. Otherwise the cosine below would divide
            // by a zero length.
            ASSERT_GT(dl, 0.1f * DT);
            // A cosine above 0.999 means the actual direction is within about 2.6 degrees of the
            // expected one.
            EXPECT_GT((dx * ex + dz * ez) / (dl * el), 0.999f) << "aim " << aim << " stick " << st[0] << "," << st[1];
        }
    }
}

// Asked to go straight back, a hero turns instead of walking backwards and
// crawls at a fixed slow speed meanwhile.
TEST(HeroStep, TurningBackCrawls) {
    // Each case gives the start speed, the speed after one step, and the turn rate. The rates fall
    // from 11 rad/s at rest by 6.8 over 1.5 m/s down to 4.2. Past 4.8 m/s they fall by a further
    // 1.6 over 3.7 m/s. Example: s0 = 1.2 gives 11 - 5.44 = 5.56 rad/s, about 0.185 rad in one
    // step. Faster starts brake by 12 * DT = 0.4 (3.0 to 2.6, 7.0 to 6.6). Slower walking and
    // running starts gain 0.3 or keep their speed.
    const struct {
        uint8_t keys;
        float s0, want_speed, turn_rate;
    } cases[] = {
        {0, 0.0f, 0.3f, 11.0f},
        {0, 1.2f, 1.2f, 11.0f - 6.8f * 1.2f / 1.5f},
        {0, 3.0f, 2.6f, 4.2f},
        {INPUT_RUN, 2.125f, 2.125f, 4.2f},
        {INPUT_RUN, 1.0f, 1.3f, 11.0f - 6.8f * 1.0f / 1.5f},
        {INPUT_RUN, 7.0f, 6.6f, 4.2f - 1.6f * (7.0f - 4.8f) / 3.7f},
    };
    for (const auto &c : cases) {
        Hero h = hero_at(0, 0, PI_F, c.s0);  // facing -z
        // Stick -1 with aim 0 asks for heading 0, exactly opposite the current heading pi.
        Input in = input(-1, 0, 0, c.keys);  // camera on -z looking... back: heading 0
        hero_step(&h, &in, 0, 0, nullptr, DT);
        EXPECT_NEAR(h.speed, c.want_speed, 1e-5f) << c.s0;
        // Only the size of the turn is checked, not which way it goes.
        EXPECT_NEAR(fabsf(h.yaw - PI_F), c.turn_rate * DT, 1e-5f) << c.s0;
    }
}

// Every case starts at 4 m/s facing pi, so "stick forward" asks for the current heading. Halt
// brakes at 20 m/s² (4 - 0.667) only on the ground. In the air halt is ignored and the stick
// accelerates to 4.3. Locked ignores the stick even in the air. Forced sets the speed straight to
// the pull argument, and only on the ground.
TEST(HeroStep, BrakingHaltLockAndForcedSpeed) {
    const struct {
        const char *what;
        uint32_t flags;
        bool grounded, stick;
        float pull, want;
    } cases[] = {
        {"no stick: brake 12", 0, true, false, 0, 4.0f - 12 * DT},
        {"halt: brake 20 despite the stick", MOVE_HALT, true, true, 0, 4.0f - 20 * DT},
        {"halt in the air does nothing", MOVE_HALT, false, true, 0, 4.0f + 9 * DT},
        {"locked: stick ignored", MOVE_LOCKED, true, true, 0, 4.0f - 12 * DT},
        {"locked in the air too", MOVE_LOCKED, false, true, 0, 4.0f - 12 * DT},
        {"forced on the ground", MOVE_FORCED, true, true, 2.0f, 2.0f},
        {"forced without stick", MOVE_FORCED, true, false, 3.5f, 3.5f},
        {"forced in the air does nothing", MOVE_FORCED, false, true, 2.0f, 4.0f + 9 * DT},
        {"stick forward", 0, true, true, 0, 4.0f + 9 * DT},
    };
    for (const auto &c : cases) {
        Hero h = hero_at(0, 0, PI_F, 4.0f);
        if (!c.grounded) {
            h.grounded = 0;
            // Three metres up keeps the hero airborne for the whole step.
            h.y += 3.0f;
        }
        Input in = input(c.stick ? 1 : 0, 0);
        hero_step(&h, &in, c.flags, c.pull, nullptr, DT);
        EXPECT_NEAR(h.speed, c.want, 1e-5f) << c.what;
        // Yaw stays exactly pi in every case, because either the stick asks for pi or it is
        // ignored or absent.
        EXPECT_EQ(h.yaw, PI_F) << c.what;
    }
}

// With MOVE_PULL, the target speed is the pull times 0.7 plus a pulse of up to 0.45 more. The
// pulse follows sin(2 phase), with negative values counting as 0. Case three starts at 0.5, below
// the 1.15 target, so it only gains 9 * DT = 0.3 and reaches 0.8.
TEST(HeroStep, PullingGaitPulses) {
    const struct {
        float phase, s0, want;
    } cases[] = {
        {0.0f, 0.9f, 0.7f},           // sin(2 phase) = 0: 0.7 of the pull
        {0.7853982f, 0.9f, 1.15f},    // sin = 1: 1.15 of the pull
        {0.7853982f, 0.5f, 0.8f},     // accelerating at 9 towards it
        {2.3561945f, 0.9f, 0.7f},     // sin < 0 counts as 0
    };
    for (const auto &c : cases) {
        Hero h = hero_at(0, 0, PI_F, c.s0);
        h.phase = c.phase;
        // INPUT_RUN is set, yet every expected speed is still a multiple of the pull.
        Input in = input(1, 0, 0, INPUT_RUN);  // running is ignored while pulling
        float k = hero_step(&h, &in, MOVE_PULL, 1.0f, nullptr, DT);
        EXPECT_NEAR(h.speed, c.want, 1e-5f) << c.phase;
        // The returned gait rate is exactly 3.1 while pulling, whatever the phase or speed.
        EXPECT_EQ(k, 3.1f);
    }
}

// Sway adds sin(0.31 * phase) * 0.5 rad/s to the heading. With phase 5 the sine is close to 1, so
// the heading moves by about 0.5 * DT = 0.0167 rad in a step. The second hero starts at 0.4 m/s,
// below the 0.5 threshold, and must not turn at all.
TEST(HeroStep, SwayTurnsOnlyAboveHalfAMetrePerSecond) {
    Hero h = hero_at(0, 0, 1.0f, 2.0f);
    h.phase = 5.0f;
    Input in = input(0, 0);
    hero_step(&h, &in, MOVE_SWAY, 0, nullptr, DT);
    EXPECT_NEAR(h.yaw, 1.0f + sinf(0.31f * 5.0f) * 0.5f * DT, 1e-6f);
    Hero slow = hero_at(0, 0, 1.0f, 0.4f);
    slow.phase = 5.0f;
    hero_step(&slow, &in, MOVE_SWAY, 0, nullptr, DT);
    EXPECT_EQ(slow.yaw, 1.0f);
}

TEST(HeroStep, UndergrowthSlowsTheTarget) {
    // Densest undergrowth (255) versus none. A null view must behave like the clear world.
    auto dense = plain_world(255), clear = plain_world(0);
    const struct {
        const World *w;
        uint8_t keys;
        // Undergrowth scales the target by 0.55: walking 2.64 m/s, running 4.675 m/s.
        float want;
    } cases[] = {
        {dense.get(), 0, 4.8f * 0.55f},
        {dense.get(), INPUT_RUN, 8.5f * 0.55f},
        {clear.get(), 0, 4.8f},
        {nullptr, 0, 4.8f},
    };
    for (const auto &c : cases) {
        CollideView v = view_of(c.w);
        Hero h = hero_at(0, 0, PI_F);
        Input in = input(1, 0, 0, c.keys);
        // 90 steps (3 s) reach the reduced target. The view pointer is null when there is no
        // world.
        for (int i = 0; i < 90; i++) hero_step(&h, &in, 0, 0, c.w ? &v : nullptr, DT);
        EXPECT_NEAR(h.speed, c.want, 1e-4f);
    }
}

TEST(HeroStep, JumpApexAndLanding) {
    Hero h = hero_at(0, 0, 0);
    float g = h.y;
    Input jump = input(0, 0, 0, INPUT_JUMP), none = input(0, 0);
    // One jump step leaves the ground with vy = 8 - 25 * DT, about 7.17 m/s. Gravity is already
    // applied in that first step.
    hero_step(&h, &jump, 0, 0, nullptr, DT);
    EXPECT_EQ(h.grounded, 0);
    EXPECT_NEAR(h.vy, 8.0f - 25.0f * DT, 1e-5f);
    // Stepped as the rule does (velocity first, then position), the peak
    // lies a little below the continuous 8^2 / (2 * 25) = 1.28 m.
    double expect = 0, vy = 8;
    // Mirrors the rule's order: lower vy by one step of gravity, then rise by the new vy. The loop
    // stops at the first non-positive velocity, where the height stops rising.
    for (;;) {
        vy -= 25.0 / 30.0;
        if (vy <= 0) break;
        expect += vy / 30.0;
    }
    float apex = h.y - g;
    int steps = 1;
    // The 200-step cap ends the loop even if the hero never lands.
    while (!h.grounded && steps < 200) {
        hero_step(&h, &none, 0, 0, nullptr, DT);
        apex = fmaxf(apex, h.y - g);
        steps++;
    }
    EXPECT_NEAR(apex, (float)expect, 1e-3f);
    EXPECT_LT(apex, 1.28f);
    // Landing snaps exactly onto the ground height and zeroes the vertical speed.
    EXPECT_EQ(h.y, g);
    EXPECT_EQ(h.vy, 0.0f);
    // Up and down again in about 2 * 8 / 25 s.
    EXPECT_NEAR((float)steps * DT, 0.64f, 0.1f);
}

// A jump needs the ground and none of the flags locked, pull, nojump, halt or forced. Slow and
// soft still allow it. vy > 0 after one step marks a jump, since a hero that does not jump has vy
// of 0 or below.
TEST(HeroStep, JumpNeedsGroundAndNoBlockingFlag) {
    const struct {
        const char *what;
        uint32_t flags;
        bool grounded;
        bool jumps;
    } cases[] = {
        {"free", 0, true, true},
        {"slow and soft still jump", MOVE_SLOW | MOVE_SOFT, true, true},
        {"locked", MOVE_LOCKED, true, false},
        {"pulling", MOVE_PULL, true, false},
        {"no jump", MOVE_NOJUMP, true, false},
        {"halted", MOVE_HALT, true, false},
        {"forced", MOVE_FORCED, true, false},
        {"in the air", 0, false, false},
    };
    for (const auto &c : cases) {
        Hero h = hero_at(0, 0, 0);
        if (!c.grounded) {
            h.grounded = 0;
            // Two metres up keeps this hero airborne through the step.
            h.y += 2.0f;
        }
        Input in = input(0, 0, 0, INPUT_JUMP);
        hero_step(&h, &in, c.flags, 0, nullptr, DT);
        EXPECT_EQ(h.vy > 0.0f, c.jumps) << c.what;
    }
}

// Walking off a ledge: a grounded hero follows the ground down when it is
// less than 0.35 m below (after this step's fall); higher ledges start a fall.
TEST(HeroStep, StepDownKeepsGroundOrFalls) {
    // One step of falling drops 25 * DT * DT, about 0.028 m. So a grounded hero 0.37 m up ends
    // about 0.342 m up, under 0.35, and lands. At 0.5 m it falls. An airborne hero 0.02 m up lands
    // because the fall exceeds its height. A grounded hero 0.2 m below the ground is lifted onto
    // it.
    const struct {
        bool grounded;
        float above;  // feet above the ground before the step
        bool lands;
    } cases[] = {
        {true, 0.3f, true}, {true, 0.37f, true}, {true, 0.5f, false},
        {false, 0.3f, false}, {false, 0.02f, true}, {true, -0.2f, true},
    };
    for (const auto &c : cases) {
        Hero h = hero_at(0, 0, 0);
        float g = h.y;
        h.y += c.above;
        h.grounded = c.grounded ? 1 : 0;
        Input in = input(0, 0);
        hero_step(&h, &in, 0, 0, nullptr, DT);
        EXPECT_EQ(h.grounded, c.lands ? 1 : 0) << c.above;
        if (c.lands) {
            EXPECT_EQ(h.y, g) << c.above;
        } else {
            // A falling hero ends the step with vy = -25 * DT, so it drops by the new velocity
            // times DT.
            EXPECT_NEAR(h.y, g + c.above - 25.0f * DT * DT, 1e-5f) << c.above;
        }
    }
}

TEST(HeroStep, WallsStopAndSpeedFollowsProgress) {
    Solid wall;
    memset(&wall, 0, sizeof wall);
    // Marks the solid as a box collided through its oriented box. The owner is -1.
    wall.box = 1;
    wall.obb = obb_make(0, -4, 5, 1, 0);  // south face at z = -3
    wall.x = 0;
    wall.z = -4;
    wall.owner = -1;
    // The wall goes into an otherwise empty world as its only solid.
    auto w = plain_world(0);
    w->solids[0] = wall;
    w->n_solids = 1;
    CollideView v = view_of(w.get());
    const uint8_t keys[] = {0, INPUT_RUN};
    for (uint8_t k : keys) {
        Hero h = hero_at(0, 0, PI_F);
        Input in = input(1, 0, 0, k);
        for (int i = 0; i < 90; i++) {
            float pz = h.z;
            hero_step(&h, &in, 0, 0, &v, DT);
            // The hero never gets closer than 0.4 m to the wall's face at z = -3.
            EXPECT_GE(h.z, -3.0f + 0.4f - 1e-4f);
            // Against the wall, the speed may exceed the distance actually covered in this step by
            // at most 0.6 m/s. It cannot stay at the gait target while blocked.
            EXPECT_LE(h.speed, fabsf(h.z - pz) / DT + 0.6f + 1e-4f);
        }
        // After 3 s the hero rests at -3 + 0.4 = -2.6, whether walking or running.
        EXPECT_NEAR(h.z, -2.6f, 1e-4f);
        EXPECT_LE(h.speed, 0.6f + 1e-4f);
    }
}

// Start points lie just inside radius 160: (159.5, 0), (0, -158), and (-112, 112) at about 158.4.
TEST(HeroStep, WorldEdgeHoldsAt160) {
    const float starts[][2] = {{159.5f, 0}, {0, -158.0f}, {-112, 112}};
    for (const auto &s : starts) {
        // Face straight outwards; the camera sits behind.
        float heading = atan2f(s[0], s[1]);
        // The camera looks opposite... no: the camera aim is the heading minus pi, wrapped into
        // [0, 2 pi) and turned into 16-bit units. Example: (159.5, 0) gives heading pi/2 and a = 3
        // pi/2, which is aim 49152.
        float a = heading - PI_F;
        if (a < 0) a += 2 * PI_F;
        uint16_t aim = (uint16_t)lroundf(a * 65536.0f / (2 * PI_F));
        // Starting at 8 m/s while running, one second is more than enough to hit the edge.
        Hero h = hero_at(s[0], s[1], heading, 8.0f);
        Input in = input(1, 0, aim, INPUT_RUN);
        for (int i = 0; i < 30; i++) {
            hero_step(&h, &in, 0, 0, nullptr, DT);
            // No step may leave the hero beyond radius 160.
            EXPECT_LE(sqrtf(h.x * h.x + h.z * h.z), 160.0f + 1e-3f);
        }
        EXPECT_NEAR(sqrtf(h.x * h.x + h.z * h.z), 160.0f, 1e-3f);
        // Stopped by the edge: speed no more than 0.6 above progress.
        EXPECT_LE(h.speed, 0.6f + 1e-3f);
    }
}

// hero_step returns the gait rate k. MOVE_FORCED pins the speed to the pull argument. Expected k:
// 2.3 / sqrt(speed / 4.8) below 4.8, with 0.05 as the floor of that ratio (so speed 0 uses 0.05).
// 6.65 is halfway from 4.8 to 8.5 and gets the mean of 2.3 and 1.35. 9 m/s gives 1.35. Pulling
// gives 3.1.
TEST(HeroStep, GaitRateAndPhase) {
    const struct {
        uint32_t flags;
        float speed, k;
    } cases[] = {
        {MOVE_FORCED, 0.0f, 2.3f / sqrtf(0.05f)},
        {MOVE_FORCED, 2.4f, 2.3f / sqrtf(0.5f)},
        {MOVE_FORCED, 4.8f, 2.3f},
        {MOVE_FORCED, 6.65f, (1.35f + 2.3f) * 0.5f},
        {MOVE_FORCED, 9.0f, 1.35f},
        {MOVE_FORCED | MOVE_PULL, 1.0f, 3.1f},
    };
    for (const auto &c : cases) {
        Hero h = hero_at(0, 0, 0.4f);
        h.phase = 1.0f;
        Input in = input(0, 0);
        float k = hero_step(&h, &in, c.flags, c.speed, nullptr, DT);
        EXPECT_NEAR(k, c.k, 1e-4f) << c.speed;
        EXPECT_NEAR(h.speed, c.speed, 1e-5f);
        // The phase advances by DT * speed * k.
        EXPECT_NEAR(h.phase, 1.0f + DT * c.speed * c.k, 1e-4f) << c.speed;
    }
    Hero h = hero_at(0, 0, 0.4f);
    // A phase just under 6283.1855 crosses it in this step. The expected value subtracts that
    // amount once: 6283.1 + 0.405 - 6283.1855, about 0.32.
    h.phase = 6283.1f;
    Input in = input(0, 0);
    hero_step(&h, &in, MOVE_FORCED, 9.0f, nullptr, DT);
    EXPECT_NEAR(h.phase, 6283.1f + DT * 9.0f * 1.35f - 6283.1855f, 1e-3f);
}

// Records arriving over the network may hold anything; nothing may become
// NaN or leave the world.
TEST(HeroStep, BrokenInputStaysFinite) {
    std::unique_ptr<World> w(new World);
    // A world built from seed 11 supplies real ground for the collision view.
    world_build(w.get(), 11);
    CollideView v = view_of(w.get());
    const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
    for (float b : bad) {
        // Poisons, in turn, each of the seven floats that start at x in the hero record.
        for (int field = 0; field < 7; field++) {
            Hero h = hero_at(1, 1, 0.5f, 2.0f);
            float *f = &h.x + field;
            *f = b;
            Input in = input(1, 1, 1234, INPUT_RUN | INPUT_JUMP);
            // The same bad value also goes in as the pull. MOVE_SWAY brings the phase into the
            // heading as well.
            for (int i = 0; i < 5; i++) hero_step(&h, &in, MOVE_SWAY, b, &v, DT);
            const float *all = &h.x;
            // All seven floats must be finite after five steps, and the hero must stay within
            // radius 160.
            for (int q = 0; q < 7; q++) EXPECT_TRUE(std::isfinite(all[q])) << b << " field " << field << " -> " << q;
            EXPECT_LE(sqrtf(h.x * h.x + h.z * h.z), 160.0f + 1e-3f);
        }
    }
    // Stick values beyond +-1 act as +-1; a NaN step does not move.
    Hero a = hero_at(0, 0, PI_F), b = hero_at(0, 0, PI_F);
    // Sticks of 100 and -100 must give a hero byte-identical to one given 1 and -1. The memcmp is
    // valid because hero_at zeroes every byte first.
    Input big = input(100, -100), unit = input(1, -1);
    hero_step(&a, &big, 0, 0, &v, DT);
    hero_step(&b, &unit, 0, 0, &v, DT);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    Hero c = hero_at(3, 3, 0, 4.0f);
    // A NaN time step must leave the position exactly where it was.
    hero_step(&c, &unit, 0, 0, &v, NAN);
    EXPECT_EQ(c.x, 3.0f);
    EXPECT_EQ(c.z, 3.0f);
}

// A heading only ever grows by turning, so after long enough a real one is
// large; it must move as any other: no wrap, the turn added on top.
TEST(HeroStep, LargeHeadingIsKeptAndTurnedFrom) {
    // Near 2.5e6 adjacent floats are 0.25 apart, and near 3e7 they are 2 apart. A one-step turn of
    // at most 11 * DT, about 0.37 rad, cannot be stored exactly there.
    const float yaws[] = {2.5e6f, -3.0e7f};
    for (float yaw : yaws) {
        SCOPED_TRACE(yaw);
        Hero still = hero_at(0, 0, yaw);
        Input none = input(0, 0);
        hero_step(&still, &none, 0, 0, nullptr, DT);
        // Exact equality: an idle step does not wrap the heading into one turn.
        EXPECT_EQ(still.yaw, yaw);
        // With the stick held the heading turns from where it was, by at
        // most the turn limit of a standing start (11 rad/s) and rounding.
        Hero turn = hero_at(0, 0, yaw);
        Input side = input(1, 0);
        hero_step(&turn, &side, 0, 0, nullptr, DT);
        // The tolerance adds about one float spacing: 2.5e6 * 1.2e-7 = 0.3 and 3e7 * 1.2e-7 = 3.6.
        EXPECT_LE(fabsf(turn.yaw - yaw), 11.0f * DT + fabsf(yaw) * 1.2e-7f);
    }
}

// --- Bow shot ---------------------------------------------------------------

namespace {

// Height of the arc launched with v from `from` when it has covered the
// horizontal distance to `to`.
float arc_height_at(Vector3 from, Vector3 v, Vector3 to) {
    // q is the horizontal distance to the target. t is the time to cover it at the shot's
    // horizontal speed. The height follows from gravity of 9.8 m/s².
    float q = sqrtf((to.x - from.x) * (to.x - from.x) + (to.z - from.z) * (to.z - from.z));
    float vh = sqrtf(v.x * v.x + v.z * v.z);
    float t = q / vh;
    return from.y + v.y * t - 0.5f * 9.8f * t * t;
}

}  // namespace

// Without an rng and spread, bow_shot returns a launch velocity of the given speed. The arc must
// pass within 1 cm of the target's height, point straight at the target horizontally, and take the
// lower of the two arcs.
TEST(BowShot, ArcPassesThroughTheAimPoint) {
    const struct {
        Vector3 from, to;
        float v;
    } cases[] = {
        {{0, 1.5f, 0}, {0, 1.5f, 20}, 30},
        {{0, 1.5f, 0}, {15, 0.2f, -10}, 25},
        {{5, 10, 5}, {-20, 0, 30}, 40},
        {{0, 0, 0}, {3, 6, 1}, 21},      // steeply up
        {{0, 1, 0}, {60, 1, 0}, 81},     // full draw, far
        {{0, 2, 0}, {0.3f, -5, 0.2f}, 30},  // steeply down
    };
    for (const auto &c : cases) {
        Vector3 v = bow_shot(nullptr, c.from, c.to, c.v, 0);
        // The launch speed must match within 0.1%.
        EXPECT_NEAR(sqrtf(v.x * v.x + v.y * v.y + v.z * v.z), c.v, 1e-3f * c.v);
        EXPECT_NEAR(arc_height_at(c.from, v, c.to), c.to.y, 0.01f);
        // Heading straight for the target.
        float dx = c.to.x - c.from.x, dz = c.to.z - c.from.z;
        // A zero 2-D cross product means the horizontal velocity lies on the line to the target.
        EXPECT_NEAR(v.x * dz - v.z * dx, 0.0f, 1e-3f * c.v);
        // The positive dot product rules out firing away from the target along that line.
        EXPECT_GT(v.x * dx + v.z * dz, 0.0f);
        // The low arc: below the 45 degree elevation unless the target
        // itself lies above that.
        float elev = atan2f(v.y, sqrtf(v.x * v.x + v.z * v.z));
        float to_elev = atan2f(c.to.y - c.from.y, sqrtf(dx * dx + dz * dz));
        // 0.7854 rad is 45 degrees. A steeper shot is allowed only within 0.5 rad above the
        // target's own elevation. Example: the steeply-up case (3, 6, 1) has the target about 1.09
        // rad above horizontal.
        EXPECT_TRUE(elev < 0.7854f || elev <= to_elev + 0.5f);
    }
}

// A target at the origin, or only 1 or 2 cm to the side, is shot straight up or down at 20 m/s,
// following the sign of the height difference. At 20 m/s the farthest reach on flat ground is 400
// / 9.8, about 40.8 m. So 500 m is out of reach and gets 45 degrees, with components of about
// 14.14.
TEST(BowShot, DegenerateShots) {
    const struct {
        const char *what;
        Vector3 from, to;
        Vector3 want;
    } cases[] = {
        {"from = to fires straight up", {1, 2, 3}, {1, 2, 3}, {0, 20, 0}},
        {"target right above", {1, 2, 3}, {1.01f, 9, 3}, {0, 20, 0}},
        {"target right below", {1, 2, 3}, {1, -4, 3.02f}, {0, -20, 0}},
        {"beyond reach fires at 45 degrees", {0, 0, 0}, {0, 0, 500}, {0, 20 * 0.70710677f, 20 * 0.70710677f}},
    };
    for (const auto &c : cases) {
        Vector3 v = bow_shot(nullptr, c.from, c.to, 20, 0);
        EXPECT_NEAR(v.x, c.want.x, 1e-5f) << c.what;
        EXPECT_NEAR(v.y, c.want.y, 1e-5f) << c.what;
        EXPECT_NEAR(v.z, c.want.z, 1e-5f) << c.what;
    }
    // A NaN origin still gives a finite shot, straight up at full speed.
    Vector3 v = bow_shot(nullptr, Vector3{NAN, 0, 0}, Vector3{1, 1, 1}, 20, 0);
    EXPECT_EQ(v.y, 20.0f);
}

// A spread of zero or below draws exactly one number from the rng. A positive spread draws two.
// The rng is compared with a reference advanced by hand.
TEST(BowShot, DrawsOneNumberWithoutSpreadAndTwoWithIt) {
    const struct {
        float spread;
        int draws;
    } cases[] = {{0.0f, 1}, {-0.1f, 1}, {0.05f, 2}};
    Vector3 from = {0, 1.5f, 0}, to = {10, 1, 25};
    // The reference shot with no rng at all.
    Vector3 plain = bow_shot(nullptr, from, to, 40, 0);
    for (const auto &c : cases) {
        Rng r, ref;
        rng_seed(&r, 99);
        rng_seed(&ref, 99);
        Vector3 v = bow_shot(&r, from, to, 40, c.spread);
        for (int i = 0; i < c.draws; i++) rng_next(&ref);
        EXPECT_EQ(r, ref) << c.spread;
        // Without spread the shot is the plain one.
        if (c.spread <= 0) {
            // A bytewise match shows that the single draw made without spread does not change the
            // velocity.
            EXPECT_EQ(memcmp(&v, &plain, sizeof v), 0) << c.spread;
        }
    }
    Rng r;
    rng_seed(&r, 99);
    // With origin equal to target there is no aim, and the rng is not advanced even with spread.
    bow_shot(&r, from, from, 40, 0.05f);  // no aim at all: no draw
    Rng ref;
    rng_seed(&ref, 99);
    EXPECT_EQ(r, ref);
}

// Scattered shots pass within L tan(spread) of the target, and do scatter.
TEST(BowShot, ScatterStaysInsideTheCone) {
    Vector3 from = {0, 1.5f, 0}, to = {8, 2.5f, 30};
    // L is about 31.06 m, so the allowed miss is L * tan(0.03), about 0.93 m.
    float L = sqrtf(8 * 8 + 1 * 1 + 30 * 30);
    float spread = 0.03f, cone = L * tanf(spread);
    Rng r;
    rng_seed(&r, 2026);
    float worst = 0, spread_seen = 0;
    Vector3 first = {0, 0, 0};
    for (int shot = 0; shot < 40; shot++) {
        Vector3 v = bow_shot(&r, from, to, 60, spread);
        if (shot == 0) first = v;
        // Largest horizontal difference from the first shot's velocity. It proves the shots really
        // scatter.
        spread_seen = fmaxf(spread_seen, fabsf(v.x - first.x) + fabsf(v.z - first.z));
        // Closest approach of the flight to the target.
        float best = 1e9f;
        // Samples 2 s of flight at 0.1 ms steps. The 4.9 is half of 9.8. The closest approach is
        // kept.
        for (int i = 0; i < 20000; i++) {
            float t = (float)i * 0.0001f;
            float x = from.x + v.x * t, y = from.y + v.y * t - 4.9f * t * t, z = from.z + v.z * t;
            best = fminf(best, sqrtf((x - to.x) * (x - to.x) + (y - to.y) * (y - to.y) + (z - to.z) * (z - to.z)));
        }
        worst = fmaxf(worst, best);
    }
    // One centimetre of slack covers the sampling step.
    EXPECT_LE(worst, cone + 0.01f);
    EXPECT_GT(spread_seen, 0.01f);
}
