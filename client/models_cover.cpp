// Ground cover (grass tufts, fern, bush, flowers) and the gatherables lying
// about (stick piles, stones, hemp, mushrooms). Every number comes from the
// cosmetic stream g_vis in a fixed order, so the set is the same everywhere.
#include <cmath>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/models.h"
#include "client/models_parts.h"
#include "client/models_shapes.h"
#include "rules/dmath.h"
#include "rules/rng.h"
#include "rules/vmath.h"

// Pi in single precision, used where an angle is a fraction of a half turn; TAU covers the
// full-turn cases.
static const float PI_F = 3.14159265f;

// Only bush_geo uses this, and shade_leaves then recolours those vertices as foliage, so the white
// never reaches the mesh.
static Vector3 white(void) { return v3(1, 1, 1); }

// Horizontal unit vector at azimuth a, measured from +X toward +Z.
static Vector3 flat_dir(float a) {
    float s, c;
    dm_sincosf(a, &s, &c);
    // y is always 0, so a = π/2 gives about (0, 0, 1) and a = 0 gives (1, 0, 0).
    return v3(c, 0, s);
}

// Converts a linear colour to three 8-bit sRGB bytes at p. Callers step p by 3 for each vertex of
// a triangle.
static void set_rgb(uint8_t *p, Vector3 c) {
    p[0] = (uint8_t)lin_to_srgb8(c.x);
    p[1] = (uint8_t)lin_to_srgb8(c.y);
    p[2] = (uint8_t)lin_to_srgb8(c.z);
}

// Emits the triangle twice, once with each winding, so it shows from both sides. The second copy
// swaps b and c, and swaps their colours with them, so each vertex keeps its own colour.
void tri2c(Geo *g, Vector3 a, Vector3 b, Vector3 c, Vector3 ca, Vector3 cb, Vector3 cc) {
    uint8_t *p = geo_tri(g, a, b, c);
    set_rgb(p, ca);
    set_rgb(p + 3, cb);
    set_rgb(p + 6, cc);
    p = geo_tri(g, a, c, b);
    set_rgb(p, ca);
    set_rgb(p + 3, cc);
    set_rgb(p + 6, cb);
}

// Builds a strip along up to eight points. Fewer than two draws nothing, and more than eight uses
// only the first eight because of the fixed arrays. The width runs linearly by point index: n = 3,
// w0 = 0.035, w1 = 0 gives 0.035, 0.0175 and 0. Edges sit at side times half the width on either
// side of each point.
void ribbon(Geo *g, const Vector3 *pts, int n, float w0, float w1, Vector3 side, Vector3 c0, Vector3 c1) {
    if (n < 2) return;
    if (n > 8) n = 8;
    Vector3 l[8], r[8], col[8];
    float w[8];
    for (int k = 0; k < n; k++) {
        float t = (float)k / (float)(n - 1);
        w[k] = w0 + (w1 - w0) * t;
        Vector3 h = v3_scale(side, 0.5f * w[k]);
        l[k] = v3_sub(pts[k], h);
        r[k] = v3_add(pts[k], h);
        col[k] = v3_lerp(c0, c1, t);
    }
    // Each segment is a quad of two triangles. The second is dropped when the far width is under
    // 0.0001, so a strip tapering to zero ends in one pointed triangle and no sliver.
    for (int k = 0; k + 1 < n; k++) {
        tri2c(g, l[k], r[k], r[k + 1], col[k], col[k], col[k + 1]);
        if (w[k + 1] >= 0.0001f) tri2c(g, l[k], r[k + 1], l[k + 1], col[k], col[k + 1], col[k + 1]);
    }
}

// ---- grass tufts ----

