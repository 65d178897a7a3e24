// Figures and what they carry: villagers' rigid segments, players' tools,
// weapons, back items, belt items and hand items, the bar primitive and the
// character preview.
#include <cmath>

#include "client/cworld.h"
#include "client/models.h"
#include "client/pmodel.h"
#include "client/scene_internal.h"

static const Color NO_TINT = {255, 255, 255, 255};

// Back places by on_back code 1-4: height y, depth z, slant.
struct BackPlace {
    // y and z place the item on the back, and slant is an angle about z that draw_back negates for
    // slot 0, so the two slots lean opposite ways.
    float y, z, slant;
};
// Indexed directly by the on_back code; draw_back skips code 0, so entry 0 is never read, and
// codes 1 and 2 share one place.
static const BackPlace AT[5] = {
    {0, 0, 0}, {0.28f, -0.16f, 0.6f}, {0.28f, -0.16f, 0.6f}, {0.12f, -0.2f, 0.45f}, {0.18f, -0.25f, 0.55f},
};

// Pure rotations: m4_compose with zero translation and unit scale.
static M4 rx(float a) { return m4_compose(v3(0, 0, 0), v3(a, 0, 0), v3(1, 1, 1)); }
static M4 ry(float a) { return m4_compose(v3(0, 0, 0), v3(0, a, 0), v3(1, 1, 1)); }
static M4 rz(float a) { return m4_compose(v3(0, 0, 0), v3(0, 0, a), v3(1, 1, 1)); }
static M4 rot3(float a, float b, float c) { return m4_compose(v3(0, 0, 0), v3(a, b, c), v3(1, 1, 1)); }

// The model's own orientation on the back.
static M4 back_base(int code)
{
    // Codes 1 and 2 get quarter turns about x and z and a 0.3 drop, code 3 a quarter turn about x
    // and a -0.585 shift along z, and every other code, 4 included, a quarter turn about y.
    switch (code) {
    case 1:
    case 2: return m4_mul(m4_translate(0, -0.3f, 0), m4_mul(rx(-1.5707964f), rz(1.5707964f)));
    case 3: return m4_mul(rx(-1.5707964f), m4_translate(0, 0, -0.585f));
    default: return ry(1.5707964f);
    }
}

static const Mesh *back_model(int code)
{
    // Any code other than 1-3 gives the bow; draw_back only passes codes 1-4.
    switch (code) {
    case 1: return &M.tools[TOOL_FLINT_AXE];
    case 2: return &M.tools[TOOL_IRON_AXE];
    case 3: return &M.tools[TOOL_STONE_SPEAR];
    default: return &M.tools[TOOL_BOW];
    }
}

// Unpacks bit fields. In flags, bit 1 is axe, 2 iron, 5 hammer, 6 knife, 7 arrow, and bit 11 set
// means no_cloak is 0. In gear, bits 0-1 and 2-3 are the two back turns, bit 4 the mode, bits 5-8
// the angle, and bits 9-11 and 12-14 the two on_back codes.
Gear scene_gear_of(const SnapPlayer *p, bool own, float aim_blend)
{
    Gear g = {};
    g.hold = p->hold;
    g.axe = (p->flags >> 1) & 1;
    g.iron = (p->flags >> 2) & 1;
    g.hammer = (p->flags >> 5) & 1;
    g.knife = (p->flags >> 6) & 1;
    // The arrow shows only while aim_blend is past half, the player has an arrow, and release is
    // at most 0.05.
    g.arrow = ((p->flags >> 7) & 1) && aim_blend > 0.5f && p->has_arrow && p->release <= 0.05f;
    g.on_back[0] = (uint8_t)((p->gear >> 9) & 7);
    g.on_back[1] = (uint8_t)((p->gear >> 12) & 7);
    g.back_turn[0] = (uint8_t)(p->gear & 3);
    g.back_turn[1] = (uint8_t)((p->gear >> 2) & 3);
    g.back_mode = (uint8_t)((p->gear >> 4) & 1);
    // The 4-bit field minus 4, in steps of 0.1745 rad, spans -0.70 to 1.92 rad; a field of 6 gives
    // 0.349.
    g.back_angle = ((float)((p->gear >> 5) & 15) - 4.0f) * 0.17453294f;
    g.no_cloak = (p->flags & (1u << 11)) ? 0 : 1;
    g.hand_l = p->hand_l;
    g.hand_r = p->hand_r;
    // A held torch (hold 4) is at least 0.01, so the torch > 0 test in draw_person still draws a
    // torch that reads as 0.
    g.torch = p->hold == 4 ? fmaxf(p->torch, 0.01f) : 0.0f;
    if (!(g.torch == g.torch)) g.torch = 0.01f;
    // Points opposite the facing, scaled by speed.
    g.wind = v3(-sinf(p->yaw) * p->speed, 0, -cosf(p->yaw) * p->speed);
    // The own player gets 0, which draw_person passes on to draw_torch as a flag; others get an
    // offset from their id, e.g. id 2 gives 8.4.
    g.flicker = own ? 0.0f : (float)p->id * 3.7f + 1.0f;
    return g;
}

