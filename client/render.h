// The 3D renderer: the scene queues single meshes (items) and instanced
// meshes (batches) each frame, then render_frame draws them under a view:
// a shadow map from the sun or moon, the sky, then opaque, transparent and
// overlay geometry, lit in linear light (hemisphere ambient, one
// directional light with 3x3 PCF shadows, up to four fire lights), with
// distance haze and depth fog.
//
// Invariant: the submission lists are fixed arrays refilled every frame;
// nothing here allocates after render_init. Submissions past the
// capacities, with a null, empty or not uploaded mesh, are dropped.
// Edge cases: render_begin must come before the first submission of a
// frame; without a window (headless) the lists, sky_at and the camera
// matrices still work and render_frame draws nothing.
#pragma once
#include <cstdint>

#include "client/cbase.h"
#include "platform/gfx3d.h"
#include "platform/mesh.h"
#include "platform/types.h"

enum {
    RENDER_MAX_ITEMS = 8192,
    RENDER_MAX_BATCHES = 96,
    RENDER_FIRES = 4,
    RENDER_PUSHERS = 8,
};

// Item flags.
enum {
    RF_SHADOW = 0x1,       // drawn into the shadow map
    RF_RECEIVE = 0x2,      // lit items: receives shadows
    RF_UNLIT = 0x4,        // vertex colour x colour, haze and fog, no light
    RF_TRANSPARENT = 0x8,  // unlit, after the opaque geometry, no depth writes
    RF_NOFOG = 0x10,       // no fog
    RF_GRASS = 0x20,       // batches: wind sway and pushers, no culling
    RF_GLOW = 0x40,        // lit, emissive 0.62 x the horizon colour
    RF_FADE = 0x80,        // batches: dithered fade near the camera-player line
    RF_OVERLAY = 0x100,    // unlit, drawn last without depth test
    RF_EMISSIVE = 0x200,   // lit, emissive = the view's emissive colour
};

struct RenderItem {
    const Mesh *mesh;
    Matrix transform;
    uint16_t flags;
    Color colour;
};

// The transforms belong to the caller and must stay valid until
// render_frame returns.
struct RenderBatch {
    const Mesh *mesh;
    const Matrix *transforms;
    int32_t count;
    uint16_t flags;
};

struct RenderView {
    Vector3 cam_pos;
    Vector3 cam_target;
    float fovy;                       // degrees
    float time;                       // animation time, s (grass wind)
    float day;                        // 0..1: 0 and 1 midnight, 0.5 noon
    Vector3 focus;                    // shadow centre, haze anchor, fade target
    Vector3 emissive;                 // linear, added to RF_EMISSIVE items
    Vector3 fire_pos[RENDER_FIRES];
    float fire_k[RENDER_FIRES];       // strength; <= 0 switches a fire off
    float haze;                       // 0..1
    float pushers[RENDER_PUSHERS][4]; // x, y, z, radius (<= 0: off)
    bool doll;                        // character-preview lighting
    Vector3 doll_light;               // preview light direction, any length
    RenderTexture *target;            // null: the current target
};

// Sky and light for a time of day. Colours are linear; hemi colours are
// already multiplied by the ambient scale, sun_col by the intensity.
struct SkyState {
    float sun_h;           // the sun direction's height, -1..1
    Vector3 top, bottom;   // zenith and horizon
    Vector3 hemi_sky, hemi_ground;
    Vector3 sun_col;
    Vector3 sun_dir;
    Vector3 light_dir;     // sun by day, moon by night, never below ~4.6 deg
    Vector3 moon_dir;
};
static_assert(sizeof(SkyState) == 25 * sizeof(float), "SkyState is 25 floats");

// Shaders, materials and the shadow target; once, after the window exists.
// Returns 1 when every program compiled and linked (0 headless or on a
// failure, which is logged; drawing then skips what is missing).
int render_init(void);
void render_begin(void);
void render_item(const Mesh *mesh, M4 transform, uint16_t flags, Color colour);
void render_batch(const Mesh *mesh, const Matrix *transforms, int count, uint16_t flags);
// Draws the lists into the current target (or view->target); width and
// height are the target's size in pixels.
void render_frame(const RenderView *view, int width, int height);