Mesh tuft_mesh(int blades, const char *base_hex, const char *const *palette, int n, float h0, float h1) {
    Geo g = {};
    g.normals_up = 1;
    Vector3 base = hexlin(base_hex);
    // Each blade draws its numbers in a fixed order: two for the root, then height, width, lean
    // turn, lean distance, face turn, tip height, brightness and palette entry. Reordering them
    // changes every later mesh built from the stream.
    for (int b = 0; b < blades; b++) {
        float u1 = rf(), u2 = rf();
        float ang = TAU * u1;
        // The square root spreads roots evenly over a disc of radius 0.22 and keeps them from
        // bunching at the centre.
        Vector3 root = v3_scale(flat_dir(ang), 0.22f * sqrtf(u2));
        float H = rr(h0, h1);
        // The half width grows with height: H = 0.7 gives 1.05 times 0.022–0.034, so about 0.023
        // to 0.036.
        float hw = (0.5f * H + 0.7f) * rr(0.022f, 0.034f);
        // Blades lean within 0.6 rad of their root's azimuth, so a tuft splays outward, by 8–30%
        // of their height.
        float lean_az = ang + rr(-0.6f, 0.6f);
        float D = rr(0.08f, 0.3f) * H;
        Vector3 lean = v3_scale(flat_dir(lean_az), D);
        // The blade's face is turned independently of where it stands.
        float psi = TAU * rf();
        Vector3 side = v3_scale(flat_dir(psi), hw);
        float tip_f = rr(0.9f, 1.0f);
        float k = rr(0.9f, 1.08f);
        Vector3 tip_c = v3_scale(hexlin(palette[ri(n)]), k);
        // The mid colour lies 60% of the way from base to tip.
        Vector3 mid_c = v3_add(base, v3_scale(v3_sub(tip_c, base), 0.6f));

        // Each blade is three triangles: a quad from the root edge to a narrower pair at 55%
        // height (0.65 of the root half width, carried 30% of the lean), then one triangle up to
        // the tip.
        Vector3 rl = v3_sub(root, side), rrt = v3_add(root, side);
        Vector3 ml = v3_add(v3_sub(root, v3_scale(side, 0.65f)), v3_scale(lean, 0.3f));
        Vector3 mr = v3_add(v3_add(root, v3_scale(side, 0.65f)), v3_scale(lean, 0.3f));
        ml.y = mr.y = 0.55f * H;
        Vector3 tip = v3_add(root, lean);
        tip.y = H * tip_f;

        // Only one winding is emitted here, unlike tri2c.
        uint8_t *p = geo_tri(&g, rl, rrt, mr);
        set_rgb(p, base), set_rgb(p + 3, base), set_rgb(p + 6, mid_c);
        p = geo_tri(&g, rl, mr, ml);
        set_rgb(p, base), set_rgb(p + 3, mid_c), set_rgb(p + 6, mid_c);
        p = geo_tri(&g, ml, mr, tip);
        set_rgb(p, mid_c), set_rgb(p + 3, mid_c), set_rgb(p + 6, tip_c);
    }
    return geo_mesh(&g);
}

// Fixes the blade count at eight. build_cover calls tuft_mesh directly for tufts that need other
// counts.
Mesh grass_geo(const char *base, const char *const *palette, int n, float h0, float h1) {
    return tuft_mesh(8, base, palette, n, h0, h1);
}

// The n given with each palette in build_cover matches its entry count (5, 5 and 4 for meadow,
// straw and blue), because palette[ri(n)] indexes with it.
static const char *const PAL_MEADOW[] = {"#7f9a45", "#93a650", "#6c8f48", "#b3a55a", "#8aa058"};
static const char *const PAL_THICK[] = {"#7fa348", "#93b052", "#a6b85c", "#6c9442", "#b4ab5c"};
static const char *const PAL_STRAW[] = {"#c9a957", "#d6b965", "#b8994c", "#a9a65a", "#9fa152"};
static const char *const PAL_BLUE[] = {"#5689bf", "#669ccb", "#4f80b0", "#73a6c2"};
static const char *const PAL_STICK[] = {"#6b4a2f", "#7a5638", "#5e4029", "#80603e"};
static const char *const PAL_DRY_LEAF[] = {"#9a7a3a", "#a8883e", "#7f6a34"};
static const char *const PAL_STONE[] = {"#8d9399", "#7e858b", "#999186", "#868b80"};
static const char *const PAL_HEMP[] = {"#2f6f36", "#357a3c", "#2a6532", "#3d8443"};
static const char *const PAL_BOLETE[] = {"#7a4626", "#6e3e20", "#8a5430"};
static const char *const PAL_CHANTERELLE[] = {"#f0a830", "#eba02a", "#f5b63e"};
static const char *const PAL_LUPIN_LOW[] = {"#8a74c4", "#9478c8", "#7f6cbc"};
static const char *const PAL_LUPIN_HIGH[] = {"#c4b0e8", "#d0b8ea", "#bba8e2"};
static const char *const PAL_BLUEBELL[] = {"#3f4fd0", "#5148c8", "#4a63de", "#5b52d6"};

// ---- fern and bush ----