// Stretches the unit box from a toward b: rotated so its z axis runs along b-a and scaled
// thickness by thickness by len. A length under 1e-5 or NaN returns early, since the direction
// would be undefined.
void seg(M4 frame, Vector3 a, Vector3 b, float thickness, Color colour, uint16_t flags)
{
    Vector3 d = v3_sub(b, a);
    float len = v3_len(d);
    if (!(len >= 0.00001f)) return;
    Quat q = quat_from_to(v3(0, 0, 1), v3_scale(d, 1.0f / len));
    render_item(&M.unit_box, m4_mul(frame, m4_compose_q(a, q, v3(thickness, thickness, len))), flags, colour);
}

static void hand_item(const Person *p, int segment, int code, uint16_t flags)
{
    // Code 0 and codes at or past HAND_ITEM_COUNT draw nothing.
    if (code <= 0 || code >= HAND_ITEM_COUNT) return;
    M4 frame = m4_mul(p->seg[segment].world, m4_translate(0, -0.35f, 0.035f));
    render_item(&M.hand_items[code], frame, flags, NO_TINT);
}

static void draw_back(const Person *p, const Gear *g, uint16_t flags)
{
    // With a cloak, the back frame tilts 0.12 rad about a point 0.3 above the chest origin
    // (translate up, rotate, translate down); without one it sits 0.03 off the chest.
    M4 back = g->no_cloak ? m4_mul(p->seg[SEG_CHEST].world, m4_translate(0, 0, 0.03f))
                          : m4_mul(p->seg[SEG_CHEST].world,
                                   m4_mul(m4_translate(0, 0.3f, -0.035f), m4_mul(rx(0.12f), m4_translate(0, -0.3f, 0))));
    // Rotates by back_angle about z, around a point 0.2 up.
    M4 pivot = m4_mul(m4_translate(0, 0.2f, 0), m4_mul(rz(g->back_angle), m4_translate(0, -0.2f, 0)));
    for (int k = 0; k < 2; k++) {
        int code = g->on_back[k];
        if (code == 0 || code > 4) continue;
        const BackPlace *at = &AT[code];
        float x = 0.0f, z = at->z, e = k == 0 ? -at->slant : at->slant;
        // Slot 1 sits 0.035 deeper, so the two items lie at different depths.
        if (k == 1) z -= 0.035f;
        // Mode 1 drops the slant and sets the items upright, 0.08 to either side.
        if (g->back_mode == 1) {
            e = 0.0f;
            x = k == 0 ? 0.08f : -0.08f;
        }
        // Bit 0 of back_turn turns the item half round; bit 1 flips the side sign s.
        if (g->back_turn[k] & 1) e += 3.1415927f;
        float s = k == 0 ? 1.0f : -1.0f;
        if (g->back_turn[k] & 2) s = -s;
        M4 base = back_base(code);
        // Picks whether the model faces the other way. At angle 0, slot 0 has e = -0.6 and
        // -cos(-0.6) = -0.825, so it is turned; slot 1 has e = 0.6 and s = -1, giving 0.825, so it
        // is not.
        if (-cosf(g->back_angle + e) * s < 0.0f) base = m4_mul(ry(3.1415927f), base);
        M4 m = m4_mul(back, m4_mul(pivot, m4_mul(m4_translate(x, at->y, z), m4_mul(rz(e), base))));
        render_item(back_model(code), m, flags, NO_TINT);
    }
}

static void draw_bow(const Person *p, const Gear *g, uint16_t flags)
{
    // Bow grip sits 0.31 down the left forearm and 0.03 forward, turned by bow_rot.
    M4 frame = m4_mul(p->seg[SEG_FOREARM_L].world,
                      m4_mul(m4_translate(0, -0.31f, 0.03f), m4_compose_q(v3(0, 0, 0), p->bow_rot, v3(1, 1, 1))));
    render_item(&M.tools[TOOL_BOW_GRIP], frame, flags, NO_TINT);
    render_item(&M.tools[TOOL_BOW_UPPER], m4_mul(frame, rx(-p->bow_flex)), flags, NO_TINT);
    render_item(&M.tools[TOOL_BOW_LOWER], m4_mul(frame, rx(p->bow_flex)), flags, NO_TINT);
    // The string ends get the same flex as their limbs, so each string runs from a limb tip to the
    // nock at bow_string.
    Vector3 up = quat_rotate(quat_axis_angle(v3(1, 0, 0), -p->bow_flex), v3(0, 0.66f, -0.2f));
    Vector3 down = quat_rotate(quat_axis_angle(v3(1, 0, 0), p->bow_flex), v3(0, -0.66f, -0.2f));
    Vector3 nock = v3(0, 0, p->bow_string);
    Color string = lin_color(hexlin("#c8ae88"), 1.0f);
    seg(frame, up, nock, 0.007f, string, flags);
    seg(frame, down, nock, 0.007f, string, flags);
    // The arrow is offset by bow_string, so it moves back with the drawn string.
    if (g->arrow)
        render_item(&M.tools[TOOL_ARROW], m4_mul(frame, m4_translate(0.016f, 0, 0.39f + p->bow_string)), flags,
                    NO_TINT);
}

