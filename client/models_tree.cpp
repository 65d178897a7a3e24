// Trees, stumps and wood. Tree shapes come from the tree stream g_tr,
// reseeded before each variant so the three variants of a species share one
// skeleton; colours and bark spots come from g_vis.
#include <cmath>
#include <cstring>
#include "client/models.h"
#include "rules/dmath.h"
#include "rules/rng.h"
#include "rules/vmath.h"

// Builds the tree, stump, log, firewood and chip meshes and stores them in M. broadleaf_mesh and
// conifer_mesh draw every shape number from g_tr in a fixed order. The reduced and rootless
// variants still make each draw and only skip the geometry, so after tree_set reseeds g_tr with
// one seed per variant, the variants share a skeleton. Both builders also overwrite g_profile with
// their trunk rings, and tree_set keeps variant 0's copy in M.bole. Foliage colour comes from
// shade_leaves; bark patches, leaf jitter and stump roots draw from g_vis, not g_tr.
static const float TWO_PI = 6.2831855f;
static const float PI_F = 3.14159265f;

// Shape stream: any draw skipped in one variant but made in another would shift every later number
// and split the skeletons apart.
static Rng g_tr;
static BoleProfile g_profile; // trunk profile of the tree built last

// Crown blob capacity; blob_add drops extra blobs silently. A full four-limb broadleaf tree adds
// at most 1 + 4 x 4 + 2 = 19.
enum { MAX_BLOBS = 24 };
struct Blob {
    Vector3 c;
    float r;
};
struct BlobList {
    Blob b[MAX_BLOBS];
    int n;
};

static void blob_add(BlobList *l, Vector3 c, float r) {
    if (l->n < MAX_BLOBS) l->b[l->n++] = {c, r};
}

// Draws between lo and hi from the tree stream, so the value depends on how many draws came before
// it.
static float tr(float lo, float hi) { return rng_range(&g_tr, lo, hi); }
static float trf(void) { return rng_float(&g_tr); }
static Vector3 white(void) { return v3(1, 1, 1); }

// Horizontal unit direction at an azimuth (0 toward +X, turning toward -Z).
static Vector3 azimuth_dir(float az) {
    float s, c;
    dm_sincosf(az, &s, &c);
    // The sign on z makes the turn go toward -Z; for example az = pi/2 gives (0, 0, -1).
    return v3(c, 0, -s);
}

// Direction at an azimuth and an elevation above the horizontal.
static Vector3 elev_dir(float az, float el) {
    float sa, ca, se, ce;
    dm_sincosf(az, &sa, &ca);
    dm_sincosf(el, &se, &ce);
    // The horizontal part is scaled by cos(el) so the result stays unit length; el = 0 gives the
    // same vector as azimuth_dir(az).
    return v3(ca * ce, se, -sa * ce);
}

void tree_stream_seed(uint32_t seed) {
    rng_seed(&g_tr, (int32_t)seed);
}

// Points at the shared static, so the next tree build overwrites what it shows; copy the data out
// before building again.
const BoleProfile *tree_last_profile(void) {
    return &g_profile;
}

// Tapered cylinder whose thick end r0 sits at from (see the stump roots), returning early when the
// ends are closer than 0.0001 so the direction is never divided by zero.
void limb(Geo *g, Vector3 from, Vector3 to, float r0, float r1, int sides, Vector3 colour, float jitter) {
    Vector3 d = v3_sub(to, from);
    float L = sqrtf(v3_dot(d, d));
    if (L < 0.0001f) return;
    // Turns the cylinder's +Y axis onto the segment direction; the cylinder is then placed at the
    // segment's midpoint.
    Quat q = quat_from_to(v3(0, 1, 0), v3_scale(d, 1.0f / L));
    Vector3 mid = v3_scale(v3_add(from, to), 0.5f);
    part_m(g, prim_cyl(r1, r0, L, sides), colour, m4_compose_q(mid, q, v3(1, 1, 1)), jitter);
}

