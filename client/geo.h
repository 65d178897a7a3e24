// Mesh builder: a growable flat-shaded triangle soup with per-vertex sRGB
// bytes (Geo), the primitives every model is made of, and the conversion of
// a finished Geo into a Mesh.
//
// A Geo is born zeroed, grows through geo_tri / tri_out / geo_append and ends
// in exactly one of: geo_mesh, part_m / part / part_hex (consumed), geo_free.
// Primitives return fresh Geos centred on the origin that the caller ends
// the same way.
#pragma once
#include <cstdint>
#include "platform/types.h"
#include "platform/mesh.h"
#include "rules/rng.h"
#include "client/cbase.h"

struct Geo {
    float *pos;         // 3 floats per vertex
    uint8_t *rgb;       // 3 sRGB bytes per vertex
    int32_t count;      // vertices in use, a multiple of 3
    int32_t cap;        // 0 or 96 * 2^k
    uint8_t normals_up; // mesh gets (0, 1, 0) normals instead of face normals
};

// One ring of a loft: point at angle t is (cx + rx sin t, y, cz + rz cos t).
struct LoftRing {
    float y, rx, rz, cx, cz;
};

struct LoftOpts {
    float phase;  // added to every segment angle; 0 means pi / segments
    float gap;    // half-width (radians) of an opening facing +Z; 0 closed
    float chisel; // amplitude for chisel_geo afterwards; 0 none
};

// The shared cosmetic stream; model builders reseed it.
extern Rng g_vis;
enum { G_VIS_SEED = 20261117 };

uint8_t *geo_tri(Geo *g, Vector3 a, Vector3 b, Vector3 c);
uint8_t *tri_out(Geo *g, Vector3 a, Vector3 b, Vector3 c);
void geo_append(Geo *dst, const Geo *src);
Geo geo_copy(const Geo *src);
void geo_apply(Geo *g, M4 m);
void geo_free(Geo *g);

Geo prim_box(float w, float h, float d);
Geo prim_cyl(float rt, float rb, float h, int n);
Geo prim_cone(float r, float h, int n);
Geo prim_ico(float r, int s);
Geo prim_octa(float r);
Geo prim_cap(float r, float k);
Geo prim_prism(float w, float h, float d);
Geo prim_leaflet(float l, float b, float c);

void chisel_geo(Geo *g, float a);
Geo chis(Geo g, float a);
Geo loft(const LoftRing *rings, int m, int n, const LoftOpts *opts);
float ring_rz(const LoftRing *rings, int m, float y);

// Transforms, colours (one g_vis draw per triangle) and appends the part;
// the part's blocks are freed.
void part_m(Geo *dst, Geo g, Vector3 colour, M4 m, float jitter);
void part(Geo *dst, Geo g, Vector3 colour, Vector3 pos, Vector3 rot, Vector3 scale, float jitter);
void part_hex(Geo *dst, Geo g, const char *hex, Vector3 pos, Vector3 rot, Vector3 scale, float jitter);
Geo pole_geo(Vector3 from, Vector3 to, float r, Vector3 colour);

// Uploaded Mesh (never empty); the Geo is freed and zeroed.
Mesh geo_mesh(Geo *g);
// Whether meshes made by geo_mesh keep their vertex arrays in memory after
// the upload (the default): the model hashes of tests and tools read them.
// A game frees them, as only the GPU copy is drawn.
void geo_keep_arrays(bool keep);

// The chisel key of a position (unsigned 32-bit, rounding to 1/997 m);
// exposed for the tests.
uint32_t geo_chisel_key(float x, float y, float z);
