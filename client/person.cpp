// The rig: skeleton layout, rest pose, the procedural gait and the world
// matrices. Every trigonometric value goes through dmath so a pose is the
// same on every machine.
#include "client/person.h"

#include <cmath>
#include <cstring>

#include "rules/dmath.h"

static const float PI_F = 3.14159265f;

static float clamp01_nan0(float v) {
    // For example 1.7 gives 1 and -0.3 gives 0.
    if (!(v > 0.0f)) return 0.0f;  // NaN too
    return v > 1.0f ? 1.0f : v;
}

float person_scale_of(float height) {
    if (!(height > 0.0f)) return 1.0f;  // 0, negative and NaN: the normal size
    if (height < 0.5f) return 0.5f;
    if (height > 2.0f) return 2.0f;
    return height;
}

// Sets the rest and current transforms together and resets quat, so the segment starts with no
// pose.
static void set_seg(Person *p, int i, int parent, Vector3 pos, Vector3 rot) {
    Segment *s = &p->seg[i];
    s->parent = parent;
    s->rest_pos = s->pos = pos;
    s->rest_rot = s->rot = rot;
    s->quat = quat_identity();
}

void person_build(Person *p, const Look *look) {
    // Wipes mesh handles without unloading them, so a rebuilt Person needs person_free first.
    memset(p, 0, sizeof *p);
    p->look = *look;
    p->built = true;
    p->scale = person_scale_of(look->height);
    // sh is the shoulder offset from the chest axis, narrower for female looks.
    float sh = look->female ? 0.168f : 0.205f;
    // Every parent is set before its children with a lower index, which lets person_world run in
    // index order.
    set_seg(p, SEG_ROOT, -1, v3(0, 0, 0), v3(0, 0, 0));
    set_seg(p, SEG_BODY, SEG_ROOT, v3(0, 0, 0), v3(0, 0, 0));
    set_seg(p, SEG_PELVIS, SEG_BODY, v3(0, 0.93f, 0), v3(0, 0, 0));
    set_seg(p, SEG_THIGH_L, SEG_PELVIS, v3(0.088f, -0.05f, 0), v3(0, 0, 0));
    set_seg(p, SEG_SHIN_L, SEG_THIGH_L, v3(0, -0.44f, 0), v3(0, 0, 0));
    set_seg(p, SEG_THIGH_R, SEG_PELVIS, v3(-0.088f, -0.05f, 0), v3(0, 0, 0));
    set_seg(p, SEG_SHIN_R, SEG_THIGH_R, v3(0, -0.44f, 0), v3(0, 0, 0));
    set_seg(p, SEG_CHEST, SEG_PELVIS, v3(0, 0.05f, 0), v3(0, 0, 0));
    set_seg(p, SEG_NECK, SEG_CHEST, v3(0, 0.54f, 0), v3(0, 0, 0));
    set_seg(p, SEG_HEAD, SEG_NECK, v3(0, 0.08f, 0), v3(0, 0, 0));
    set_seg(p, SEG_ARM_L, SEG_CHEST, v3(sh, 0.455f, 0), v3(0, 0, 0.09f));
    set_seg(p, SEG_FOREARM_L, SEG_ARM_L, v3(0, -0.29f, 0), v3(0, 0, 0));
    set_seg(p, SEG_ARM_R, SEG_CHEST, v3(-sh, 0.455f, 0), v3(0, 0, -0.09f));
    set_seg(p, SEG_FOREARM_R, SEG_ARM_R, v3(0, -0.29f, 0), v3(0, 0, 0));
    set_seg(p, SEG_BACK, SEG_CHEST, v3(0, 0.5f, -0.1f), v3(0, 0, 0));
    p->bow_rot = quat_from_euler_xyz(0.3f, 0, 0);
    p->bow_string = -0.2f;
    p->bow_flex = 0.0f;
    // The built-in tool rests pitched further up than a held item.
    p->tool_pitch_rest = look->tool == 1 ? 1.25f : 0.9f;
    p->tool_roll_rest = 0.0f;
    person_rest(p);
    person_build_meshes(p);
    Vector3 origin = v3(0, 0, 0);
    // World matrices are ready at the origin right after building, before any posing.
    person_world(p, &origin, 0.0f);
}

void person_free(Person *p) {
    // The built flag makes a second call do nothing.
    if (!p->built) return;
    for (int i = 0; i < SEG_COUNT; i++) {
        Segment *s = &p->seg[i];
        if (s->has_mesh) UnloadMesh(&s->mesh);
        s->has_mesh = false;
    }
    if (p->has_tool) UnloadMesh(&p->tool_mesh);
    p->has_tool = false;
    p->built = false;
}

