// The input record the camera and the held keys make, checked by what it
// does: stepped through the game rules' own movement, W walks the way the
// camera looks and D to its right, whatever the camera's heading; the mouse
// turns the view the way it moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/camera.h"
#include "game/keys.h"
#include "rules/hero.h"

namespace {

const float PI = 3.14159265f;

// Where a hero standing at the origin facing +Z gets to in two seconds.
void walk(uint32_t keys, const GameCamera &cam, float *dx, float *dz) {
    Hero h;
    memset(&h, 0, sizeof h);
    h.grounded = 1;
    for (int i = 0; i < 60; i++) {
        Input in = cam_input(keys, &cam, (uint32_t)i + 1);
        hero_step(&h, &in, 0, 0.0f, nullptr, 1.0f / 30.0f);
    }
    *dx = h.x;
    *dz = h.z;
}

TEST(Camera, KeysMoveRelativeToTheView) {
    struct Case {
        uint32_t keys;
        float side, ahead;  // wanted direction in the view's frame: right, forward
    } cases[] = {
        {GK_W, 0, 1}, {GK_S, 0, -1}, {GK_D, 1, 0}, {GK_A, -1, 0},
        {GK_W | GK_D, 0.7071f, 0.7071f}, {GK_S | GK_A, -0.7071f, -0.7071f},
    };
    for (float yaw : {0.0f, 0.9f, 2.5f, 4.4f}) {
        GameCamera cam = cam_default();
        cam.yaw = yaw;
        // The camera looks along yaw + pi; its right is that heading's right
        // (a character facing +Z has its left at +X).
        float fx = sinf(yaw + PI), fz = cosf(yaw + PI);
        float rx = -fz, rz = fx;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "yaw " << yaw << " keys " << c.keys);
            float dx, dz;
            walk(c.keys, cam, &dx, &dz);
            float len = sqrtf(dx * dx + dz * dz);
            ASSERT_GT(len, 2.0f);
            float wx = c.side * rx + c.ahead * fx, wz = c.side * rz + c.ahead * fz;
            EXPECT_GT((dx * wx + dz * wz) / len, 0.97f) << "moved " << dx << ", " << dz;
        }
    }
}

TEST(Camera, ButtonsAndModifiers) {
    GameCamera cam = cam_default();
    struct Case {
        uint32_t keys;
        uint8_t bits;
        int8_t mx, mz;
    } cases[] = {
        {0, 0, 0, 0},
        {GK_SHIFT, INPUT_RUN, 0, 0},
        {GK_SPACE, INPUT_JUMP, 0, 0},
        {GK_LMB, INPUT_USE, 0, 0},
        {GK_RMB, INPUT_FOCUS, 0, 0},
        {GK_W | GK_S | GK_A | GK_D, 0, 0, 0},  // opposite keys cancel
        {GK_W | GK_SHIFT | GK_LMB | GK_RMB | GK_SPACE, INPUT_RUN | INPUT_USE | INPUT_FOCUS | INPUT_JUMP, 1, 0},
        {GK_E | GK_Q | GK_H | GK_ESC, 0, 0, 0},  // no movement bits of their own
    };
    for (const Case &c : cases) {
        Input in = cam_input(c.keys, &cam, 7);
        EXPECT_EQ(in.seq, 7u);
        EXPECT_EQ(in.keys, c.bits) << c.keys;
        EXPECT_EQ(in.mx, c.mx) << c.keys;
        EXPECT_EQ(in.mz, c.mz) << c.keys;
    }
}

TEST(Camera, AimIsTheHeadingInSixtyFourThousandthsOfATurn) {
    EXPECT_EQ(cam_aim(0.0f), 0);
    EXPECT_EQ(cam_aim(PI / 2), 16384);
    EXPECT_EQ(cam_aim(PI), 32768);
    EXPECT_EQ(cam_aim(-PI / 2), 49152);
    EXPECT_EQ(cam_aim(2 * PI - 1e-6f), 0);  // rounds to a whole turn
    EXPECT_EQ(cam_aim(5 * PI), 32768);
}

TEST(Camera, MouseTurnsTheViewTheWayItMovesAndWheelZooms) {
    GameCamera cam = cam_default();
    float f0x = sinf(cam.yaw + PI), f0z = cosf(cam.yaw + PI);
    cam_turn(&cam, 40.0f, 0.0f, 1.0f);
    float f1x = sinf(cam.yaw + PI), f1z = cosf(cam.yaw + PI);
    // Turned right: the new view direction lies on the old one's right.
    float rx = -f0z, rz = f0x;
    EXPECT_GT(f1x * rx + f1z * rz, 0.1f);
    EXPECT_NEAR(cam.yaw, 2 * PI - 40 * CAM_TURN, 1e-5f);
    // Twice the sensitivity turns twice as far; down looks further down.
    GameCamera a = cam_default(), b = cam_default();
    cam_turn(&a, -10.0f, 20.0f, 1.0f);
    cam_turn(&b, -10.0f, 20.0f, 2.0f);
    EXPECT_NEAR(b.yaw, 2 * a.yaw, 1e-5f);
    EXPECT_GT(a.pitch, cam_default().pitch);
    // Pitch stays within its limits.
    cam_turn(&a, 0.0f, 100000.0f, 4.0f);
    EXPECT_EQ(a.pitch, CAM_PITCH_MAX);
    cam_turn(&a, 0.0f, -100000.0f, 4.0f);
    EXPECT_EQ(a.pitch, CAM_PITCH_MIN);

    GameCamera z = cam_default();
    cam_zoom(&z, 1.0f);
    EXPECT_LT(z.dist, cam_default().dist);
    cam_zoom(&z, -100.0f);
    EXPECT_EQ(z.dist, CAM_DIST_MAX);
    cam_zoom(&z, 100.0f);
    EXPECT_EQ(z.dist, CAM_DIST_MIN);
}

}  // namespace