// Colours each whole triangle from index first onward by its face normal's y, biased by crown
// height h, going dark to mid to light, with a per-triangle brightness jitter.
void shade_leaves(Geo *g, int first, float h, float jitter) {
    static const Vector3 zero = {0, 0, 0};
    Vector3 dark = hexlin("#2b5c4c"), mid = hexlin("#3b7d3c"), light = hexlin("#86b84c");
    if (first < 0) first = 0;
    // Rounds first down to a triangle start; for example 7 becomes 6.
    first -= first % 3;
    for (int v = first; v + 2 < g->count; v += 3) {
        const float *p = g->pos + v * 3;
        Vector3 a = v3(p[0], p[1], p[2]), b = v3(p[3], p[4], p[5]), c = v3(p[6], p[7], p[8]);
        Vector3 n = v3_cross(v3_sub(b, a), v3_sub(c, a));
        float len = sqrtf(v3_dot(n, n));
        // The height bias adds (h - 0.5) x 0.5, from -0.25 to +0.25. A degenerate triangle counts
        // as level, and an upward face at h = 1 reaches 1.25 before the clamp below.
        float ny = (len < 1e-12f ? 0.0f : n.y / len) + (h - 0.5f) * 0.5f;
        Vector3 col = zero;
        // Only reachable for faces pointing almost straight down low in the crown; for example n.y
        // = -1 at h = 0 gives -1.25.
        if (ny < -1.0f) {
            col = dark;
        } else {
            if (ny > 1.0f) ny = 1.0f;
            if (ny >= 0.15f) {
                float t = (ny - 0.15f) / 0.8f;
                if (t > 1.0f) t = 1.0f;
                // Smoothstep from mid to light over ny 0.15..0.95, capped by 0.45h + 0.55 so low
                // blobs never reach full light. For example ny = 0.55 gives t = 0.5, which eases
                // to 0.5, then x 0.55 = 0.275 at h = 0.
                t = t * t * (3.0f - 2.0f * t) * (0.45f * h + 0.55f);
                col = v3_add(mid, v3_scale(v3_sub(light, mid), t));
            } else {
                // Maps ny from -0.7 up to 0.15 onto dark to mid; ny < 0.15 keeps t below 1, so
                // only the lower clamp is needed.
                float t = (ny + 0.7f) / 0.85f;
                if (t < 0.0f) t = 0.0f;
                col = v3_add(dark, v3_scale(v3_sub(mid, dark), t * t * (3.0f - 2.0f * t)));
            }
        }
        // Factor between 1 - jitter and 1 + jitter. Each triangle takes one g_vis number, so the
        // triangle count shifts every later g_vis draw.
        float k = (2.0f * rng_float(&g_vis) - 1.0f) * jitter + 1.0f;
        uint8_t r = (uint8_t)lin_to_srgb8(col.x * k), gg = (uint8_t)lin_to_srgb8(col.y * k);
        uint8_t bb = (uint8_t)lin_to_srgb8(col.z * k);
        // The same colour on all three vertices gives flat facets.
        for (int i = 0; i < 3; i++) {
            g->rgb[(v + i) * 3] = r;
            g->rgb[(v + i) * 3 + 1] = gg;
            g->rgb[(v + i) * 3 + 2] = bb;
        }
    }
}

// ---- broadleaf ----

struct BroadleafSpec {
    // Each pair is a lo..hi range drawn by broadleaf_mesh. e sets the limb height, a the lean, w
    // the wiggle, c the trunk radius, l the limb length, b the limb elevation, and f plus extra
    // the height above e.
    float e0, e1, a0, a1, w0, w1, c0, c1, l0, l1, b0, b1, f0, f1;
    float extra;
    // low_limbs makes the first two limbs start 0.5 lower and run 20% longer and thicker.
    int limbs;
    bool low_limbs;
};

static const BroadleafSpec BROADLEAF[3] = {
    {3.5f, 4.0f, 0.2f, 0.5f, 0.04f, 0.08f, 0.29f, 0.33f, 2.1f, 2.6f, 0.45f, 0.7f, 1.8f, 2.4f, 0.0f, 4, false},
    {4.3f, 4.8f, 0.3f, 0.6f, 0.05f, 0.10f, 0.24f, 0.28f, 1.5f, 1.9f, 0.7f, 0.95f, 1.8f, 2.4f, 0.8f, 3, false},
    {3.3f, 3.7f, 0.15f, 0.35f, 0.03f, 0.06f, 0.31f, 0.35f, 2.3f, 2.8f, 0.35f, 0.6f, 1.8f, 2.4f, 0.0f, 4, true},
};

