// Effects: embers and smoke puffs from a fixed ring of particles, wood chips
// and leaves from a blow, smoke columns over fires and chimneys, torch
// flames, the swoosh behind a swung tool and the streak behind a flying
// arrow. Everything is a function of the scene time and hashed seeds where
// it can be, so a paused frame draws the same submissions again. None of it
// touches the game state.
#include <cmath>

#include "client/cworld.h"
#include "client/models.h"
#include "client/scene_internal.h"
#include "rules/rng.h"

// With TRAIL_SAMPLES at 28, the ribbon has 27 quads between consecutive samples, so the mesh holds
// 27 * 12 = 324 vertices. Unused vertices are collapsed rather than dropped.
enum {
    FX_PARTS = 4096,
    FX_STREAKS = 32,
    FX_STREAK_POINTS = 12,
    FX_EMIT_MAX = 4,  // particles one emitter adds in one pass
    TRAIL_QUADS = TRAIL_SAMPLES - 1,
    TRAIL_VERTS = TRAIL_QUADS * 4 * 3,  // two faces of two triangles each
};
// Effects leave the last items of the frame's budget to the figures drawn
// after them.
enum { FX_ITEM_LIMIT = RENDER_MAX_ITEMS - 1024 };

// The ember kind is zero, and draw_parts draws it in its default branch, so any unknown kind is
// drawn as an ember.
enum { PART_EMBER = 0, PART_PUFF = 1, PART_CHIP = 2, PART_LEAF = 3 };

// A particle stores only its birth state. draw_parts computes every position from its age, so
// nothing is stepped per frame and a repeated time gives the same picture.
struct Particle {
    Vector3 pos;    // at birth
    float born;     // scene time
    float life;     // seconds; 0 marks a free slot
    float variant;  // 0..1: colour or size
    float r1, r2;
    uint8_t kind;
    Vector3 vel;    // chips: launch velocity; leaves: drift x, fall speed, drift z
    float land;     // seconds after birth it comes to rest
    float spin;
};

// Holds a missile's recent tail points, kept oldest first and matched by id. fx_streak compares
// updated with the current time to reclaim slots that stopped being fed.
struct Streak {
    int16_t id;
    bool active;
    int n;  // samples, oldest first
    Vector3 pt[FX_STREAK_POINTS];
    float at[FX_STREAK_POINTS];
    float updated;
};

// Holds the single shared effect state. next is the ring cursor into parts. prev and now bound the
// window in which emit places particles. has_prev stays false until a second fx_begin after a
// reset.
struct SceneFx {
    Particle parts[FX_PARTS];
    int next;
    float prev, now;  // times of the previous and the current pass
    bool has_prev, begun;
    bool quiet;  // a second drawing of the frame (the preview) emits nothing
    Color smoke;
    Streak streaks[FX_STREAKS];
    uint32_t blows;
};
static SceneFx g_fx;

SceneTrail g_trail[NET_PLAYERS];

// One ribbon mesh per player slot, made on first use; its arrays are
// file-level so the mesh never owns heap memory.
struct TrailMesh {
    Mesh mesh;
    bool made;
    float pos[TRAIL_VERTS * 3];
    float nrm[TRAIL_VERTS * 3];
    unsigned char col[TRAIL_VERTS * 4];
};
static TrailMesh g_trail_mesh[NET_PLAYERS];

static const char *const FX_FC[3] = {"#ff6a1a", "#ffa22e", "#ffe07a"};
// Torch flame tongues: colour, width, height, x and z offsets.
static const float FL[6][5] = {
    {0, 0.07f, 0.4f, 0, 0},          {0, 0.05f, 0.27f, 0.045f, 0.02f}, {0, 0.05f, 0.24f, -0.04f, 0.03f},
    {1, 0.045f, 0.3f, 0.01f, -0.04f}, {1, 0.04f, 0.2f, -0.03f, -0.025f}, {2, 0.04f, 0.17f, 0.02f, 0.045f},
};