Mesh fern_mesh(void) {
    Geo g = {};
    g.normals_up = 1;
    Vector3 dark = hexlin("#24552c"), light = hexlin("#5d9c40");
    // Seven fronds, one to each seventh of a turn, each shifted by up to 0.3 of its slot.
    for (int i = 0; i < 7; i++) {
        float th = ((float)i + rr(-0.3f, 0.3f)) / 7.0f * TAU;
        float lf = rr(0.6f, 0.9f);
        float hf = rr(0.3f, 0.45f);
        float P = rr(0.1f, 0.13f);
        float st, ct;
        dm_sincosf(th, &st, &ct);
        Vector3 S[7];
        // The spine has seven points. Its height follows sin(0.85πf), peaking near f = 0.59 and
        // ending at about 0.45·hf at the tip, on top of a 0.03 lift.
        for (int k = 0; k <= 6; k++) {
            float f = (float)k / 6.0f;
            S[k] = v3(ct * lf * f, hf * dm_sinf(0.85f * PI_F * f) + 0.03f, st * lf * f);
        }
        // across lies horizontal and square to the frond, and out points along it.
        Vector3 across = v3(-st, 0, ct), out = v3(ct, 0, st);
        for (int k = 0; k < 6; k++) {
            // Sets the pinna length along the frond. For k = 0 the argument is 0.096π, giving
            // about 0.30. For k = 2 it is 0.48π, giving about 1.0. For k = 5 it clamps to π,
            // giving about 0, so that pinna gets only the 0.01 floor and the frond narrows to its
            // tip.
            float s = dm_sinf(fminf(((float)k + 0.5f) / 6.0f * 1.15f, 1.0f) * PI_F);
            float p = P * dm_powf(fmaxf(s, 0.0f), 0.7f) + 0.01f;
            Vector3 mid = v3_scale(v3_add(S[k], S[k + 1]), 0.5f);
            Vector3 c0 = v3_lerp(dark, light, (float)k / 6.0f);
            Vector3 c1 = v3_lerp(dark, light, ((float)k + 0.5f) / 6.0f);
            for (int sg = -1; sg <= 1; sg += 2) {
                // One pinna on each side, pushed 0.04 outward and dropped 0.035 so the pinnae
                // droop. The tip colour is 12% brighter.
                Vector3 tip = v3_add(v3_add(mid, v3_scale(across, (float)sg * p)), v3_scale(out, 0.04f));
                tip.y -= 0.035f;
                tri2c(&g, S[k], S[k + 1], tip, c0, c1, v3_scale(c1, 1.12f));
            }
        }
    }
    return geo_mesh(&g);
}

Mesh bush_geo(void) {
    Geo g = {};
    int blobs = 2 + (int)(2.0f * rf());
    for (int b = 0; b < blobs; b++) {
        float r = rr(0.35f, 0.55f);
        float rx = 3.0f * rf(), ry = 3.0f * rf();
        float x = rr(-0.35f, 0.35f), z = rr(-0.35f, 0.35f);
        // Records where this blob's vertices start, so shade_leaves recolours this blob alone.
        int first = g.count;
        // The blob sits at half its radius above ground and is squashed to 0.72 of its height.
        part(&g, chis(prim_ico(r, 0), 0.25f * r), white(), v3(x, 0.5f * r, z), v3(rx, ry, 0),
             v3(1, 0.72f, 1), 0.0f);
        shade_leaves(&g, first, 0.25f, 0.1f);
    }
    return geo_mesh(&g);
}

// ---- flowers ----

// Basal leaf of a flower: a three-point strap arching out from the centre.
static void basal_leaf(Geo *g, float az, float len, float lift, float width, Vector3 c0, Vector3 c1) {
    Vector3 out = flat_dir(az);
    Vector3 side = v3(-out.z, 0, out.x);
    // The three points arch: 0.015 out near the centre, highest at mid length, then lower at the
    // end.
    Vector3 pts[3] = {
        v3_add(v3_scale(out, 0.015f), v3(0, 0.01f + 0.3f * lift, 0)),
        v3_add(v3_scale(out, 0.5f * len), v3(0, 0.18f * len + lift, 0)),
        v3_add(v3_scale(out, len), v3(0, 0.06f * len + 0.8f * lift, 0)),
    };
    // The width narrows to zero, so the leaf ends in a point.
    ribbon(g, pts, 3, width, 0.0f, side, c0, c1);
}

// Five basal leaves spread evenly around the centre, each turned a little
// and given its own length (two numbers a leaf: turn, then length).
static void basal_rosette(Geo *g, float len_lo, float len_hi, float width, Vector3 c0, Vector3 c1) {
    // Each leaf falls in a fifth of a turn, moved by up to 0.3 of that fifth. The lift is always 0
    // here.
    for (int i = 0; i < 5; i++) {
        float az = ((float)i + rr(-0.3f, 0.3f)) / 5.0f * TAU;
        float len = rr(len_lo, len_hi);
        basal_leaf(g, az, len, 0.0f, width, c0, c1);
    }
}

