// The orbiting third-person camera and the input record it frames: the
// mouse turns it, the wheel zooms it, and the stick axes of the input are
// relative to the way it looks.
#pragma once
#include <cstdint>

#include "rules/hero.h"

// Radians the camera turns per pixel of mouse motion at sensitivity 1.
#define CAM_TURN 0.0035f
#define CAM_PITCH_MIN -0.25f
#define CAM_PITCH_MAX 1.2f
#define CAM_DIST_MIN 2.5f
#define CAM_DIST_MAX 16.0f

struct GameCamera {
    float yaw;    // the camera looks along yaw + pi
    float pitch;  // positive looks down from above
    float dist;   // metres from the focus point
};

// Behind a player who faces +Z, a little above, at a walking distance.
GameCamera cam_default(void);
// Turns the camera to look the way a player of heading yaw faces, from
// behind.
void cam_behind(GameCamera *c, float yaw);
// Mouse motion in pixels times the sensitivity turns the camera: right
// turns the view right, down tilts it to look further down.
void cam_turn(GameCamera *c, float dx, float dy, float sensitivity);
// Wheel steps up bring the camera closer.
void cam_zoom(GameCamera *c, float wheel);
// The heading of the camera in input units (65536 to a turn).
uint16_t cam_aim(float yaw);
// The input record of one step from the held keys (GK_*) and the camera:
// W/S forward and back, D/A right and left of the view; Shift runs, Space
// jumps, the left button uses, the right button focuses.
Input cam_input(uint32_t keys, const GameCamera *c, uint32_t seq);