// The negated comparison sends NaN to 0 as well as negatives.
static float fx_clamp01(float v)
{
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Smoothstep on the clamped input: 0.25 gives 0.15625, 0.5 gives 0.5 and 1 gives 1.
static float fx_smooth(float v)
{
    v = fx_clamp01(v);
    return v * v * (3.0f - 2.0f * v);
}

// The signed keys are cast to unsigned, so negative seeds wrap instead of being rejected.
static float hash(int32_t a, int32_t b) { return noise_hash((uint32_t)a, (uint32_t)b); }

void fx_quiet(bool on) { g_fx.quiet = on; }

bool fx_room(void) { return render_item_count() < FX_ITEM_LIMIT; }

// Past the effect budget, the item is dropped without notice.
static void fx_item(const Mesh *m, M4 t, uint16_t flags, Color c)
{
    if (fx_room()) render_item(m, t, flags, c);
}

// prev takes the previous pass's time only from the second call on, so the first pass after
// fx_reset emits nothing.
void fx_begin(float now, float sun_h)
{
    if (g_fx.begun) {
        g_fx.prev = g_fx.now;
        g_fx.has_prev = true;
    }
    g_fx.now = now;
    g_fx.begun = true;
    // Light grey smoke by day, darker toward night.
    float c = 217.0f;
    // Below a sun height of 0.1 the grey darkens. At a sun height of -0.15, 4 * 0.25 = 1 gives the
    // full drop, from 217 to 52.
    if (sun_h < 0.1f) c = 217.0f - 165.0f * fx_smooth(4.0f * (0.1f - sun_h));
    // Blue sits 6 above red and green, capped at 255.
    float b = c + 6.0f > 255.0f ? 255.0f : c + 6.0f;
    g_fx.smoke = Color{(unsigned char)c, (unsigned char)c, (unsigned char)b, 191};
}

void fx_reset(void)
{
    for (int i = 0; i < FX_PARTS; i++) g_fx.parts[i].life = 0.0f;
    for (int i = 0; i < FX_STREAKS; i++) g_fx.streaks[i] = Streak{};
    g_fx.next = 0;
    g_fx.begun = g_fx.has_prev = false;
    g_fx.prev = g_fx.now = 0.0f;
}

// Takes the next ring slot even if that particle is still alive, so with 4096 live particles the
// oldest is overwritten. The slot comes back zeroed, with life 0, and the caller must set life for
// it to count.
static Particle *fx_new(void)
{
    Particle *p = &g_fx.parts[g_fx.next];
    g_fx.next = (g_fx.next + 1) % FX_PARTS;
    *p = Particle{};
    return p;
}

int fx_live(void)
{
    int n = 0;
    for (int i = 0; i < FX_PARTS; i++) n += g_fx.parts[i].life > 0.0f;
    return n;
}

void emit(int kind, Vector3 pos, float rate, float param, float seed, float now)
{
    // Nothing is emitted in quiet passes, on the first pass, when time stands still or runs back,
    // or at a non-positive rate.
    if (g_fx.quiet || !g_fx.has_prev || !(now > g_fx.prev) || !(rate > 0.0f)) return;
    // The golden-ratio offset shifts each emitter's tick grid by its seed, so torches with
    // different seeds do not emit in lockstep.
    float o = 0.618034f * seed;
    // Counts the rate ticks between the previous pass and this one. At rate 4.5 and seed 0, prev
    // 1.0 gives floor(4.5) = 4 and now 1.3 gives floor(5.85) = 5, so one particle.
    float c1 = floorf(now * rate + o), c0 = floorf(g_fx.prev * rate + o);
    if (!std::isfinite(c1) || !std::isfinite(c0)) return;
    // After a long gap, at most four particles are added rather than a burst.
    int n = (int)fminf(c1 - c0, (float)FX_EMIT_MAX);
    for (int i = 0; i < n; i++) {
        // Each tick's index keys its hashes, so a given tick always yields the same offsets
        // whichever pass emits it.
        int32_t key = (int32_t)c1 - i;
        float r1 = hash(key, (int32_t)floorf(7.3f * seed)) - 0.5f;
        float r2 = hash((int32_t)floorf(3.1f * seed), key) - 0.5f;
        Particle *p = fx_new();
        // Backdates the particle to the tick it belongs to, so several particles added together
        // appear already spread out.
        p->born = now - (float)i / rate;
        p->variant = param;
        p->r1 = r1;
        p->r2 = r2;
        p->pos = pos;
        if (kind == 1) {
            p->kind = PART_PUFF;
            p->life = 2.4f;
        } else {
            p->kind = PART_EMBER;
            p->life = 0.9f;
            // Embers are scattered in x and z by a tenth of their hashes.
            p->pos.x += 0.1f * r1;
            p->pos.z += 0.1f * r2;
        }
    }
}

static const char *const LEAF_COLOURS[3] = {"#3b7d3c", "#86b84c", "#2b5c4c"};

// Particles are drawn from birth state and age only. A particle's slot is freed once its age
// reaches its life.
void draw_parts(float now)
{
    for (int i = 0; i < FX_PARTS; i++) {
        Particle *p = &g_fx.parts[i];
        if (!(p->life > 0.0f)) continue;
        float a = now - p->born;
        // A particle with a future birth, such as a delayed leaf, is skipped but stays allocated.
        if (!(a >= 0.0f)) continue;
        float t = a / p->life;
        if (t >= 1.0f) {
            p->life = 0.0f;
            continue;
        }
        // k fades a particle over its last 0.6 s. An ember with life 0.9 at age 0.5 gets k = 0.4 /
        // 0.6 ≈ 0.67.
        float k = fminf((p->life - a) / 0.6f, 1.0f);
        // A full budget only skips drawing; aging and freeing above still run.
        if (!fx_room()) continue;
        switch (p->kind) {
        case PART_CHIP: {
            // A chip flies ballistically at 9.8 m/s² until its landing time, then lies still.
            float tau = fminf(a, p->land);
            Vector3 at = v3(p->pos.x + p->vel.x * tau, p->pos.y + p->vel.y * tau - 4.9f * tau * tau,
                            p->pos.z + p->vel.z * tau);
            // Once down it lies still and shrinks away within 1/8 s.
            float after = a - p->land;
            // For example, 0.05 s after landing the chip is drawn at 0.6 of its size.
            float shrink = after > 0.0f ? fmaxf(1.0f - 8.0f * after, 0.0f) : 1.0f;
            float size = ((0.5f + p->r1) * 0.6f + 0.7f) * k * shrink;
            // Once shrunk to zero the chip draws nothing but keeps its slot until its life ends.
            if (!(size > 0.0f)) break;
            float turn = p->spin * tau;
            M4 m = m4_compose(at, v3(turn, 0.7f * turn + 6.0f * p->r1, 6.0f * p->r2), v3(size, size, size));
            render_item(&M.chips[0], m, RF_SHADOW | RF_RECEIVE,
                        lin_color(hexlin(p->variant > 0.5f ? "#e3c48c" : "#6b5641"), 1.0f));
            break;
        }
        case PART_LEAF: {
            float tau = fminf(a, p->land);
            // The horizontal drift eases toward a third of vel, so a leaf never strays further
            // than vel / 3 plus its 0.12 sway. chop_impact looks up the ground at that offset.
            float drift = (1.0f - expf(-3.0f * tau)) / 3.0f;
            float ph = 6.0f * p->r1;
            Vector3 at = v3(p->pos.x + p->vel.x * drift + 0.12f * sinf(2.1f * tau + ph),
                            p->pos.y - p->vel.y * tau, p->pos.z + p->vel.z * drift + 0.12f * sinf(1.7f * tau + ph));
            Vector3 rot = v3(0.7f * sinf(3.3f * tau + ph), p->spin * tau + 6.0f * p->r2, 0.6f * sinf(2.6f * tau));
            float size = (0.4f * p->variant + 0.8f) * k;
            // Maps variant onto the three leaf colours; the clamp catches values outside 0..1.
            int c = (int)(p->variant * 2.99f);
            c = c < 0 ? 0 : (c > 2 ? 2 : c);
            render_item(&M.chips[1], m4_compose(at, rot, v3(size, size, size)), RF_SHADOW | RF_RECEIVE,
                        lin_color(hexlin(LEAF_COLOURS[c]), 1.0f));
            break;
        }
        case PART_PUFF: {
            Vector3 at = v3(p->pos.x + 0.3f * p->r1 * t, p->pos.y + 0.55f * a, p->pos.z + 0.3f * p->r2 * t);
            // The size is zero at birth and at the end, following sin(pi t). At t = 0.5 it is
            // (0.65 * 1 + 0.05) * variant = 0.7 * variant.
            float size = ((0.6f * t + 0.35f) * sinf(3.1415927f * t) + 0.05f) * p->variant;
            M4 m = m4_compose(at, v3(6.0f * p->r1, 6.0f * p->r2 + a, 0), v3(size, size, size));
            render_item(&M.fire_extra[4], m, RF_TRANSPARENT, g_fx.smoke);
            break;
        }
        default: {
            // The ember's wobble follows the scene time rather than its age. It rises 0.9 m/s and
            // shrinks linearly to nothing.
            Vector3 at = v3(p->pos.x + 0.04f * sinf(4.0f * now + 9.0f * p->r2), p->pos.y + 0.9f * a,
                            p->pos.z + 0.04f * cosf(4.0f * now + 9.0f * p->r1));
            float size = (1.0f - t) * 0.7f * p->variant;
            render_item(&M.fire_extra[3], m4_compose(at, v3(a * 5.0f, a * 3.0f, 0), v3(size, size, size)), RF_UNLIT,
                        lin_color(hexlin("#ffcf6a"), 1.0f));
            break;
        }
        }
    }
}

void scene_draw_parts(float now) { draw_parts(now); }

// Takes no state: seven puffs are spaced evenly along a 3.4 m loop and placed from time alone, so
// the column repeats exactly for equal times.
void smoke(Vector3 base, float phase, float scale, float time)
{
    for (int i = 0; i < 7; i++) {
        float fi = (float)i;
        // fmodf keeps the sign of its input, so a negative sum is folded back into 0..3.4.
        float h = fmodf(fi * 3.4f / 7.0f + phase + time, 3.4f);
        if (h < 0.0f) h += 3.4f;
        float l = h / 3.4f;
        float size = ((0.6f * l + 0.35f) * sinf(3.1415927f * l) + 0.05f) * scale;
        // The column bends: it drifts 2.6 l² in x and l² in z as it rises 0.7 m per unit of h.
        Vector3 at = v3(base.x + 2.6f * l * l + 0.2f * sinf(1.3f * time + fi), base.y + 0.7f * h, base.z + l * l);
        fx_item(&M.fire_extra[4], m4_compose(at, v3(fi, 2.0f * l, 0.5f * fi), v3(size, size, size)), RF_TRANSPARENT,
                g_fx.smoke);
    }
}

void draw_torch(M4 frame, float burn, Vector3 wind, float t, float seed, uint16_t flags, bool own, uint16_t flags2)
{
    burn = fx_clamp01(burn);
    float l = 1.0f - burn;
    render_item(&M.hand_items[9], frame, flags | flags2, Color{255, 255, 255, 255});
    // The head darkens as the torch burns out: at burn 0 it is drawn as (105, 88, 80).
    render_item(&M.hand_items[10], frame, flags | flags2,
                Color{(unsigned char)(255 - 150 * l), (unsigned char)(255 - 167 * l), (unsigned char)(255 - 175 * l),
                      255});
    // The flames stand upright in the world whatever the torch's tilt, and
    // scale with the torch.
    Vector3 at = m4_point(frame, v3(0, 0.5f, 0));
    // The flames take their scale from the length of the frame's up axis: 1.25 for planted
    // torches. A zero, NaN or huge length falls back to 1.
    float fs = v3_len(m4_dir(frame, v3(0, 1, 0)));
    if (!(fs > 0.0f) || fs > 100.0f) fs = 1.0f;
    // Flame size grows with burn and reaches full at burn 0.2, where 5 * 0.2 = 1; at burn 0 it is
    // 0.55.
    float g = (0.55f + 0.45f * fx_smooth(5.0f * burn)) * fs;
    // Wind past 5 m/s counts as 5 for the lean as for the height: the
    // wind comes from a player's speed, and a wild speed would lay the
    // flames flat.
    float wl = v3_len(wind);
    // Non-finite wind counts as calm.
    if (!std::isfinite(wl)) wind = v3(0, 0, 0), wl = 0.0f;
    if (wl > 5.0f) wind = v3_scale(wind, 5.0f / wl);
    float strength = fminf(wl, 5.0f);
    for (int i = 0; i < 6; i++) {
        const float *r = FL[i];
        float fi = (float)i, A = 1.9f * fi + seed;
        Vector3 lean = v3_norm(v3(0.16f * wind.x + 0.14f * sinf(5.3f * t + A), 1.0f,
                                  0.16f * wind.z + 0.14f * cosf(4.7f * t + A)));
        // Combines the tilt of the vertical toward the lean with a slow turn about the vertical,
        // offset per tongue.
        Quat q = quat_mul(quat_from_to(v3(0, 1, 0), lean), quat_axis_angle(v3(0, 1, 0), 0.9f * t + fi));
        // The height flickers on two sines, and full wind strength adds 30%.
        float h = r[2] * g * (0.72f + 0.28f * sinf(13.0f * t + A) + 0.12f * sinf(2.3f * fi + 27.0f * t)) *
                  (1.0f + 0.06f * strength);
        Vector3 pos = v3(at.x + r[3] * g, at.y - 0.04f * fs, at.z + r[4] * g);
        fx_item(&M.fire_extra[2], m4_compose_q(pos, q, v3(r[1] * g, h, r[1] * g)), RF_UNLIT,
                lin_color(hexlin(FX_FC[(int)r[0]]), 1.0f));
    }
    // Embers at 4.5 per second from the flame base, and puffs at 3.2 per second a little higher.
    // The +0.5 seed gives the puffs their own tick grid and hashes.
    emit(0, at, 4.5f, 1.0f, seed, t);
    emit(1, v3(at.x, at.y + 0.25f * fs, at.z), 3.2f, 0.45f, seed + 0.5f, t);
    (void)own;  // the own torch's light is collected with the figure
}

// Planted torches and chimney smoke of the frame.
void fx_world(const Snap *s, float t, int hl_kind, int hl_idx)
{
    const World *w = &W.world;
    for (int i = 0; i < w->n_buildings && i < WORLD_MAX_BUILDINGS; i++) {
        const Building *b = &w->buildings[i];
        // 1.7 * i offsets each chimney's puffs along their loop so neighbouring columns differ.
        if (b->chimney) smoke(v3(b->chimney_x, b->chimney_y, b->chimney_z), 1.7f * (float)i, 1.0f, t);
    }
    if (!s) return;
    for (int i = 0; i < s->n_torches && i < NET_TORCHES; i++) {
        const SnapTorch *tc = &s->torches[i];
        // A torch with a non-finite placement is skipped entirely.
        if (!std::isfinite(tc->x) || !std::isfinite(tc->z) || !std::isfinite(tc->yaw) || !std::isfinite(tc->tilt))
            continue;
        // side is horizontal and perpendicular to the yaw direction (sin yaw, 0, cos yaw), so the
        // tilt leans the torch along its facing.
        Vector3 side = v3(cosf(tc->yaw), 0, -sinf(tc->yaw));
        Quat q = quat_mul(quat_axis_angle(side, tc->tilt), quat_axis_angle(v3(0, 1, 0), tc->yaw));
        M4 frame = m4_compose_q(v3(tc->x, ground_y(tc->x, tc->z) + 0.25f, tc->z), q, v3(1.25f, 1.25f, 1.25f));
        // Only torch index hl_idx gets the emissive highlight, and only when hl_kind is 5.
        uint16_t hl = (hl_kind == 5 && hl_idx == i) ? RF_EMISSIVE : 0;
        // Seeding from the torch id rather than its index keeps each torch's flicker and emission
        // grid stable between snapshots.
        draw_torch(frame, tc->burn, v3(0, 0, 0), t, 10.0f + 2.3f * (float)tc->id, RF_SHADOW, false, hl);
    }
}

// ---------------------------------------------------------------- streaks

void fx_streak(const SnapMissile *m, float t)
{
    if (m->kind != 1 || m->rest) return;
    Streak *s = nullptr;
    for (int i = 0; i < FX_STREAKS && !s; i++)
        if (g_fx.streaks[i].active && g_fx.streaks[i].id == m->id) s = &g_fx.streaks[i];
    for (int i = 0; i < FX_STREAKS && !s; i++) {
        Streak *c = &g_fx.streaks[i];
        // Failing that, a slot is claimed if it is inactive, unfed for over 0.5 s, or stamped
        // later than t after a time rewind. With all 32 slots in use, the arrow draws no streak.
        if (!c->active || t - c->updated > 0.5f || t < c->updated) {
            *c = Streak{};
            c->active = true;
            c->id = m->id;
            s = c;
        }
    }
    if (!s) return;
    s->updated = t;
    float cp = cosf(m->pitch);
    // The tail point lies 0.351 back along the flight direction built from yaw and pitch.
    Vector3 tail = v3_sub(v3(m->x, m->y, m->z), v3_scale(v3(sinf(m->yaw) * cp, sinf(m->pitch), cosf(m->yaw) * cp), 0.351f));
    // A frame at the same time (paused) adds nothing, so it redraws the same.
    if (!(s->n > 0 && s->at[s->n - 1] == t)) {
        // A full history drops its oldest point to make room.
        if (s->n == FX_STREAK_POINTS) {
            for (int i = 1; i < FX_STREAK_POINTS; i++) {
                s->pt[i - 1] = s->pt[i];
                s->at[i - 1] = s->at[i];
            }
            s->n--;
        }
        s->pt[s->n] = tail;
        s->at[s->n] = t;
        s->n++;
    }
    // Segments are drawn from newest to oldest while the older end is at most 0.22 s old. At an
    // age of 0.11, k = 0.5 gives a width of 0.027 and an alpha of 50.
    for (int n = s->n - 1; n >= 1; n--) {
        float a = t - s->at[n - 1];
        if (a > 0.22f) break;
        float k = 1.0f - a / 0.22f;
        if (!fx_room()) break;
        seg(m4_identity(), s->pt[n - 1], s->pt[n], 0.03f * k + 0.012f,
            Color{255, 250, 236, (unsigned char)(200.0f * k * k)}, RF_UNLIT | RF_TRANSPARENT | RF_NOFOG);
    }
}

// ---------------------------------------------------------------- swing ribbon

void trail_draw(int slot, float t)
{
    if (slot < 0 || slot >= NET_PLAYERS) return;
    const SceneTrail *h = &g_trail[slot];
    // The sample count is clamped to the array size; fewer than two samples give no quad.
    int n = h->n < TRAIL_SAMPLES ? h->n : TRAIL_SAMPLES;
    if (n < 2) return;
    TrailMesh *tm = &g_trail_mesh[slot];
    if (!tm->made) {
        tm->mesh = Mesh{};
        tm->mesh.vertexCount = TRAIL_VERTS;
        tm->mesh.triangleCount = TRAIL_VERTS / 3;
        // Every normal points straight up; only the y components are set, since the zeroed arrays
        // supply the rest.
        for (int i = 0; i < TRAIL_VERTS; i++) {
            tm->nrm[3 * i + 1] = 1.0f;
        }
        tm->mesh.vertices = tm->pos;
        tm->mesh.normals = tm->nrm;
        tm->mesh.colors = tm->col;
        // Uploaded as a dynamic mesh, so UpdateMeshBuffer can rewrite its positions and colours
        // each call.
        UploadMesh(&tm->mesh, true);
        tm->made = true;
    }
    int v = 0;
    auto put = [&](Vector3 p, float alpha) {
        float a = fx_clamp01(alpha);
        tm->pos[3 * v] = p.x;
        tm->pos[3 * v + 1] = p.y;
        tm->pos[3 * v + 2] = p.z;
        tm->col[4 * v] = 235;
        tm->col[4 * v + 1] = 240;
        tm->col[4 * v + 2] = 248;
        // Alpha falls faster than the weight: a = 0.5 gives 0.5 * 0.7 * 255 ≈ 89.
        tm->col[4 * v + 3] = (unsigned char)(a * (0.6f * a + 0.4f) * 255.0f);
        v++;
    };
    for (int i = 0; i + 1 < n; i++) {
        // Each sample fades to nothing 0.24 s after it was taken and is scaled by its swing
        // intensity. An age of 0.12 with k = 1 gives 0.5.
        float w0 = fx_clamp01(1.0f - (t - h->t[i]) / 0.24f) * h->k[i];
        float w1 = fx_clamp01(1.0f - (t - h->t[i + 1]) / 0.24f) * h->k[i + 1];
        // Edge a carries the full weight and edge b 0.55 of it, so the ribbon thins toward the
        // inner edge.
        Vector3 a0 = h->a[i], b0 = h->b[i], a1 = h->a[i + 1], b1 = h->b[i + 1];
        // Front face and back face of the quad.
        put(a0, w0), put(b0, 0.55f * w0), put(a1, w1);
        put(a1, w1), put(b0, 0.55f * w0), put(b1, 0.55f * w1);
        // The same quad with reversed winding, visible from behind.
        put(a0, w0), put(a1, w1), put(b0, 0.55f * w0);
        put(a1, w1), put(b1, 0.55f * w1), put(b0, 0.55f * w0);
    }
    // The rest of the ribbon collapses to nothing.
    for (int i = v; i < TRAIL_VERTS; i++) {
        tm->pos[3 * i] = tm->pos[3 * i + 1] = tm->pos[3 * i + 2] = 0.0f;
        tm->col[4 * i + 3] = 0;
    }
    UpdateMeshBuffer(&tm->mesh, MESH_BUF_POSITIONS, tm->pos, (int)sizeof tm->pos, 0);
    UpdateMeshBuffer(&tm->mesh, MESH_BUF_COLORS, tm->col, (int)sizeof tm->col, 0);
    fx_item(&tm->mesh, m4_identity(), RF_TRANSPARENT | RF_NOFOG, Color{255, 255, 255, 225});
}

void chop_impact(const Person *fig, bool iron, const ChopTarget *targets, int n, float time)
{
    // Quiet passes and empty input add no chips.
    if (g_fx.quiet || !fig || !targets || n <= 0) return;
    // The blow counter wraps at 100000. Multiplying by 61 moves the hash keys of successive blows
    // well apart and stays within int32.
    g_fx.blows = (g_fx.blows + 1) % 100000u;
    int32_t seed = (int32_t)g_fx.blows * 61;
    // The struck target: the one the blade edge is deepest in, if it lies
    // within 8 cm of the bark.
    Vector3 P = m4_point(chop_tool_frame(fig, true), iron ? v3(0, 0.237f, 0.54f) : v3(0, 0.177f, 0.55f));
    const ChopTarget *hit = nullptr;
    // Starting at -0.08 means only a target with a depth above -0.08 can be struck; the deepest
    // wins, and ties keep the earlier target.
    float best = -0.08f;
    for (int k = 0; k < n; k++) {
        float d = wood_pen(&targets[k], P.x, P.y, P.z);
        if (d > best) best = d, hit = &targets[k];
    }
    if (!hit) return;
    // The bark's outward normal: down the depth's gradient.
    const float e = 0.03f;
    // Central differences at ±3 cm give the depth's gradient.
    Vector3 g = v3(wood_pen(hit, P.x + e, P.y, P.z) - wood_pen(hit, P.x - e, P.y, P.z),
                   wood_pen(hit, P.x, P.y + e, P.z) - wood_pen(hit, P.x, P.y - e, P.z),
                   wood_pen(hit, P.x, P.y, P.z + e) - wood_pen(hit, P.x, P.y, P.z - e));
    Vector3 nrm = v3_neg(g);
    float len = v3_len(nrm);
    // A gradient of length 1e-5 or less, or of 1 or more, falls back to straight up.
    nrm = len > 0.00001f && len < 1.0f ? v3_scale(nrm, 1.0f / len) : v3(0, 1, 0);
    bool log = hit->type == CHOP_LOG;
    for (int j = 0; j < 12; j++) {
        auto h = [&](int k) { return hash(seed + j, k); };
        Vector3 at = v3_add(P, v3_scale(nrm, 0.02f));
        float f = 0.9f + 1.2f * h(14);
        Vector3 v = v3(f * nrm.x + 1.8f * (h(11) - 0.5f), f * nrm.y + 0.7f + 1.3f * h(15) + 1.8f * (h(12) - 0.5f),
                       f * nrm.z + 1.8f * (h(13) - 0.5f));
        // This is the positive root of at.y + v.y t - 4.9 t² = ground + 0.006. With v.y = 2 and a
        // drop of 0.5, t = (2 + 3.715) / 9.8 ≈ 0.58 s.
        auto land_after = [&](float ground) {
            float drop = fmaxf(at.y - ground - 0.006f, 0.0f);
            return (v.y + sqrtf(v.y * v.y + 19.6f * drop)) / 9.8f;
        };
        float tau = land_after(ground_y(at.x, at.z));
        // A second pass uses the ground under the first guess's landing point, allowing for sloped
        // terrain.
        tau = land_after(ground_y(at.x + v.x * tau, at.z + v.z * tau));
        Particle *p = fx_new();
        p->kind = PART_CHIP;
        p->pos = at;
        p->vel = v;
        p->land = tau;
        p->born = time;
        // Chips lie on the ground for 20 s or more before their slots free up.
        p->life = 20.0f + 10.0f * h(3);
        p->variant = (!log && h(16) < 0.3f) ? 1.0f : 0.0f;
        p->r1 = h(1) - 0.5f;
        p->r2 = hash(2, seed + j) - 0.5f;
        // Half the chips spin the other way.
        p->spin = (8.0f + 10.0f * h(5)) * (h(7) < 0.5f ? -1.0f : 1.0f);
    }
    // Logs shed chips only, no leaves.
    if (log) return;
    int species = hit->species >= 0 && hit->species < TREE_SPECIES ? hit->species : 0;
    const BoleProfile *bp = &M.bole[species];
    // The crown height comes from the bole profile at its eighth point or its last, if shorter; an
    // empty profile uses 6.
    int top = bp->n > 8 ? 8 : bp->n;
    float T = top > 0 ? bp->y[top - 1] : 6.0f;
    // A felled tree sheds 28 leaves, a standing one 12.
    int leaves = hit->type == CHOP_FELLED ? 28 : 12;
    for (int k = 0; k < leaves; k++) {
        int32_t q = seed + 20 + k;
        float a = (0.55f + 0.5f * hash(q, 21)) * T;
        float cx = 0.0f, cz = 0.0f;
        bole_at_height(species, fminf(a, T), &cx, &cz, nullptr);
        Vector3 local = v3((cx + 3.2f * (hash(q, 22) - 0.5f)) * hit->scale, a * hit->scale,
                           (cz + 3.2f * (hash(q, 23) - 0.5f)) * hit->scale);
        // A felled trunk uses its full rotation, and a standing one its yaw only.
        Quat turn = hit->type == CHOP_FELLED ? hit->rot : quat_axis_angle(v3(0, 1, 0), hit->yaw);
        Vector3 at = v3_add(v3(hit->x, hit->y, hit->z), quat_rotate(turn, local));
        float gy = ground_y(at.x, at.z);
        // A leaf starting below 0.25 m above the ground is lifted by a hashed height.
        if (at.y < gy + 0.25f) at.y = gy + 0.25f + 1.1f * hash(q, 24);
        float fall = 0.7f * (0.5f * hash(q, 9) + 0.75f);
        float dx = 1.2f * (hash(q, 25) - 0.5f), dz = 1.2f * (hash(q, 26) - 0.5f);
        // The ground is sampled at a third of the drift, where the leaf's horizontal motion levels
        // off. The leaf falls at a steady speed, so its landing time is drop / fall.
        float ground = ground_y(at.x + dx / 3.0f, at.z + dz / 3.0f);
        float land = fmaxf(at.y - ground - 0.01f, 0.0f) / fall;
        Particle *p = fx_new();
        p->kind = PART_LEAF;
        p->pos = at;
        p->vel = v3(dx, fall, dz);
        p->land = land;
        // Births are spread over up to 0.25 s; draw_parts skips each leaf until then.
        p->born = time + 0.25f * hash(q, 27);
        // Life covers the fall plus 3 s or more lying on the ground.
        p->life = land + 3.0f + 2.0f * hash(q, 2);
        p->variant = hash(q, 4);
        p->r1 = hash(q, 6) - 0.5f;
        p->r2 = hash(8, q) - 0.5f;
        p->spin = 1.5f + 2.0f * hash(q, 0);
    }
}