void person_rest(Person *p) {
    // Overwrites the pose channels only; grip, twist and the bow values carry over.
    for (int i = 0; i < SEG_COUNT; i++) {
        Segment *s = &p->seg[i];
        s->pos = s->rest_pos;
        s->rot = s->rest_rot;
        s->use_quat = false;
    }
    p->tool_pitch = p->tool_pitch_rest;
    p->tool_roll = p->tool_roll_rest;
    p->spear_pitch = -1.4f;
    p->foot[0] = p->foot[1] = 0.0f;
}

static float maxf(float a, float b) { return a > b ? a : b; }

// One leg's thigh, knee and foot channels at cycle angle phi.
static void leg_channels(float phi, float r, float A, float *thigh, float *knee, float *foot) {
    float sp, cp;
    dm_sincosf(phi, &sp, &cp);
    float walk_t = 0.04f - 0.52f * sp;
    float run_t = -0.8f * sp - 0.24f;
    float k0 = maxf(dm_cosf(phi + 0.4f), 0.0f);
    // The knee flexes only during part of the cycle, with a small constant bend and a second bump
    // from sin(2phi).
    float walk_k = k0 * sqrtf(k0) + 0.06f + 0.22f * maxf(-dm_sinf(2.0f * phi), 0.0f);
    float mc = maxf(-cp, 0.0f);
    float run_k = 2.25f * sqrtf(maxf(dm_cosf(phi + 0.5f), 0.0f)) + 0.3f + 0.38f * mc * mc;
    float ms = maxf(sp, 0.0f);
    float f1 = maxf(dm_cosf(phi - 4.712389f - 0.35f), 0.0f);
    float walk_f = -0.32f * ms * ms * ms + 0.5f * (f1 * f1) * (f1 * f1) - 0.1f * maxf(cp, 0.0f);
    float f2 = maxf(dm_cosf(phi - 4.712389f - 0.4f), 0.0f);
    float run_f = -0.22f * ms * ms + 0.85f * f2 * f2 * f2 + 0.15f * maxf(cp, 0.0f);
    *thigh = (walk_t + (run_t - walk_t) * r) * A;
    *knee = (walk_k + (run_k - walk_k) * r) * A;
    *foot = (walk_f + (run_f - walk_f) * r) * A;
}