Mesh bluebell_geo(void) {
    Geo g = {};
    g.normals_up = 1;
    Vector3 l0 = hexlin("#28572d"), l1 = hexlin("#4c8a3c");
    basal_rosette(&g, 0.25f, 0.4f, 0.035f, l0, l1);
    Vector3 stem_c = hexlin("#3f6e36");
    int stems = 3 + (int)(2.0f * rf());
    for (int s = 0; s < stems; s++) {
        float psi = TAU * rf();
        float l = rr(0.3f, 0.45f);
        float bx = rr(-0.06f, 0.06f), bz = rr(-0.06f, 0.06f);
        float sp, cp;
        dm_sincosf(psi, &sp, &cp);
        Vector3 B = v3(bx, 0, bz);
        // The stem rises almost straight to 0.75·l, tops out at l about 0.07 along psi, then
        // droops back to 0.88·l at 0.15 out. Bells hang from that arch.
        Vector3 P[4] = {
            B,
            v3_add(B, v3(0.01f * cp, 0.75f * l, 0.01f * sp)),
            v3_add(B, v3(0.07f * cp, l, 0.07f * sp)),
            v3_add(B, v3(0.15f * cp, 0.88f * l, 0.15f * sp)),
        };
        // Square to the lean direction, so the ribbon faces across the arch.
        Vector3 across = v3(sp, 0, -cp);
        ribbon(&g, P, 4, 0.016f, 0.008f, across, stem_c, stem_c);
        // One bell colour per stem. Each bell then scales it by its own 0.9–1.15.
        Vector3 bell = hexlin(PAL_BLUEBELL[ri(4)]);
        for (int j = 0; j < 4; j++) {
            // The four bells sit at sj = 0.35, 0.57, 0.79 and 1.01. Below 0.5, sj maps to P1–P2 at
            // 2·sj (0.7 for the first bell). Otherwise it maps to P2–P3 at 2·(sj − 0.5): 0.14,
            // 0.58, then 1.02, just past P3.
            float sj = 0.35f + 0.22f * (float)j;
            Vector3 at = sj < 0.5f ? v3_lerp(P[1], P[2], 2.0f * sj) : v3_lerp(P[2], P[3], 2.0f * (sj - 0.5f));
            // Bells alternate 0.012 to either side of the stem and hang 0.045 below it.
            at = v3_add(at, v3_scale(across, (j % 2 == 0) ? -0.012f : 0.012f));
            at.y -= 0.045f;
            float ax = rr(-0.3f, 0.3f), ay = 3.0f * rf(), az = rr(-0.3f, 0.3f);
            float k = rr(0.9f, 1.15f);
            part(&g, prim_cone(0.04f, 0.075f, 4), v3_scale(bell, k), at, v3(ax, ay, az), one(), 0.08f);
        }
    }
    return geo_mesh(&g);
}

Mesh daisy_geo(void) {
    Geo g = {};
    g.normals_up = 1;
    Vector3 l0 = hexlin("#2f6a31"), l1 = hexlin("#4f8f3b");
    basal_rosette(&g, 0.1f, 0.16f, 0.03f, l0, l1);
    Vector3 stem_c = hexlin("#4a7f38");
    Vector3 petal_tip = hexlin("#f6f4ec"), petal_root = hexlin("#e2ded0");
    int stems = 3 + (int)(3.0f * rf());
    for (int s = 0; s < stems; s++) {
        float az = TAU * rf();
        // The first stem stands at the centre. The conditional skips its draw, so it takes one
        // number fewer from the stream than the others.
        float d = s == 0 ? 0.0f : rr(0.04f, 0.14f);
        Vector3 base = v3_scale(flat_dir(az), d);
        float h = rr(0.16f, 0.32f);
        float dx = rr(-0.04f, 0.04f), dz = rr(-0.04f, 0.04f);
        Vector3 top = v3_add(base, v3(dx, h, dz));
        Vector3 pts[2] = {base, top};
        // The stem ribbon faces a quarter turn from its azimuth.
        ribbon(&g, pts, 2, 0.012f, 0.008f, flat_dir(az + 1.5707964f), stem_c, stem_c);
        float r = rr(0.065f, 0.085f);
        float tx = rr(-0.25f, 0.25f), tz = rr(-0.25f, 0.25f);
        // The head frame sits at the stem top, tilted by tx and tz. Petals and centre are placed
        // through it so they tilt together.
        M4 head = m4_compose(top, v3(tx, 0, tz), one());
        Vector3 c = top;
        // Seven petals. Each is a kite of two triangles from the centre to shoulders at 0.85·r,
        // ±0.359 rad either side of a tip at r.
        for (int i = 0; i < 7; i++) {
            float a = ((float)i + 0.5f) / 7.0f * TAU;
            Vector3 tip = m4_point(head, v3_scale(flat_dir(a), r));
            Vector3 sa = m4_point(head, v3_scale(flat_dir(a - 0.359f), 0.85f * r));
            Vector3 sb = m4_point(head, v3_scale(flat_dir(a + 0.359f), 0.85f * r));
            tri2c(&g, c, sa, tip, petal_root, petal_tip, petal_tip);
            tri2c(&g, c, tip, sb, petal_root, petal_tip, petal_tip);
        }
        part_m(&g, prim_cyl(0.3f * r, 0.32f * r, 0.018f, 5), hexlin("#f2c02c"), head, 0.05f);
    }
    return geo_mesh(&g);
}

