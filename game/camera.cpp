// Camera control and the input record. Turning keeps the yaw within one
// turn so the aim it gives never loses precision over a long session.
#include "game/camera.h"

#include <cmath>
#include <cstring>

#include "game/keys.h"

namespace {
const float TAU = 6.28318530718f;
}

GameCamera cam_default(void) {
    GameCamera c;
    c.yaw = 0.0f;
    c.pitch = 0.32f;
    c.dist = 6.0f;
    return c;
}

void cam_behind(GameCamera *c, float yaw) {
    if (!std::isfinite(yaw)) return;
    // Half a turn is subtracted because the camera looks along yaw + pi. fmodf keeps the sign of
    // its input, so a negative result is lifted into 0..TAU: yaw 0 gives -pi, then pi.
    float y = fmodf(yaw - TAU / 2, TAU);
    if (y < 0.0f) y += TAU;
    c->yaw = y;
}

void cam_turn(GameCamera *c, float dx, float dy, float sensitivity) {
    c->yaw -= dx * CAM_TURN * sensitivity;
    // Wrapping on every turn keeps the yaw small, so repeated small turns never lose precision.
    c->yaw = fmodf(c->yaw, TAU);
    if (c->yaw < 0.0f) c->yaw += TAU;
    c->pitch += dy * CAM_TURN * sensitivity;
    if (c->pitch < CAM_PITCH_MIN) c->pitch = CAM_PITCH_MIN;
    if (c->pitch > CAM_PITCH_MAX) c->pitch = CAM_PITCH_MAX;
}

void cam_zoom(GameCamera *c, float wheel) {
    // Each wheel step scales the distance by 0.88: one step up from 6 gives 5.28, and the result
    // is then clamped to the range.
    c->dist *= powf(0.88f, wheel);
    if (c->dist < CAM_DIST_MIN) c->dist = CAM_DIST_MIN;
    if (c->dist > CAM_DIST_MAX) c->dist = CAM_DIST_MAX;
}

uint16_t cam_aim(float yaw) {
    float turns = yaw / TAU;
    // The fraction of a turn, in [0,1): yaw -pi/2 gives -0.25, then 0.75, which is 49152 units. A
    // fraction near 1 rounds to 65536, and the mask wraps that to 0.
    turns -= floorf(turns);
    long units = lroundf(turns * 65536.0f);
    return (uint16_t)(units & 0xFFFF);
}

Input cam_input(uint32_t keys, const GameCamera *c, uint32_t seq) {
    Input in;
    memset(&in, 0, sizeof in);
    in.seq = seq;
    // Forward counts as +1 and back as -1; holding both keys gives 0.
    in.mx = (int8_t)(((keys & GK_W) ? 1 : 0) - ((keys & GK_S) ? 1 : 0));
    in.mz = (int8_t)(((keys & GK_D) ? 1 : 0) - ((keys & GK_A) ? 1 : 0));
    in.aim = cam_aim(c->yaw);
    if (keys & GK_SHIFT) in.keys |= INPUT_RUN;
    if (keys & GK_SPACE) in.keys |= INPUT_JUMP;
    if (keys & GK_LMB) in.keys |= INPUT_USE;
    if (keys & GK_RMB) in.keys |= INPUT_FOCUS;
    return in;
}