struct TrunkLine {
    float S_cos, S_sin; // lean direction
    // The centreline's sideways offset is a x (y/Q)^2 plus a sine wiggle of amplitude w, both
    // along the lean direction.
    float a, w, Q;
};

static Vector3 trunk_at(const TrunkLine *t, float y) {
    float yq = y / t->Q;
    float off = t->a * yq * yq + t->w * dm_sinf(5.1f * yq);
    // At the trunk top, y = Q gives yq = 1 and an offset of a + w x sin(5.1).
    return v3(t->S_cos * off, y, -t->S_sin * off);
}

// Blob foliage: a squashed chiselled icosphere per blob, leaves on the full
// variant, then shaded by height in the crown.
static void foliage(Geo *g, const BlobList *bl, bool reduced) {
    float top = -1e30f;
    for (int i = 0; i < bl->n; i++) {
        // Blob centre plus 0.6r is roughly the top of a blob squashed to 0.62..0.78 of its height.
        float t = bl->b[i].c.y + 0.6f * bl->b[i].r;
        if (t > top) top = t;
    }
    for (int i = 0; i < bl->n; i++) {
        const Blob *b = &bl->b[i];
        int first = g->count;
        float squash = tr(0.62f, 0.78f), yaw = TWO_PI * trf(), tilt = tr(-0.2f, 0.2f);
        M4 m = m4_compose(b->c, v3(tilt, yaw, -tilt), v3(1, squash, 1));
        part_m(g, chis(prim_ico(b->r, 0), 0.22f * b->r), white(), m, 0.0f);
        for (int k = 0; k < 6; k++) {
            // These numbers are drawn even in reduced mode, so the next blob's squash and yaw
            // still match the full variant.
            float a = tr(-0.3f, 0.3f), pitch = tr(-0.75f, 0.3f), size = tr(0.75f, 1.05f);
            float width = tr(0.24f, 0.32f), roll = tr(-0.45f, 0.2f), droop = tr(0.15f, 0.35f);
            if (reduced) continue;
            // Six leaves spaced a sixth of a turn apart, each moved by up to 0.3 of a slot and
            // turned with the blob's yaw.
            float az = ((float)k + a) / 6.0f * TWO_PI + yaw;
            float len = (0.3f * b->r + 0.6f) * size;
            float sa, ca, sp, cp;
            dm_sincosf(az, &sa, &ca);
            dm_sincosf(pitch, &sp, &cp);
            // The leaf base sits at 0.7r on the blob, with its height scaled by squash to follow
            // the flattened shape.
            Vector3 at = v3_add(b->c, v3_scale(v3(ca * cp, squash * sp, -sa * cp), 0.7f * b->r));
            part(g, prim_leaflet(len, width * len, droop * len), white(), at, v3(0, az, roll),
                 v3(1, 1, 1), 0.0f);
        }
        // Maps the blob height to 0 at 4.5 below the crown top and 1 at the top. For example top
        // 10 and centre 8 give (8 - 5.5) / 4.5 = 0.56.
        float h = (b->c.y - (top - 4.5f)) / 4.5f;
        h = h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h);
        shade_leaves(g, first, h, 0.09f);
    }
}