Mesh lupin_geo(void) {
    Geo g = {};
    g.normals_up = 1;
    Vector3 l0 = hexlin("#2e6331"), l1 = hexlin("#4f8b3c");
    for (int i = 0; i < 7; i++) {
        float az = ((float)i + rr(-0.2f, 0.2f)) / 7.0f * TAU;
        float len = rr(0.12f, 0.18f);
        float lift = rr(0.1f, 0.16f);
        // A short leaf stalk carries the blade up to its height.
        Vector3 out = flat_dir(az);
        // A stalk runs from the centre to 0.03 out at the blade's lift. The blade starts at its
        // end, rises 0.02 mid way, then ends 0.01 below the stalk end.
        Vector3 stalk[2] = {v3(0, 0, 0), v3_add(v3_scale(out, 0.03f), v3(0, lift, 0))};
        ribbon(&g, stalk, 2, 0.008f, 0.006f, v3(-out.z, 0, out.x), l0, l0);
        Vector3 pts[3] = {
            stalk[1],
            v3_add(stalk[1], v3_add(v3_scale(out, 0.5f * len), v3(0, 0.02f, 0))),
            v3_add(stalk[1], v3_add(v3_scale(out, len), v3(0, -0.01f, 0))),
        };
        ribbon(&g, pts, 3, 0.035f, 0.0f, v3(-out.z, 0, out.x), l0, l1);
    }
    Vector3 stem_c = hexlin("#46743a");
    int stems = 2 + (int)(2.0f * rf());
    for (int s = 0; s < stems; s++) {
        float bx = rr(-0.08f, 0.08f), bz = rr(-0.08f, 0.08f);
        float h = rr(0.3f, 0.5f);
        float tip_len = rr(0.3f, 0.45f);
        float lx = rr(-0.12f, 0.12f), lz = rr(-0.12f, 0.12f);
        Vector3 base = v3(bx, 0, bz), top = v3(bx + lx, h, bz + lz);
        Vector3 pts[2] = {base, top};
        // The stem is two ribbons crossed on the X and Z sides, so it shows width from any side.
        ribbon(&g, pts, 2, 0.02f, 0.014f, v3(1, 0, 0), stem_c, stem_c);
        ribbon(&g, pts, 2, 0.02f, 0.014f, v3(0, 0, 1), stem_c, stem_c);
        // Each stem picks its own colours: low at the foot of the spike, high at its tip.
        Vector3 low = hexlin(PAL_LUPIN_LOW[ri(3)]);
        Vector3 high = hexlin(PAL_LUPIN_HIGH[ri(3)]);
        // The spike continues the stem's line: per metre of rise it leans
        // as far as the stem does.
        Vector3 slope = v3(lx / h, 1, lz / h);
        // Six florets at f = 0, 0.2 … 1. They shrink from 0.052 to 0.022 and shade from low to
        // high. Each is turned 0.8 rad further about y, stretched 1.25 upward, and spaced over
        // 0.92 of tip_len along the slope.
        for (int i = 0; i < 6; i++) {
            float f = (float)i / 5.0f;
            Vector3 at = v3_add(top, v3_scale(slope, f * 0.92f * tip_len));
            part(&g, prim_octa(0.052f - 0.03f * f), v3_lerp(low, high, f), at, v3(0, 0.8f * (float)i, 0),
                 v3(1, 1.25f, 1), 0.1f);
        }
    }
    return geo_mesh(&g);
}

// ---- gatherables ----

Mesh stick_pile(void) {
    Geo g = {};
    int n = 4 + (int)(3.0f * rf());
    for (int i = 0; i < n; i++) {
        float len = rr(0.45f, 0.85f);
        float yaw = PI_F * rf();
        float ox = rr(-0.1f, 0.1f), oz = rr(-0.1f, 0.1f);
        float roll = rr(-0.08f, 0.08f);
        // Each stick lies 0.02 above the previous one, so the pile stacks and does not
        // interpenetrate.
        float y = 0.025f + 0.02f * (float)i;
        // The cylinder stands along y, as hemp_geo's stalk shows. The quarter turn about z lays it
        // down, and yaw then turns it on the ground.
        part_hex(&g, prim_cyl(0.02f, 0.03f, len, 5), PAL_STICK[ri(4)], v3(ox, y, oz), v3(roll, yaw, 1.5707964f),
                 one(), 0.06f);
        // A twig is added only when this draw is under 0.6. Its extra draws shift every later
        // number, so the pile's shape depends on which sticks branch.
        if (rf() < 0.6f) {
            float dy = rr(0.5f, 0.9f);
            // The twig turns 0.5–0.9 rad to one side or the other of its stick.
            float ty = rf() < 0.5f ? yaw - dy : yaw + dy;
            float v = rr(0.12f, 0.22f);
            float w = rr(-0.2f, 0.2f);
            float sy, cy, st, ct;
            dm_sincosf(yaw, &sy, &cy);
            dm_sincosf(ty, &st, &ct);
            // The twig starts w along (−cos yaw, 0, sin yaw) from the stick's centre.
            Vector3 start = v3(ox - cy * w, y, oz + sy * w);
            // The twig is centred half its length v from start, so one end meets start. It sits
            // 0.01 higher to rest on the stick.
            Vector3 at = v3(start.x - ct * 0.5f * v, y + 0.01f, start.z + st * 0.5f * v);
            part_hex(&g, prim_cyl(0.007f, 0.012f, v, 4), PAL_STICK[ri(4)], at, v3(0, ty, 1.5707964f), one(),
                     0.0f);
        }
    }
    // Four flat boxes in dry-leaf colours, scattered within 0.35 of the centre.
    for (int k = 0; k < 4; k++) {
        float x = rr(-0.35f, 0.35f), z = rr(-0.35f, 0.35f);
        float ax = rr(-0.2f, 0.2f), ay = 3.0f * rf();
        part_hex(&g, prim_box(0.06f, 0.006f, 0.04f), PAL_DRY_LEAF[ri(3)], v3(x, 0.012f, z), v3(ax, ay, 0), one(),
                 0.0f);
    }
    return geo_mesh(&g);
}

