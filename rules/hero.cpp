// Hero movement and the bow shot.
#include "rules/hero.h"

#include <cmath>

#include "rules/dmath.h"

namespace {

const float PI_F = 3.14159265358979f;
const float TAU_F = 6.28318530718f;
const float PHASE_WRAP = 6283.1855f;
// Positions are clamped this far out before a step: the world spans
// +-260 m, so a hero beyond it came from a broken record.
const float POS_LIMIT = 10000.0f;

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A record arriving from the network may carry NaN or infinities; they
// would poison every later step and the prediction built on them.
inline float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

void hero_sanitize(Hero *h) {
    h->x = clampf(finite_or(h->x, 0.0f), -POS_LIMIT, POS_LIMIT);
    h->z = clampf(finite_or(h->z, 0.0f), -POS_LIMIT, POS_LIMIT);
    if (!std::isfinite(h->y)) h->y = ground_y(h->x, h->z);
    h->y = clampf(h->y, -POS_LIMIT, POS_LIMIT);
    h->vy = clampf(finite_or(h->vy, 0.0f), -POS_LIMIT, POS_LIMIT);
    // A large heading is still a heading (turning keeps adding to it): only
    // a value that is not a number is reset.
    h->yaw = finite_or(h->yaw, 0.0f);
    h->speed = clampf(finite_or(h->speed, 0.0f), -100.0f, 100.0f);
    h->phase = finite_or(h->phase, 0.0f);
    if (!(fabsf(h->phase) <= PHASE_WRAP)) h->phase = fmodf(h->phase, PHASE_WRAP);
    h->grounded = h->grounded ? 1 : 0;
}

inline float stick(int8_t v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

}  // namespace

float hero_step(Hero *h, const Input *in, uint32_t flags, float pull, const CollideView *view,
                float dt) {
    hero_sanitize(h);
    pull = finite_or(pull, 0.0f);
    dt = finite_or(dt, 0.0f);
    const bool pulling = (flags & MOVE_PULL) != 0;

    // Wanted direction from the stick, relative to the camera heading.
    float mx = stick(in->mx), mz = stick(in->mz);
    float a = (float)in->aim * 9.58738e-5f;
    float sa, ca;
    dm_sincosf(a, &sa, &ca);
    float F = ca * mz - sa * mx;
    float G = -ca * mx - sa * mz;
    bool has_stick = F != 0.0f || G != 0.0f;

    // Halting and forced speed apply on the ground only; running is not
    // possible while slowed or pulling.
    bool halt = (flags & MOVE_HALT) && h->grounded;
    bool forced = (flags & MOVE_FORCED) && h->grounded;
    bool run = (in->keys & INPUT_RUN) && !(flags & (MOVE_SLOW | MOVE_PULL));

    // Target speed, turning towards the wanted direction.
    float T = 0.0f;
    if (has_stick && !halt && !forced && !(flags & MOVE_LOCKED)) {
        float d = fmodf(dm_atan2f(F, G) - h->yaw + PI_F, TAU_F);
        if (d < 0.0f) d += TAU_F;
        d -= PI_F;
        float limit = h->speed < 1.5f ? 11.0f - 6.8f * h->speed / 1.5f
                                      : 4.2f - 1.6f * clampf((h->speed - 4.8f) / 3.7f, 0.0f, 1.0f);
        h->yaw += clampf(d, -limit * dt, limit * dt);
        float M = dm_cosf(d) * 0.65f + 0.35f;
        bool behind = M < 0.25f;
        if (!pulling) {
            if (run)
                T = behind ? 2.125f : M * 8.5f;
            else
                T = behind ? 1.2f : M * 4.8f;
        } else {
            T = (behind ? 0.25f : M) * pull;
            if (T > 0.0f) T = T * (fmaxf(dm_sinf(2.0f * h->phase), 0.0f) * 0.45f + 0.7f);
        }
        if (flags & MOVE_SLOW) T = T * 0.68f;
        if (T > 0.0f && view && view->world) T = T * (1.0f - 0.45f * world_thicket(view->world, h->x, h->z));
    }
    // Careful walking caps the target.
    if (flags & MOVE_SOFT) T = fminf(T, 1.512f);
    // The heading sways while moving.
    if ((flags & MOVE_SWAY) && h->speed > 0.5f) h->yaw += dm_sinf(0.31f * h->phase) * 0.5f * dt;
    // Accelerate or brake towards the target.
    if (T > h->speed)
        h->speed = fminf(h->speed + 9.0f * dt, T);
    else
        h->speed = fmaxf(h->speed - (halt ? 20.0f : 12.0f) * dt, T);
    if (forced) h->speed = pull;

    // Move and push out of obstacles.
    float prev[2] = {h->x, h->z};
    float sy, cy;
    dm_sincosf(h->yaw, &sy, &cy);
    h->x += sy * h->speed * dt;
    h->z += cy * h->speed * dt;
    if (view) world_resolve_from(view, prev, &h->x, &h->z, 0.4f);

    // World edge.
    float r = sqrtf(h->x * h->x + h->z * h->z);
    if (r > 160.0f) {
        float k = 160.0f / r;
        h->x *= k;
        h->z *= k;
    }

    // Blocked characters lose their speed.
    if (dt > 0.0f) {
        float mdx = h->x - prev[0], mdz = h->z - prev[1];
        float moved = sqrtf(mdx * mdx + mdz * mdz);
        h->speed = fminf(moved / dt + (pulling ? 0.15f : 0.6f), h->speed);
    }

    // Jump, gravity, landing.
    float g = ground_y(h->x, h->z);
    if ((in->keys & INPUT_JUMP) && h->grounded && !halt && !forced &&
        !(flags & (MOVE_LOCKED | MOVE_PULL | MOVE_NOJUMP))) {
        h->grounded = 0;
        h->vy = 8.0f;
    }
    h->vy -= 25.0f * dt;
    h->y += h->vy * dt;
    if (g >= h->y || (h->grounded && h->vy <= 0.0f && h->y - g < 0.35f)) {
        h->y = g;
        h->vy = 0.0f;
        h->grounded = 1;
    } else {
        h->grounded = 0;
    }

    // Gait.
    float k;
    if (pulling) {
        k = 3.1f;
    } else {
        float q = clampf((h->speed - 4.8f) / 3.7f, 0.0f, 1.0f);
        float rr = 2.3f / sqrtf(fmaxf(fminf(h->speed / 4.8f, 1.0f), 0.05f));
        k = (1.35f - rr) * q + rr;
    }
    h->phase += dt * h->speed * k;
    if (h->phase > PHASE_WRAP) h->phase -= PHASE_WRAP;
    return k;
}

Vector3 bow_shot(Rng *rng, Vector3 from, Vector3 to, float v, float spread) {
    Vector3 up = {0.0f, v, 0.0f};
    float Dx = to.x - from.x, Dy = to.y - from.y, Dz = to.z - from.z;
    float L = sqrtf(Dx * Dx + Dy * Dy + Dz * Dz);
    if (!(L >= 0.05f)) return up;  // also catches NaN
    float nx = Dx / L, ny = Dy / L, nz = Dz / L;

    // Side axis u = n x (0,1,0), or n x (1,0,0) when aiming nearly straight up.
    float ux, uy, uz;
    if (fabsf(ny) > 0.99f) {
        ux = 0.0f;
        uy = nz;
        uz = -ny;
    } else {
        ux = -nz;
        uy = 0.0f;
        uz = nx;
    }
    float ul = sqrtf(ux * ux + uy * uy + uz * uz);
    float wx = 0.0f, wy = 0.0f, wz = 0.0f;
    if (ul > 1e-12f) {
        ux /= ul;
        uy /= ul;
        uz /= ul;
        wx = uy * nz - uz * ny;
        wy = uz * nx - ux * nz;
        wz = ux * ny - uy * nx;
    } else {
        ux = uy = uz = 0.0f;
    }

    Vector3 aim = to;
    if (rng) {
        float rho = 0.0f;
        if (spread > 0.0f) rho = L * dm_tanf(spread) * sqrtf(rng_float(rng));
        float phi = rng_float(rng) * TAU_F;
        float cp = dm_cosf(phi), sp = dm_sinf(phi);
        aim.x = to.x + ux * rho * cp + wx * rho * sp;
        aim.y = to.y + uy * rho * cp + wy * rho * sp;
        aim.z = to.z + uz * rho * cp + wz * rho * sp;
    }

    float dx = aim.x - from.x, dz = aim.z - from.z;
    float Q = sqrtf(dx * dx + dz * dz);
    float H = aim.y - from.y;
    if (!(Q >= 0.05f)) {
        Vector3 r = {0.0f, H >= 0.0f ? v : -v, 0.0f};
        return r;
    }
    float v2 = v * v;
    float disc = v2 * v2 - 9.8f * (2.0f * H * v2 + 9.8f * Q * Q);
    float ct, st;
    if (disc >= 0.0f) {
        float th = dm_atanf((v2 - sqrtf(disc)) / (9.8f * Q));
        ct = dm_cosf(th);
        st = dm_sinf(th);
    } else {
        ct = 0.70710677f;
        st = 0.70710677f;
    }
    Vector3 r = {dx / Q * v * ct, v * st, dz / Q * v * ct};
    return r;
}