Mesh broadleaf_mesh(int species, bool reduced, bool roots) {
    // Species outside 0..2 fall back to 0. The draws below are order-sensitive: reduced skips the
    // leaves, side limbs and extra blobs but not their numbers, and roots toggles only the root
    // geometry.
    if (species < 0 || species > 2) species = 0;
    const BroadleafSpec *sp = &BROADLEAF[species];
    float e = tr(sp->e0, sp->e1), a = tr(sp->a0, sp->a1), w = tr(sp->w0, sp->w1);
    float c = tr(sp->c0, sp->c1), l = tr(sp->l0, sp->l1), b = tr(sp->b0, sp->b1);
    float f = tr(sp->f0, sp->f1);
    Vector3 bark = hexlin("#6b5641");

    TrunkLine line;
    // The lean azimuth also turns the root and limb layouts, so the whole tree rotates with it.
    float S = TWO_PI * trf();
    dm_sincosf(S, &line.S_sin, &line.S_cos);
    line.a = a;
    line.w = w;
    // Q is the trunk top: limb height plus the species' extra height.
    line.Q = e + f + sp->extra;
    float Q = line.Q;

    static const float FACT[8] = {1.6f, 1.45f, 1.1f, 1.0f, 0.9f, 0.76f, 0.5f, 0.22f};
    // Eight rings run from 0.4 below ground to Q, and FACT tapers them from 1.6c to 0.22c. Since e
    // is at least 3.3, 0.6e is above 1.3 and the heights keep rising.
    const float ys[8] = {-0.4f, 0.05f, 0.5f, 1.3f, 0.6f * e, e, (Q + e) / 2, Q};
    LoftRing rings[8];
    memset(&g_profile, 0, sizeof g_profile);
    g_profile.n = 8;
    for (int i = 0; i < 8; i++) {
        Vector3 ctr = trunk_at(&line, ys[i]);
        float rx = FACT[i] * c * tr(0.95f, 1.05f);
        float rz = rx * tr(0.9f, 1.0f);
        rings[i] = {ys[i], rx, rz, ctr.x, ctr.z};
        g_profile.y[i] = ys[i];
        // The profile keeps the mean of the two radii as a single round radius.
        g_profile.r[i] = (rx + rz) / 2;
        g_profile.cx[i] = ctr.x;
        g_profile.cz[i] = ctr.z;
    }

    Geo g = {};
    // Drawn before the variant split so both trunks loft with the same phase.
    float phase = trf();
    if (!reduced) {
        LoftOpts o = {phase, 0.0f, 0.12f * c};
        part_m(&g, loft(rings, 8, 7, &o), bark, m4_identity(), 0.1f);
        // Dark bark patches.
        for (int v = 0; v < g.count; v += 3) {
            if (rng_float(&g_vis) < 0.3f) {
                for (int i = 0; i < 9; i++) g.rgb[v * 3 + i] = (uint8_t)((float)g.rgb[v * 3 + i] * 0.78f);
            }
        }
    } else {
        LoftOpts o = {phase, 0.0f, 0.0f};
        part_m(&g, loft(rings, 8, 5, &o), bark, m4_identity(), 0.1f);
    }

    // 4 or 5 roots, taking two tree-stream draws each whether or not roots are built.
    int nroots = 4 + (int)(2.0f * trf());
    for (int i = 0; i < nroots; i++) {
        float ang = ((float)i + tr(-0.25f, 0.25f)) / (float)nroots * TWO_PI + S;
        // The root end lies at m = 0.75..1.05 x c / 0.3 from the axis; for example c = 0.3 gives
        // 0.75..1.05.
        float m = tr(0.75f, 1.05f) * c / 0.3f;
        float h = tr(0.45f, 0.7f);
        if (!roots) continue;
        float sa, ca;
        dm_sincosf(ang, &sa, &ca);
        limb(&g, v3(ca * c / 2, h, -sa * c / 2), v3(ca * m, -0.15f, -sa * m), 0.55f * c, 0.05f, 4, bark,
             0.1f);
    }

    BlobList bl = {};
    Vector3 topc = trunk_at(&line, Q);
    blob_add(&bl, v3(topc.x, Q + 0.5f, topc.z), tr(1.3f, 1.6f));
    for (int j = 0; j < sp->limbs; j++) {
        bool low = sp->low_limbs && j < 2;
        // Limbs are spread evenly around the trunk, jittered by up to 0.3 of a slot and turned 0.9
        // rad from the lean.
        float F = ((float)j + tr(-0.3f, 0.3f)) / (float)sp->limbs * TWO_PI + S + 0.9f;
        float G = e + tr(-0.15f, 0.9f);
        float H = tr(0.85f, 1.15f) * l;
        if (low) {
            G -= 0.5f;
            H *= 1.2f;
        }
        float beta = tr(0.85f, 1.15f) * b;
        Vector3 A = trunk_at(&line, G);
        // The limb elbow E1 lies 0.55H out along elevation beta. The tip T continues 0.5H out,
        // steeper by 0.15..0.45 rad.
        Vector3 E1 = v3_add(A, v3_scale(elev_dir(F, beta), 0.55f * H));
        float F2 = F + tr(-0.35f, 0.35f), beta2 = beta + tr(0.15f, 0.45f);
        Vector3 T = v3_add(E1, v3_scale(elev_dir(F2, beta2), 0.5f * H));
        float O = (low ? 0.62f : 0.48f) * c;
        // Side branch numbers are drawn by every variant.
        float side_turn = tr(0.7f, 1.1f);
        // The side branch turns left or right of the limb by 0.7..1.1 rad and rises by up to 0.8
        // of its own reach.
        float side_az = trf() < 0.5f ? F - side_turn : F + side_turn;
        float P = tr(0.35f, 0.5f);
        float rise = tr(0.4f, 0.8f) * P * H;
        Vector3 side_tip = v3_add(E1, v3_add(v3_scale(azimuth_dir(side_az), P * H), v3(0, rise, 0)));
        if (!reduced) {
            limb(&g, A, E1, O, 0.65f * O, 5, bark, 0.08f);
            limb(&g, E1, T, 0.65f * O, 0.3f * O, 4, bark, 0.08f);
            limb(&g, E1, side_tip, 0.4f * O, 0.15f * O, 3, bark, 0.08f);
        } else {
            // Reduced trees draw one straight limb from base to tip, so the tip blob stays where
            // the full tree puts it.
            limb(&g, A, T, O, 0.3f * O, 3, bark, 0.08f);
        }
        blob_add(&bl, v3(T.x, T.y + 0.35f, T.z), tr(1.15f, 1.5f));
        // Drawn even when the side blob is skipped, to keep the stream aligned.
        float side_r = tr(0.85f, 1.1f);
        if (!reduced) blob_add(&bl, v3(side_tip.x, side_tip.y + 0.25f, side_tip.z), side_r);
        for (int k = 0; k < 2; k++) {
            float off = tr(-1.4f, 1.4f), dist = tr(0.8f, 1.2f), hoff = tr(-0.5f, 0.8f);
            float r = tr(0.75f, 1.05f);
            if (reduced) continue;
            Vector3 p = v3_add(T, v3_scale(azimuth_dir(F + off), dist));
            blob_add(&bl, v3(p.x, p.y + hoff, p.z), r);
        }
    }
    // Extra crown blobs sit around the trunk 0.6 above midway between e and Q.
    float hm = 0.6f + (Q + e) / 2;
    Vector3 cm = trunk_at(&line, hm);
    for (int k = 0; k < 2; k++) {
        float az = TWO_PI * trf(), dist = tr(0.3f, 0.9f), r = tr(1.2f, 1.5f);
        // The rise is drawn only when there is room; with at most 17 blobs before this loop, both
        // variants make the draw.
        if (bl.n < MAX_BLOBS) {
            float rise = tr(0.0f, 0.8f);
            Vector3 p = v3_add(cm, v3_scale(azimuth_dir(az), dist));
            blob_add(&bl, v3(p.x, hm + rise, p.z), r);
        }
    }

    foliage(&g, &bl, reduced);
    // The leaves give the full variant up-normals throughout; the reduced
    // one takes them too, or a tree would change brightness when it
    // switches detail level.
    g.normals_up = 1;
    return geo_mesh(&g);
}