static Mesh stone_mesh(void) {
    Geo g = {};
    Vector3 col = hexlin(PAL_STONE[ri(4)]);
    // Scale factors make the stone wider than it is tall.
    float sx = rr(1.0f, 1.3f), sy = rr(0.6f, 0.8f), sz = rr(0.85f, 1.05f);
    float ax = rr(-0.15f, 0.15f), ay = TAU * rf(), az = rr(-0.15f, 0.15f);
    part(&g, chis(prim_ico(0.19f, 0), 0.03f), col, v3(0, 0.08f, 0), v3(ax, ay, az), v3(sx, sy, sz), 0.08f);
    // When the draw is under 0.6, a small pebble 10% darker lies 0.24–0.3 off to the +X side.
    if (rf() < 0.6f) {
        float yaw = 3.0f * rf();
        float x = rr(0.24f, 0.3f), z = rr(-0.12f, 0.12f);
        part(&g, chis(prim_ico(0.08f, 0), 0.014f), v3_scale(col, 0.9f), v3(x, 0.03f, z), v3(0, yaw, 0),
             v3(1.2f, 0.65f, 1), 0.08f);
    }
    return geo_mesh(&g);
}

// Leaf of the hemp plant: a short stalk out along azimuth az and seven
// leaflets fanned from its end, all in one colour.
static void hemp_leaf(Geo *g, Vector3 at, float az, float c) {
    // One colour per leaf, shared by stalk and leaflets.
    Vector3 col = hexlin(PAL_HEMP[ri(4)]);
    Vector3 out = flat_dir(az);
    // The stalk runs 0.1·c long, 0.094·c out and 0.034·c up, and leaflets fan from its tip.
    Vector3 tip = v3_add(at, v3_add(v3_scale(out, 0.1f * c * 0.94f), v3(0, 0.1f * c * 0.34f, 0)));
    Vector3 mid = v3_scale(v3_add(at, tip), 0.5f);
    // Turns the upright cylinder onto the stalk's direction, centred half way along.
    Quat q = quat_from_to(v3(0, 1, 0), v3_norm(v3_sub(tip, at)));
    part_m(g, prim_cyl(0.005f, 0.006f, 0.1f * c, 3), col, m4_compose_q(mid, q, one()), 0.05f);
    // Seven leaflets, j = −3 … 3, spaced 0.36 rad apart. The middle leaflet is 0.3·c long and the
    // outermost 0.52 of that. The lift grows from 0.06 by 0.03 for each step out.
    for (int j = -3; j <= 3; j++) {
        int aj = j < 0 ? -j : j;
        float len = (1.0f - 0.16f * (float)aj) * 0.3f * c;
        // Leaflets lie along +X; a yaw of -a points them at azimuth a, and a
        // slight lift keeps the fan from lying flat on its stalk.
        part(g, prim_leaflet(len, 0.032f * c, 0.03f * (float)aj + 0.06f), col, tip,
             v3(0, -(az + 0.36f * (float)j), 0.25f), one(), 0.05f);
    }
}