SkyState sky_at(float day);
// The camera's view-projection of the last render_frame; set puts one back
// (a preview rendered after the main view keeps the main one for the HUD).
Matrix render_view_proj(void);
void render_set_view_proj(Matrix vp);
// A world point in pixels of a width x height target; *visible is false for
// points behind (or nearly at) the camera, which still land somewhere.
Vector2 render_project(Vector3 p, int width, int height, bool *visible);

// The queued lists (for tests and tools).
int render_item_count(void);
const RenderItem *render_items(void);
int render_batch_count(void);
const RenderBatch *render_batches(void);

// Whether an item may show under a view-projection: false only when the
// bounding sphere of its mesh (from the mesh's vertices, kept per mesh and
// found anew when they change) lies wholly outside the clip volume. Items
// outside the camera's view are not drawn, and casters outside the shadow
// light's box are not drawn into the shadow map.
bool render_item_in_view(const RenderItem *it, Matrix vp);

// ---- Diagnostics (tests) ----

// Program handles after render_init, in the order lit, lit instanced, lit
// grass, lit instanced fading, unlit, depth, depth instanced, sky; 0 where
// it failed.
enum { RENDER_PROGRAMS = 8 };
unsigned int render_program(int i);
// The shadow light's view-projection render_frame would use for a view
// (works headless; the shadow map's size is the quality level's then).
Matrix render_light_view_proj(const RenderView *view);
// Items the last render_frame drew in its main pass and into the shadow
// map (what the culling left).
void render_last_draws(int *items, int *casters);
// The shadow target's framebuffer is complete.
bool render_shadow_complete(void);
int render_shadow_size(void);

// ---- Quality levels ----

// high is the full look; medium and low shrink the shadow map and thin the
// scene (ground cover density, level-of-detail and vegetation distances).
// lowest is for software GL: ground cover only close to the player (a few
// percent beyond), trees dropped past a distance that the nearer fog
// hides, and a smaller shadow map over a smaller area around the player.
enum { QUALITY_HIGH = 0, QUALITY_MEDIUM = 1, QUALITY_LOW = 2, QUALITY_LOWEST = 3, QUALITY_LEVELS = 4 };

struct RenderQuality {
    int32_t level;
    int32_t shadow_size;  // shadow map edge in texels
    float cover_density;  // fraction of ground cover instances drawn
    float distance_scale; // factor on level-of-detail and vegetation distances
    // The cheap level's cuts; 0 where a level has none.
    float cover_full;     // metres around the player where all cover shows
                          // (cover_density applies beyond)
    float tree_reach;     // metres from the camera past which no tree is
                          // drawn, and far trees outside the view are left out
    float fog_near, fog_far; // fog range in metres of view depth (0: 90..460)
    float shadow_extent;  // half the shadow map's width in metres (0: 55)
    int32_t shadow_pcf;   // 1: shadow edges filtered over 3x3 texels; 0: one
    float render_scale;   // the world drawn at this fraction of the screen's
                          // width and height, then stretched (1: full size)
};

// The parameters of a level (out-of-range levels give high's).
RenderQuality render_quality_of(int level);
// The level in use (high until set). Setting it remakes the shadow target
// when its size changes.
RenderQuality render_quality(void);
void render_set_quality(int level);
// "high", "medium", "low", "lowest"; parse gives -1 for anything else.
const char *render_quality_name(int level);
int render_quality_parse(const char *text);
// The level's own file in the settings folder (RENDER_QUALITY_FILE, one
// word). Load sets the level from it and returns it (high when the file is
// missing or unreadable); save writes the level in use, true on success.
#define RENDER_QUALITY_FILE "quality.cfg"
int render_quality_load(void);
bool render_quality_save(void);
