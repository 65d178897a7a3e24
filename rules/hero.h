// Hero movement (one fixed simulation step from one input) and the bow
// shot's launch velocity. The server and the client's prediction run this
// very code, so every constant and ordering is part of the protocol.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "rules/rng.h"
#include "rules/world.h"

// Movable state of one player character. yaw 0 faces +Z; moving forward
// adds (sin yaw, cos yaw) * speed to (x, z).
struct Hero {
    float x, y, z;  // feet
    float vy;
    float yaw;
    float speed;  // horizontal, m/s
    float phase;  // gait accumulator, wraps at 6283.1855
    uint8_t grounded;
};

// One sampled input. The stick axes, relative to the camera whose heading
// is aim (65536 units per turn; the camera looks along aim + half a turn):
//   mx = +1 moves along the camera's view (forward), -1 backwards;
//   mz = +1 moves to the view's right, -1 to its left.
// So a host maps W/S to mx = +1/-1 and D/A to mz = +1/-1. Values beyond
// -1..+1 are taken as -1 or +1.
struct Input {
    uint32_t seq;
    int8_t mx, mz;
    uint16_t aim;
    uint8_t extra;  // carried along, not read by the movement
    uint8_t keys;   // INPUT_RUN | INPUT_JUMP | INPUT_USE | INPUT_FOCUS
};

enum {
    INPUT_RUN = 0x01,
    INPUT_JUMP = 0x02,
    INPUT_USE = 0x04,
    INPUT_FOCUS = 0x08,
};

// Movement modifiers, hero_step's flags.
enum {
    MOVE_LOCKED = 0x01,  // stick ignored, no jumping
    MOVE_HALT = 0x02,    // grounded: target 0, braking at 20 m/s^2
    MOVE_SOFT = 0x04,    // speed capped at 1.512 m/s
    MOVE_SLOW = 0x08,    // target speed x 0.68
    MOVE_PULL = 0x10,    // pulling gait scaled by pull, no running or jumping
    MOVE_NOJUMP = 0x20,
    MOVE_SWAY = 0x40,    // heading sways while moving
    MOVE_FORCED = 0x80,  // grounded: speed = pull
};

static_assert(sizeof(Hero) == 32 && offsetof(Hero, vy) == 12 && offsetof(Hero, phase) == 24 &&
                  offsetof(Hero, grounded) == 28,
              "Hero layout");
static_assert(sizeof(Input) == 12 && offsetof(Input, mx) == 4 && offsetof(Input, mz) == 5 &&
                  offsetof(Input, aim) == 6 && offsetof(Input, extra) == 8 &&
                  offsetof(Input, keys) == 9,
              "Input layout");

// Advances h by dt seconds (1/30 on client and server) and returns the gait
// rate, phase radians per metre. view may be null: no collision and no
// undergrowth slow-down. State that is not finite (from a bad snapshot) is
// reset to neutral values before the step, so it never spreads.
float hero_step(Hero *h, const Input *in, uint32_t flags, float pull, const CollideView *view,
                float dt);

// Launch velocity of an arrow from `from` aimed at `to` at speed v, on the
// low ballistic arc under 9.8 m/s^2. rng may be null: no scatter, no draw.
Vector3 bow_shot(Rng *rng, Vector3 from, Vector3 to, float v, float spread);