Mesh hemp_geo(void) {
    Geo g = {};
    float a = rr(1.5f, 1.85f);
    // The stalk is a long and centred at a/2, so its foot is on the ground.
    part_hex(&g, prim_cyl(0.014f, 0.026f, a, 5), "#4f7a34", v3(0, 0.5f * a, 0), v3(0, 0, 0), one(), 0.05f);
    // Six nodes from 0.18·a to 0.83·a. Each pair turns a quarter turn from the one below, its two
    // leaves half a turn apart. Leaf size c falls from 1.15 to 0.6.
    for (int n = 0; n < 6; n++) {
        float y = (0.13f * (float)n + 0.18f) * a;
        float turn = (float)n * 1.5707964f;
        float c = 1.15f - 0.55f * (float)n / 5.0f;
        // The stalk is 0.026 thick at the foot and 0.014 at the top.
        float sr = 0.026f - 0.012f * (y / a);
        for (int k = 0; k < 2; k++) {
            float az = turn + (float)k * PI_F + rr(-0.25f, 0.25f);
            hemp_leaf(&g, v3_add(v3(0, y, 0), v3_scale(flat_dir(az), sr)), az, c);
        }
        // Nodes 1 to 3 also grow a side shoot tilted 0.8208 rad from vertical, with a smaller leaf
        // raised to 0.24 above the node.
        if (n >= 1 && n <= 3) {
            float az = 1.9f * (float)n + rr(-0.3f, 0.3f);
            float tilt = 0.8208f;
            float st, ct;
            dm_sincosf(tilt, &st, &ct);
            Vector3 out = flat_dir(az);
            Vector3 dir = v3(out.x * st, ct, out.z * st);
            float len = 1.15f * 0.28f * c;
            Vector3 centre = v3_add(v3(0, y + 0.12f, 0), v3_scale(out, 0.14f * c));
            part_m(&g, prim_cyl(0.007f, 0.01f, len, 4), hexlin("#4f7a34"),
                   m4_compose_q(centre, quat_from_to(v3(0, 1, 0), dir), one()), 0.05f);
            Vector3 end = v3_add(centre, v3_scale(dir, 0.5f * len));
            end.y = y + 0.24f;
            hemp_leaf(&g, end, az, 0.7f * c);
        }
    }
    // Two stacked cones crown the stalk at a + 0.1 and a + 0.3.
    part_hex(&g, prim_cone(0.065f, 0.32f, 5), "#6f9a40", v3(0, a + 0.1f, 0), v3(0, 0, 0), one(), 0.08f);
    part_hex(&g, prim_cone(0.045f, 0.2f, 5), "#7fa848", v3(0, a + 0.3f, 0), v3(0, 0.6f, 0), one(), 0.08f);
    return geo_mesh(&g);
}

// Stem, a thin ring and the cap are all scaled by N. Ring and cap both sit at 0.135·N.
static void bolete(Geo *g, Vector3 at, float N) {
    part_hex(g, prim_cyl(0.05f * N, 0.065f * N, 0.14f * N, 7), "#e6d8b8", v3_add(at, v3(0, 0.07f * N, 0)), v3(0, 0, 0),
             one(), 0.05f);
    part_hex(g, prim_cyl(0.11f * N, 0.1f * N, 0.02f * N, 8), "#d8c27a", v3_add(at, v3(0, 0.135f * N, 0)),
             v3(0, 0, 0), one(), 0.0f);
    const char *cap = PAL_BOLETE[ri(3)];
    float yaw = 3.0f * rf();
    part_hex(g, prim_cap(0.12f * N, 0.7f), cap, v3_add(at, v3(0, 0.135f * N, 0)), v3(0, yaw, 0), one(), 0.06f);
}

static Mesh bolete_group(void) {
    Geo g = {};
    // The main mushroom is 1.45 times size. When the draw is under 0.6, a second of 0.8–1.0 stands
    // 0.17–0.22 to the side.
    bolete(&g, v3(0, 0, 0), 1.45f);
    if (rf() < 0.6f) {
        float N = rr(0.8f, 1.0f);
        float x = rr(0.17f, 0.22f), z = rr(-0.1f, 0.1f);
        bolete(&g, v3(x, 0, z), N);
    }
    return geo_mesh(&g);
}

static Mesh chanterelle_cluster(void) {
    Geo g = {};
    int n = 3 + (int)(3.0f * rf());
    for (int k = 0; k < n; k++) {
        float a = TAU * rf();
        // The first mushroom stands at the centre and skips the distance draw.
        float d = k >= 1 ? rr(0.06f, 0.15f) : 0.0f;
        // O runs from 1.08 to about 1.69.
        float O = rr(0.8f, 1.25f) * 1.35f;
        float tx = rr(-0.2f, 0.2f), tz = rr(-0.2f, 0.2f);
        float sa, ca;
        dm_sincosf(a, &sa, &ca);
        // Both parts tilt about the stem's foot, so the cap stays on the stem.
        M4 foot = m4_compose(v3(d * sa, 0, d * ca), v3(tx, 0, tz), one());
        // prim_cyl takes the top radius first (see hemp_geo's stalk). The stem is 0.014 at top and
        // 0.01 at foot, centred at 0.03·O so it stands on the foot. The cap above it is a funnel,
        // 0.05 wide at top and 0.014 at bottom.
        part_m(&g, prim_cyl(0.014f * O, 0.01f * O, 0.06f * O, 5), hexlin("#e8a030"),
               m4_mul(foot, m4_translate(0, 0.03f * O, 0)), 0.0f);
        Vector3 col = hexlin(PAL_CHANTERELLE[ri(3)]);
        part_m(&g, prim_cyl(0.05f * O, 0.014f * O, 0.045f * O, 7), col, m4_mul(foot, m4_translate(0, 0.07f * O, 0)),
               0.06f);
    }
    return geo_mesh(&g);
}