// ---- conifer ----

Mesh conifer_mesh(bool reduced, bool roots) {
    // Hc is the height, u the base radius, S the lean azimuth and v the lean at the top, which
    // grows with (y/Hc)^2.
    float Hc = tr(8.2f, 9.2f), u = tr(0.24f, 0.27f), S = TWO_PI * trf(), v = tr(0.05f, 0.2f);
    float Ss, Sc;
    dm_sincosf(S, &Ss, &Sc);
    auto offset = [&](float y) {
        float k = v * (y / Hc) * (y / Hc);
        return v3(Sc * k, y, -Ss * k);
    };
    Vector3 bark = hexlin("#54443a");
    const float ys[5] = {-0.4f, 0.05f, 0.6f, 0.55f * Hc, Hc};
    // The rings taper from 1.5u at the flared base to 0.04 at the tip.
    const float rxs[5] = {1.5f * u, 1.35f * u, u, 0.7f * u, 0.04f};
    const float rzs[5] = {1.5f * u, 1.3f * u, u, 0.7f * u, 0.04f};
    LoftRing rings[5];
    memset(&g_profile, 0, sizeof g_profile);
    g_profile.n = 5;
    for (int i = 0; i < 5; i++) {
        Vector3 ctr = offset(ys[i]);
        rings[i] = {ys[i], rxs[i], rzs[i], ctr.x, ctr.z};
        g_profile.y[i] = ys[i];
        g_profile.r[i] = (rxs[i] + rzs[i]) / 2;
        g_profile.cx[i] = ctr.x;
        g_profile.cz[i] = ctr.z;
    }
    Geo g = {};
    float phase = trf();
    LoftOpts o = {phase, 0.0f, reduced ? 0.0f : 0.1f * u};
    part_m(&g, loft(rings, 5, reduced ? 4 : 6, &o), bark, m4_identity(), 0.1f);

    // Four roots a quarter turn apart; their numbers are drawn even without roots.
    for (int j = 0; j < 4; j++) {
        float ang = ((float)j + tr(-0.25f, 0.25f)) * 0.25f * TWO_PI + S;
        float reach = tr(0.6f, 0.85f), h = tr(0.35f, 0.55f);
        if (!roots) continue;
        float sa, ca;
        dm_sincosf(ang, &sa, &ca);
        limb(&g, v3(ca * u / 2, h, -sa * u / 2), v3(ca * reach, -0.12f, -sa * reach), u / 2, 0.04f, 4,
             bark, 0.1f);
    }

    // Rim points per tier; rim holds the full variant's 12.
    int p = reduced ? 8 : 12;
    for (int t = 0; t < 6; t++) {
        float N = (float)t / 5.0f;
        float q = 2.5f - 0.6f * N;
        float rho = (1.9f - 1.2f * N) * tr(0.92f, 1.08f);
        // Six tiers with N from 0 at the bottom to 1 at the top. Radius narrows from 1.9 to 0.7,
        // cone height from 2.5 to 1.9, and the base climbs from 2.5 to Hc - 2.
        float yb = 2.5f + N * (Hc - 4.5f);
        float rx = tr(-0.06f, 0.06f), ry = TWO_PI * trf(), rz = tr(-0.06f, 0.06f);
        Vector3 at = offset(yb);
        at.y = yb - 0.05f * q;
        Geo tier = {};
        Vector3 rim[12];
        for (int k = 0; k < p; k++) {
            float s, c;
            dm_sincosf((float)k / (float)p * TWO_PI, &s, &c);
            // Even points lie on the rim; odd points are pulled in to 0.86 and raised, which makes
            // the edge zigzag.
            rim[k] = (k % 2 == 0) ? v3(c * rho, 0, -s * rho) : v3(c * 0.86f * rho, 0.06f * q, -s * 0.86f * rho);
        }
        for (int k = 0; k < p; k++) {
            Vector3 a = rim[k], b = rim[(k + 1) % p];
            geo_tri(&tier, a, b, v3(0, q, 0));
            // The lower cone uses reversed winding, so it faces down as the tier's underside.
            geo_tri(&tier, b, a, v3(0, 0.4f * q, 0));
        }
        chisel_geo(&tier, 0.08f * rho);
        int first = g.count;
        part(&g, tier, white(), at, v3(rx, ry, rz), v3(1, 1, 1), 0.0f);
        // Upper tiers get a larger height value and shade lighter; the loop below then scales red
        // by 0.8 and green by 0.9.
        shade_leaves(&g, first, 0.5f * N + 0.15f, 0.08f);
        for (int i = first; i < g.count; i++) {
            g.rgb[i * 3] = (uint8_t)((float)g.rgb[i * 3] * 0.8f);
            g.rgb[i * 3 + 1] = (uint8_t)((float)g.rgb[i * 3 + 1] * 0.9f);
        }
    }
    return geo_mesh(&g);
}

