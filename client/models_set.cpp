// The model set record, the trunk-profile lookup and the small utility
// meshes (kept apart from the builders that need the whole world).
#include <cstring>
#include "client/models.h"
#include "rules/dmath.h"
#include "rules/vmath.h"

ModelSet M;

int bole_at_height(int species, float y, float *cx, float *cz, float *r) {
    if (species < 0 || species >= TREE_SPECIES) return 0;
    const BoleProfile *p = &M.bole[species];
    int n = p->n > 8 ? 8 : p->n;
    if (n <= 1) return 0;
    // Written as "inside" so a NaN height is outside too.
    if (!(y >= p->y[0] && y <= p->y[n - 1])) return 0;
    int k = 0;
    while (k < n - 2 && y > p->y[k + 1]) k++;
    float span = p->y[k + 1] - p->y[k];
    float t = (y - p->y[k]) / (span > 0.0001f ? span : 0.0001f);
    if (cx) *cx = p->cx[k] + (p->cx[k + 1] - p->cx[k]) * t;
    if (cz) *cz = p->cz[k] + (p->cz[k + 1] - p->cz[k]) * t;
    if (r) *r = p->r[k] + (p->r[k + 1] - p->r[k]) * t;
    return 1;
}

static Vector3 unit_circle(int k, int n) {
    if (k >= n) k -= n; // the seam closes on the first point exactly
    float s, c;
    dm_sincosf((float)k / (float)n * 6.2831855f, &s, &c);
    return v3(c, 0, s);
}

Mesh unit_box_mesh(void) {
    Geo g = {};
    part(&g, prim_box(1, 1, 1), v3(1, 1, 1), v3(0, 0, 0.5f), v3(0, 0, 0), v3(1, 1, 1), 0.0f);
    return geo_mesh(&g);
}

Mesh ring_mesh(void) {
    Geo g = {};
    for (int k = 0; k < 24; k++) {
        Vector3 u0 = unit_circle(k, 24), u1 = unit_circle(k + 1, 24);
        Vector3 i0 = v3_scale(u0, 0.38f), o0 = v3_scale(u0, 0.48f);
        Vector3 i1 = v3_scale(u1, 0.38f), o1 = v3_scale(u1, 0.48f);
        // Angles grow from +X toward +Z, so (inner, outer next, outer)
        // winds counter-clockwise seen from above.
        geo_tri(&g, i0, o1, o0);
        geo_tri(&g, i0, i1, o1);
        geo_tri(&g, i0, o0, o1);
        geo_tri(&g, i0, o1, i1);
    }
    g.normals_up = 1;
    return geo_mesh(&g);
}

// The disc as a Geo, so a copy can be taken before it becomes a mesh.
Geo disc_geo(void) {
    Geo g = {};
    Vector3 c = v3(0, 0, 0);
    for (int k = 0; k < 10; k++) {
        Vector3 a = unit_circle(k, 10), b = unit_circle(k + 1, 10);
        geo_tri(&g, c, a, b);
        geo_tri(&g, c, b, a);
    }
    g.normals_up = 1;
    return g;
}