void draw_person(const Person *p, const Gear *g, uint16_t flags, bool body)
{
    // scene_doll passes false and draws the player's prebuilt mesh itself.
    if (body) {
        for (int i = 0; i < SEG_COUNT; i++)
            if (p->seg[i].has_mesh) render_item(&p->seg[i].mesh, p->seg[i].world, flags, NO_TINT);
    }
    // Shared by the pose's own tool mesh and the axe drawn below.
    M4 tool = m4_mul(p->seg[SEG_FOREARM_R].world,
                     m4_mul(m4_translate(0, -0.31f, 0), rot3(p->tool_pitch, 0, p->tool_roll)));
    if (p->has_tool) render_item(&p->tool_mesh, tool, flags, NO_TINT);
    if (!g) return;
    if (g->axe && g->hold == 1)
        render_item(&M.tools[g->iron ? TOOL_IRON_AXE : TOOL_FLINT_AXE], tool, flags, NO_TINT);
    draw_back(p, g, flags);
    if (g->hold == 2) {
        M4 spear = m4_mul(p->seg[SEG_FOREARM_R].world,
                          m4_mul(m4_translate(0, -0.31f, 0.01f), rx(p->spear_pitch)));
        render_item(&M.tools[TOOL_STONE_SPEAR], spear, flags, NO_TINT);
    } else if (g->hold == 3) {
        draw_bow(p, g, flags);
    }
    if (g->hammer)
        render_item(&M.tools[TOOL_STONE_HAMMER],
                    m4_mul(p->seg[SEG_PELVIS].world, m4_compose(v3(0.2f, 0.07f, 0.02f), v3(0, 0, 0.14f), v3(1, 1, 1))),
                    flags, NO_TINT);
    if (g->knife)
        render_item(&M.tools[TOOL_KNIFE],
                    m4_mul(p->seg[SEG_PELVIS].world, m4_compose(v3(-0.195f, 0.07f, 0.05f), v3(0.18f, 0, 0), v3(1, 1, 1))),
                    flags, NO_TINT);
    if (g->torch > 0.0f) {
        M4 frame = m4_mul(p->seg[SEG_FOREARM_R].world,
                          m4_compose(v3(0, -0.33f, 0.035f), v3(1.8207964f, 0, 0), v3(1, 1, 1)));
        draw_torch(frame, g->torch, g->wind, g_time, g->flicker, flags, g->flicker == 0.0f, 0);
    }
    hand_item(p, SEG_FOREARM_L, g->hand_l, flags);
    hand_item(p, SEG_FOREARM_R, g->hand_r, flags);
}

int scene_doll(RenderTexture *target, float yaw)
{
    int slot = W.me;
    // Returns 0 without drawing when there is no target, the own slot is out of range, or the
    // model or doll is not ready.
    if (!target || slot < 0 || slot >= NET_PLAYERS || !g_pm[slot].built || !g_doll.valid) return 0;
    // The camera orbits 4.6 out and 1.0 up, aimed 0.93 above the doll's feet; the light direction
    // turns with it.
    float s = sinf(g_doll.facing + yaw), c = cosf(g_doll.facing + yaw);
    Vector3 p = g_doll.pos;
    RenderView v = {};
    v.cam_pos = v3(p.x + 4.6f * s, p.y + 1.0f, p.z + 4.6f * c);
    v.cam_target = v3(p.x, p.y + 0.93f, p.z);
    v.fovy = 26.0f;
    v.focus = p;
    v.doll = true;
    v.doll_light = v3(0.6f * s - 0.55f * c, 0.8f, 0.55f * s + 0.6f * c);
    v.target = target;
    // The preview must not change the view-projection the HUD projects with.
    Matrix keep = render_view_proj();
    render_begin();
    render_item(&g_pm[slot].mesh, m4_identity(), 0, NO_TINT);
    fx_quiet(true);
    draw_person(&W.player_fig[slot], &g_doll.gear, 0, false);
    fx_quiet(false);
    // A target whose texture id is 0 renders at zero size.
    int w = target->texture.id ? target->texture.width : 0, h = target->texture.id ? target->texture.height : 0;
    render_frame(&v, w, h);
    render_set_view_proj(keep);
    return 1;
}