// ---- sets and wood ----

void tree_set(int s) {
    // Bad species return before any g_vis draw. Every variant starts from the same seed: variant 0
    // is full with roots, variant 1 is reduced without roots, and any other is full without roots.
    if (s < 0 || s >= TREE_SPECIES) return;
    // The seed goes through an unsigned word: a float in [0, 1) times 2^32
    // fits 32 unsigned bits but not a signed int.
    uint32_t seed = (uint32_t)((double)rng_float(&g_vis) * 4294967296.0);
    for (int v = 0; v < TREE_VARIANTS; v++) {
        tree_stream_seed(seed);
        Mesh m = s < 3 ? broadleaf_mesh(s, v == 1, v == 0) : conifer_mesh(v == 1, v == 0);
        UnloadMesh(&M.tree_models[v][s]);
        M.tree_models[v][s] = m;
        // Only the full variant's trunk profile is kept.
        if (v == 0) M.bole[s] = g_profile;
    }
}

static M4 along_z(Vector3 at) {
    // A quarter turn about X lays a cylinder's +Y axis along +Z.
    return m4_compose(at, v3(PI_F / 2, 0, 0), v3(1, 1, 1));
}

Mesh stump_mesh(void) {
    Geo g = {};
    // The trunk spans 0.22 +/- 0.325 and ends at 0.545; the 0.03 thick cut disc at 0.555 spans
    // 0.54..0.57 and sits on top of it.
    part_hex(&g, chis(prim_cyl(0.28f, 0.42f, 0.65f, 7), 0.03f), "#6b5641", v3(0, 0.22f, 0), v3(0, 0, 0),
             v3(1, 1, 1), 0.1f);
    part_hex(&g, prim_cyl(0.26f, 0.26f, 0.03f, 7), "#d6b07a", v3(0, 0.555f, 0), v3(0, 0, 0), v3(1, 1, 1),
             0.0f);
    Vector3 bark = hexlin("#6b5641");
    for (int i = 0; i < 5; i++) {
        // Five roots about a fifth of a turn apart. They draw from g_vis, so each call gives a
        // different stump.
        float ang = rng_range(&g_vis, -0.2f, 0.2f) + (float)i * TWO_PI / 5.0f;
        float reach = rng_range(&g_vis, 0.75f, 1.0f);
        float h = rng_range(&g_vis, 0.4f, 0.55f);
        float sa, ca;
        dm_sincosf(ang, &sa, &ca);
        // Started 0.2 below the drawn height, so that the root's thick end
        // stays inside the trunk instead of rising through the cut face.
        limb(&g, v3(ca * 0.15f, h - 0.2f, -sa * 0.15f), v3(ca * reach, -0.15f, -sa * reach), 0.17f, 0.05f, 4, bark,
             0.1f);
    }
    return geo_mesh(&g);
}

