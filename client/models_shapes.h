// Shape helpers of the ground cover, gear and land builders that are worth
// calling on their own (the builders use them; the tests check them apart
// from the whole model set).
#pragma once
#include "client/geo.h"
#include "client/models.h"

struct BuildingStyle;
struct GroundPose;
struct World;

// ---- ground cover ----

// Appends the triangle twice, (a, b, c) and (a, c, b), so it shows from both
// sides; each vertex gets its own linear colour.
void tri2c(Geo *g, Vector3 a, Vector3 b, Vector3 c, Vector3 ca, Vector3 cb, Vector3 cc);
// A flat double-sided strip along a centre line of n points (2 to 4):
// width w0 at the first point to w1 at the last, measured across `side`,
// colour c0 to c1. A segment whose far end has narrowed below 0.0001 keeps
// only its first triangle.
void ribbon(Geo *g, const Vector3 *pts, int n, float w0, float w1, Vector3 side, Vector3 c0, Vector3 c1);
// A grass tuft of `blades` blades (3 triangles each, up-normals).
Mesh tuft_mesh(int blades, const char *base, const char *const *palette, int n, float h0, float h1);
// The straw and blue grass family: a tuft of 8 blades.
Mesh grass_geo(const char *base, const char *const *palette, int n, float h0, float h1);
Mesh fern_mesh(void);
Mesh bush_geo(void);
Mesh bluebell_geo(void);
Mesh daisy_geo(void);
Mesh lupin_geo(void);
Mesh hemp_geo(void);
Mesh stick_pile(void);

// ---- gear ----

// A helical cord around the z axis: ceil(10 |turns|) + 1 straight pole
// segments from z0 to z1.
void lacing(Geo *g, float z0, float z1, float turns, float radius, float phase, float cord_r,
            Vector3 colour);
// A closed loop of cord through n points (4 or 6) with a small knot at each
// corner.
void cord_loop(Geo *g, const Vector3 *pts, int n, Vector3 colour);
// A leather band wound around a haft along z in `turns` overlapping turns.
void strap_wrap(Geo *g, float z0, float z1, float radius, int turns);
// Point on the flint axe haft: radius and bow interpolated from its station
// table at `position` along the haft, pushed out by `offset`.
Vector3 branch_pt(float angle, float position, float offset);
// Half-width of the stone spear point at a height along the spear.
float spear_half_width(float h);

// ---- land ----

// One building in its own frame: origin at the centre of its footprint on
// the ground, length along z.
void make_building(Geo *opaque, Geo *glass, const BuildingStyle *style);
// Left and right edge of path point i of a road of n points (heights from
// ground_y + 0.07; the ribbons lift road r by a further 3 mm times r).
void path_edges(const World *w, int first, int n, int i, Vector3 *left, Vector3 *right);
// Village props in world space, on the ground where the layout puts them:
// the market stall at (-5, 8), the log stack centred at (x, z), a crate at
// its ground pose.
void village_market_stall(Geo *o);
void village_log_stack(Geo *o, float x, float z);
void village_crate(Geo *o, const GroundPose *p);