void anim_person(Person *p, const Gait *g) {
    // Starting from rest is what keeps repeated calls from piling up. u is the standing amount,
    // which drives the idle motions.
    person_rest(p);
    p->grip[0] = p->grip[1] = 0.0f;
    Segment *S = p->seg;
    float v = clamp01_nan0(g->speed), r = clamp01_nan0(g->run), u = 1.0f - v;
    float lean = g->lean, twist = g->twist, time = g->time, k = g->seed;
    bool stance = p->stance > 0.0f;

    float sh, ch;
    dm_sincosf(g->heading, &sh, &ch);
    // Moving backward (cos of heading below 0) runs the cycle in reverse. A scales the forward
    // swing by |cos heading|, so a pure sideways step (heading pi/2) gives A = 0 and leaves the
    // legs to the side-step block.
    float th = ch < 0.0f ? -g->phase : g->phase;
    // Stance characters swing harder at low speed: v = 0.25 gives 0.5.
    float a = stance ? sqrtf(v) : v;
    float A = fabsf(ch) * a;
    float s, c;
    dm_sincosf(th, &s, &c);

    // Legs: the right leg runs half a cycle behind the left.
    leg_channels(th, r, A, &S[SEG_THIGH_L].rot.x, &S[SEG_SHIN_L].rot.x, &p->foot[0]);
    // Adding pi puts the right leg half a cycle behind the left.
    leg_channels(th + PI_F, r, A, &S[SEG_THIGH_R].rot.x, &S[SEG_SHIN_R].rot.x, &p->foot[1]);

    // Arms swing against the legs.
    float r1 = dm_sinf(th - 0.25f), r2 = dm_sinf(th - 0.55f);
    float a0 = 0.02f + 0.5f * r1, b0 = 0.02f - 0.5f * r1;
    S[SEG_ARM_L].rot.x = (a0 + (0.78f * r1 - 0.1f - a0) * r) * A;
    S[SEG_ARM_R].rot.x = (b0 + (-0.78f * r1 - 0.1f - b0) * r) * A;
    float e0 = -0.42f - 0.5f * maxf(-r2, 0.0f), f0 = -0.42f - 0.5f * maxf(r2, 0.0f);
    // The -0.24u term bends the forearms while standing and fades out with speed.
    S[SEG_FOREARM_L].rot.x = (e0 + (0.32f * r2 - 1.3f - e0) * r) * A - 0.24f * u;
    S[SEG_FOREARM_R].rot.x = (f0 + (-1.3f - 0.32f * r2 - f0) * r) * A - 0.24f * u;

    // Body sway and bob, pelvis counter-swing, chest, neck and head.
    float s2 = s * s;
    S[SEG_BODY].pos.x = -c * (0.022f - 0.01f * r) * A;
    float y0 = 0.012f - 0.06f * s2;
    S[SEG_BODY].pos.y = v * (y0 + (0.095f * s2 - 0.065f - y0) * r);
    S[SEG_BODY].rot.z = -lean;
    float pelvis_twist = -s * (0.13f + 0.03f * r) * A;
    float chest_twist = s * (0.22f + 0.14f * r) * A;
    S[SEG_PELVIS].rot.y = pelvis_twist + twist;
    float roll = -c * (0.06f - 0.01f * r) * A;
    S[SEG_CHEST].rot.y = chest_twist - twist;
    S[SEG_CHEST].rot.z = c * (0.085f - 0.015f * r) * A + 0.3f * lean;
    float l0 = stance ? 0.16f + 0.01f * s2 : 0.07f + 0.01f * s2;
    float c2 = dm_cosf(2.0f * th);
    float b = 0.015f * dm_sinf(1.7f * time + k) * u;
    S[SEG_CHEST].rot.x = (l0 + (0.32f + 0.04f * c2 - l0) * r) * A + b - p->stance * u;
    // Stance raises the head with stride; otherwise running tips the neck against half the chest
    // pitch.
    float n = stance ? (0.12f + 0.12f * r) * A : -r * v * (0.5f * S[SEG_CHEST].rot.x + 0.05f);
    S[SEG_NECK].rot.x = -0.5f * b + 2.6f * p->stance * u + n + 0.025f * v * c2;
    S[SEG_NECK].rot.z = -0.6f * (S[SEG_CHEST].rot.z + roll) + 0.4f * lean;
    // An idle glance happens only while standing, and only while the slower sine is positive. The
    // head also undoes 75% of the body twist.
    S[SEG_HEAD].rot.y = u * 0.45f * dm_sinf(0.45f * time + 3.0f * k) * maxf(dm_sinf(0.21f * time + k), 0.0f) -
                        0.75f * (chest_twist + pelvis_twist);

    // Side-step: the legs lift and spread in turn.
    float spread_l = 0.0f, spread_r = 0.0f;
    // The side-step runs on the raw phase, so it doesn't reverse with backward motion.
    if (fabsf(sh) > 0.001f) {
        float m = a * fabsf(sh);
        float sp, cp;
        dm_sincosf(g->phase, &sp, &cp);
        // l moves from 0 to 1 and back once per cycle, driving the spread and the sideways sway.
        float l = 0.5f - 0.5f * cp;
        int lead_t = sh > 0 ? SEG_THIGH_L : SEG_THIGH_R, lead_s = sh > 0 ? SEG_SHIN_L : SEG_SHIN_R;
        int trail_t = sh > 0 ? SEG_THIGH_R : SEG_THIGH_L, trail_s = sh > 0 ? SEG_SHIN_R : SEG_SHIN_L;
        // The lead leg lifts in the half cycle where sin is positive, and the trail leg in the
        // other half.
        S[lead_t].rot.x -= 0.3f * m * maxf(sp, 0.0f);
        S[lead_s].rot.x += 0.6f * m * maxf(sp, 0.0f);
        S[trail_t].rot.x -= 0.3f * m * maxf(-sp, 0.0f);
        S[trail_s].rot.x += 0.6f * m * maxf(-sp, 0.0f);
        S[SEG_BODY].pos.y -= 0.02f * m * fabsf(sp);
        float side = sh > 0 ? 1.0f : -1.0f;
        S[SEG_BODY].pos.x += side * 0.035f * m * (l - 0.5f);
        roll -= side * 0.05f * m * (l - 0.5f);
        if (sh > 0) {
            spread_l = 0.42f * m * l;
            spread_r = 0.24f * m * (1.0f - l);
        } else {
            spread_l = 0.24f * m * (1.0f - l);
            spread_r = 0.42f * m * l;
        }
    }

    // A jump tucks the legs and replaces the side-step's spread.
    if (g->airborne) {
        // The jump overwrites the leg, arm, sway and roll channels set above.
        spread_l = spread_r = 0.0f;
        S[SEG_SHIN_L].rot.x = 0.9f;
        S[SEG_SHIN_R].rot.x = 0.4f;
        S[SEG_THIGH_L].rot.x = -0.6f;
        S[SEG_THIGH_R].rot.x = 0.1f;
        S[SEG_ARM_L].rot.x = -0.5f;
        S[SEG_ARM_R].rot.x = -0.5f;
        S[SEG_BODY].pos.x = 0.0f;
        roll = 0.0f;
        S[SEG_CHEST].rot.z = 0.0f;
        p->foot[0] = 0.35f;
        p->foot[1] = 0.2f;
    }
    // Roll is final only here, after the side-step and jump have changed it.
    S[SEG_PELVIS].rot.z = roll;

    // Stance, with the thighs compensating the pelvis roll.
    S[SEG_SHIN_L].rot.z = -0.05f * u;
    S[SEG_SHIN_R].rot.z = 0.05f * u;
    // Subtracting roll keeps the thighs upright while the pelvis rolls.
    S[SEG_THIGH_L].rot.z = 0.075f * u - roll + spread_l;
    S[SEG_THIGH_R].rot.z = -0.075f * u - roll - spread_r;

    // Shoulders swing, roll out and lift with the arm swing.
    float wA = (1.0f - r) * A, pp = maxf(-r1, 0.0f), q = maxf(r1, 0.0f), h = stance ? 1.0f : 0.5f;
    float roll_out = 0.1f + 0.11f * u + 0.18f * wA;
    S[SEG_ARM_L].rot.y = -0.2f * wA;
    S[SEG_ARM_L].rot.z = roll_out - 0.12f * r * v * pp;
    S[SEG_ARM_R].rot.y = 0.2f * wA;
    S[SEG_ARM_R].rot.z = -roll_out + 0.12f * r * v * q;
    float d = 0.02f * pp - 0.008f * q - 0.01f * c;
    S[SEG_ARM_L].pos.y += (d + (0.022f * pp - 0.012f * c - d) * r) * A * h;
    S[SEG_ARM_L].pos.z += -r1 * (0.04f + 0.005f * r) * A * h;
    float e = 0.02f * q - 0.008f * pp + 0.01f * c;
    S[SEG_ARM_R].pos.y += (e + (0.022f * q + 0.012f * c - e) * r) * A * h;
    S[SEG_ARM_R].pos.z += r1 * (0.04f + 0.005f * r) * A * h;

    // Running lifts the held tool by up to 0.75 rad.
    p->tool_pitch = p->tool_pitch_rest + 0.75f * r * v;
    p->tool_roll = p->tool_roll_rest;

    // Cloak swings out with speed and flutters when standing.
    S[SEG_BACK].rot.x = fabsf(s) * v * (0.05f * r + 0.04f) + (0.3f * r + 0.2f) * v + 0.05f +
                        0.025f * dm_sinf(1.3f * time + k) * u + (g->airborne ? 0.35f : 0.0f);
    S[SEG_BACK].rot.z = s * (0.04f + 0.03f * r) * v - 0.5f * lean;

    p->twist = twist;
}

void person_world(Person *p, const Vector3 *position, float yaw) {
    Segment *root = &p->seg[SEG_ROOT];
    // The root's euler rotation is used, with quat off, and its scale passes to every child
    // through the matrix products.
    root->pos = *position;
    root->rot = v3(0, yaw, 0);
    root->use_quat = false;
    float sc = p->scale;
    root->world = m4_compose(root->pos, root->rot, v3(sc, sc, sc));
    for (int i = 1; i < SEG_COUNT; i++) {
        Segment *s = &p->seg[i];
        // Parents have lower indices, so each parent's world is already current when a child reads
        // it.
        M4 local = s->use_quat ? m4_compose_q(s->pos, s->quat, v3(1, 1, 1)) : m4_compose(s->pos, s->rot, v3(1, 1, 1));
        s->world = s->parent >= 0 ? m4_mul(p->seg[s->parent].world, local) : local;
    }
}

void person_attach(M4 *out, const Person *p, int segment, const Vector3 *pos, const Vector3 *rot) {
    // An out-of-range segment attaches to the root.
    if (segment < 0 || segment >= SEG_COUNT) segment = SEG_ROOT;
    *out = m4_mul(p->seg[segment].world, m4_compose(*pos, *rot, v3(1, 1, 1)));
}