void build_log(void) {
    Geo g = {};
    // A unit-length log along Z. Each end disc is slightly narrower than the end it caps, 0.8
    // against 0.88 at +Z and 0.92 against 1.0 at -Z.
    part_m(&g, prim_cyl(0.88f, 1.0f, 1.0f, 8), hexlin("#6b5641"), along_z(v3(0, 0, 0)), 0.06f);
    part_m(&g, prim_cyl(0.8f, 0.8f, 0.02f, 8), hexlin("#d6b07a"), along_z(v3(0, 0, 0.5f)), 0.0f);
    part_m(&g, prim_cyl(0.92f, 0.92f, 0.02f, 8), hexlin("#d6b07a"), along_z(v3(0, 0, -0.5f)), 0.0f);
    UnloadMesh(&M.log);
    M.log = geo_mesh(&g);
}

Mesh firewood_mesh(void) {
    Geo g = {};
    // A 0.42 long billet whose end discs sit at its ends, +/-0.21.
    part_m(&g, prim_cyl(0.09f, 0.09f, 0.42f, 7), hexlin("#7a5638"), along_z(v3(0, 0, 0)), 0.06f);
    part_m(&g, prim_cyl(0.085f, 0.085f, 0.01f, 7), hexlin("#d6b07a"), along_z(v3(0, 0, 0.21f)), 0.0f);
    part_m(&g, prim_cyl(0.085f, 0.085f, 0.01f, 7), hexlin("#d6b07a"), along_z(v3(0, 0, -0.21f)), 0.0f);
    return geo_mesh(&g);
}

void build_chips(void) {
    Geo chip = {}, leaf = {}, cube = {};
    part(&chip, chis(prim_box(0.055f, 0.012f, 0.03f), 0.004f), white(), v3(0, 0, 0), v3(0, 0.3f, 0),
         v3(1, 1, 1), 0.08f);
    part(&leaf, prim_leaflet(0.1f, 0.045f, 0.012f), white(), v3(-0.05f, 0, 0), v3(0, 0, 0), v3(1, 1, 1),
         0.06f);
    part(&cube, prim_box(1, 1, 1), white(), v3(0, 0, 0), v3(0, 0, 0), v3(1, 1, 1), 0.0f);
    // M.chips holds, in order, the wood chip, the leaf and the unit cube; the old meshes are
    // unloaded first.
    for (int i = 0; i < 3; i++) UnloadMesh(&M.chips[i]);
    M.chips[0] = geo_mesh(&chip);
    M.chips[1] = geo_mesh(&leaf);
    M.chips[2] = geo_mesh(&cube);
}