static Mesh fly_agaric(void) {
    Geo g = {};
    float O = rr(1.3f, 1.55f);
    Vector3 z0 = v3(0, 0, 0);
    // Stem, skirt, gill disc and red cap, all scaled by O. The cap sits at 0.2·O.
    part_hex(&g, prim_cyl(0.03f * O, 0.045f * O, 0.2f * O, 7), "#f2efe6", v3(0, 0.1f * O, 0), z0, one(), 0.04f);
    part_hex(&g, prim_cyl(0.05f * O, 0.04f * O, 0.022f * O, 7), "#f6f3ea", v3(0, 0.15f * O, 0), z0, one(), 0.0f);
    part_hex(&g, prim_cyl(0.12f * O, 0.11f * O, 0.015f * O, 8), "#f0ead8", v3(0, 0.2f * O, 0), z0, one(), 0.0f);
    part_hex(&g, prim_cap(0.13f * O, 0.62f), "#c8261c", v3(0, 0.2f * O, 0), z0, one(), 0.05f);
    float R = 0.13f * O;
    // Eight warts stepped 2.4 rad apart, so consecutive ones land far apart around the cap.
    for (int k = 0; k < 8; k++) {
        float phi = 2.4f * (float)k + rr(-0.2f, 0.2f);
        float e = rr(0.25f, 1.2f);
        float sp, cp, se, ce;
        dm_sincosf(phi, &sp, &cp);
        dm_sincosf(e, &se, &ce);
        // Each wart sits at elevation e on an ellipsoid of horizontal radius R and height 0.62·R
        // above the cap's base. The 0.62 is the factor given to prim_cap. The wart is tilted by e
        // to lie along the surface.
        Vector3 at = v3(sp * ce * R, 0.2f * O + 0.62f * se * R, cp * ce * R);
        part_hex(&g, prim_box(0.022f * O, 0.012f * O, 0.022f * O), "#fbf8f0", at, v3(e * cp, 0, -e * sp), one(),
                 0.0f);
    }
    return geo_mesh(&g);
}

// ---- the two group builders ----

void build_cover(void) {
    // The order of these calls fixes how the stream is consumed. Inserting or reordering one
    // changes every later cover and gatherable mesh. Slots are assigned without unloading, so
    // models_build releases M first.
    M.cover[0] = tuft_mesh(9, "#46602e", PAL_MEADOW, 5, 0.38f, 0.7f);
    M.cover[1] = grass_geo("#5f6331", PAL_STRAW, 5, 0.55f, 0.95f);
    M.cover[2] = grass_geo("#3d5f62", PAL_BLUE, 4, 0.35f, 0.6f);
    M.cover[3] = tuft_mesh(14, "#3c5529", PAL_THICK, 5, 0.75f, 1.2f);
    M.cover[4] = fern_mesh();
    M.cover[5] = bush_geo();
    M.cover[6] = bluebell_geo();
    M.cover[7] = daisy_geo();
    M.cover[8] = lupin_geo();
    M.cover[9] = tuft_mesh(7, "#58602f", PAL_STRAW, 5, 0.45f, 0.85f);
}

void build_gather(void) {
    // No count may exceed GATHER_VARIANTS (4); stones use all four. Slots past a kind's count are
    // left as they are, and gather_n records how many are filled.
    static const int counts[GATHER_KINDS] = {3, 4, 3, 2, 2, 2};
    for (int v = 0; v < counts[GATHER_STICKS]; v++) M.gather[GATHER_STICKS][v] = stick_pile();
    for (int v = 0; v < counts[GATHER_STONE]; v++) M.gather[GATHER_STONE][v] = stone_mesh();
    for (int v = 0; v < counts[GATHER_HEMP]; v++) M.gather[GATHER_HEMP][v] = hemp_geo();
    for (int v = 0; v < counts[GATHER_BOLETE]; v++) M.gather[GATHER_BOLETE][v] = bolete_group();
    for (int v = 0; v < counts[GATHER_CHANTERELLE]; v++) M.gather[GATHER_CHANTERELLE][v] = chanterelle_cluster();
    for (int v = 0; v < counts[GATHER_AMANITA]; v++) M.gather[GATHER_AMANITA][v] = fly_agaric();
    for (int k = 0; k < GATHER_KINDS; k++) M.gather_n[k] = counts[k];
}
