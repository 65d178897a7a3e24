// The GL side of the renderer: the seven programs, their materials, the
// shadow target and the frame itself.
#include "client/render_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------- sources

// The standard sRGB curves, matching srgb_to_lin / lin_to_srgb; the encoder
// clamps first.
static const char *const COLOUR_FNS =
    "vec3 toLin(vec3 c) {\n"
    "  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));\n"
    "}\n"
    "vec3 toSrgb(vec3 c) {\n"
    "  c = clamp(c, 0.0, 1.0);\n"
    "  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));\n"
    "}\n";

// Haze toward hazeCol with distance (weaker high above the anchor), then
// fog toward the horizon colour with view depth.
static const char *const HAZE_FOG =
    "uniform vec3 fogCol;\n"
    "uniform vec3 camPos;\n"
    "uniform vec3 camFwd;\n"
    "uniform vec2 fogRange;\n"
    "uniform int fogOn;\n"
    "uniform vec3 hazeCol;\n"
    "uniform vec3 hazeAt;\n"
    "uniform vec2 hazeK;\n"
    "vec3 hazeFog(vec3 col, vec3 p) {\n"
    "  float d = max(distance(p, camPos) - 5.0, 0.0);\n"
    "  float k = (1.0 - exp(-d * hazeK.y)) * hazeK.x * clamp(1.0 - (p.y - hazeAt.y - 5.0) / 45.0, 0.35, 1.0);\n"
    "  col = mix(col, hazeCol, k);\n"
    "  if (fogOn == 1) col = mix(col, fogCol, smoothstep(fogRange.x, fogRange.y, dot(p - camPos, camFwd)));\n"
    "  return col;\n"
    "}\n";

// Lit vertex stage, shared by the four lit programs through the INST, GRASS and FADE defines.
// Grass sway scales with the local height p.y, so a blade's base at y 0 stays rooted, and its
// phase comes from the instance translation M[3], so neighbouring tufts move out of step. A pusher
// bends vertices within its radius and within 2 m of its height: at radius 1 and 0.5 m away, k is
// 0.5, so a tip at p.y 1 moves 0.375 m outward and 0.225 m down. INST multiplies mvp by the moved
// world position w, while the single-mesh path uses the untouched local position.
static const char *const LIT_VS =
    "in vec3 vertexPosition;\n"
    "in vec3 vertexNormal;\n"
    "in vec4 vertexColor;\n"
    "#ifdef INST\n"
    "in mat4 instanceTransform;\n"
    "#endif\n"
    "uniform mat4 mvp;\n"
    "uniform mat4 matModel;\n"
    "uniform vec4 colDiffuse;\n"
    "uniform float uTime;\n"
    "#ifdef GRASS\n"
    "uniform vec4 pushers[8];\n"
    "#endif\n"
    "out vec3 fragPosition;\n"
    "out vec3 fragNormal;\n"
    "out vec4 fragColor;\n"
    "flat out vec3 fragTint;\n"
    "void main() {\n"
    "#ifdef INST\n"
    "  mat4 M = instanceTransform;\n"
    "#else\n"
    "  mat4 M = matModel;\n"
    "#endif\n"
    "  vec3 p = vertexPosition;\n"
    "#ifdef GRASS\n"
    "  float gx = M[3].x, gz = M[3].z;\n"
    "  float sway = sin(1.8 * uTime + 0.35 * gx + 0.25 * gz) + 0.5 * sin(3.1 * uTime + 0.8 * gx);\n"
    "  p.x += 0.09 * sway * p.y;\n"
    "  p.z += 0.05 * sway * p.y;\n"
    "#endif\n"
    "  vec4 w = M * vec4(p, 1.0);\n"
    "#ifdef GRASS\n"
    "  for (int i = 0; i < 8; i++) {\n"
    "    vec4 q = pushers[i];\n"
    "    if (q.w <= 0.0) continue;\n"
    "    vec2 off = w.xz - q.xz;\n"
    "    float l = length(off);\n"
    "    if (l < q.w && abs(w.y - q.y) < 2.0) {\n"
    "      float k = 1.0 - l / q.w;\n"
    "      vec2 dir = l < 0.001 ? vec2(1.0, 0.0) : off / l;\n"
    "      w.xz += dir * (k * q.w * 0.75 * min(p.y, 1.0));\n"
    "      w.y -= k * 0.45 * p.y;\n"
    "    }\n"
    "  }\n"
    "#endif\n"
    "  fragPosition = w.xyz;\n"
    "  fragNormal = normalize(mat3(M) * vertexNormal);\n"
    "  fragColor = vertexColor;\n"
    "  fragTint = toLin(colDiffuse.rgb);\n"
    "#ifdef INST\n"
    "  gl_Position = mvp * w;\n"
    "#else\n"
    "  gl_Position = mvp * vec4(p, 1.0);\n"
    "#endif\n"
    "}\n";

// Lambert shading (albedo over pi) from the hemisphere ambient, the shadowed directional light and
// four fires, encoded to sRGB before haze and fog. shadowAt counts a point outside the map's
// square or past its far plane as lit, and averages (2*pcf+1)^2 biased depth tests, so 9 samples
// at pcf 1 and one at pcf 0. A fire reaches zero at 16 m. At 8 m the window r is 1 - 0.5^4 =
// 0.9375 and the falloff 8^-1.3 is about 0.067. With FADE, fragments within 1.3 to 2.6 m of the
// camera-to-fadeTo line, or within 2.2 to 3.6 m of the camera, are discarded against screen noise,
// capped at 88%.
static const char *const LIT_FS =
    "in vec3 fragPosition;\n"
    "in vec3 fragNormal;\n"
    "in vec4 fragColor;\n"
    "flat in vec3 fragTint;\n"
    "uniform vec3 hemiSky;\n"
    "uniform vec3 hemiGround;\n"
    "uniform vec3 sunCol;\n"
    "uniform vec3 sunDir;\n"
    "uniform vec3 emissive;\n"
    "uniform vec4 fire0;\n"
    "uniform vec4 fire1;\n"
    "uniform vec4 fire2;\n"
    "uniform vec4 fire3;\n"
    "uniform mat4 lightVP;\n"
    "uniform int receive;\n"
    "uniform int pcf;\n"
    "uniform int fade;\n"
    "uniform vec3 fadeTo;\n"
    "uniform sampler2D shadowMap;\n"
    "out vec4 finalColor;\n"
    "%s"
    "float shadowAt(vec3 p) {\n"
    "  vec4 c = lightVP * vec4(p, 1.0);\n"
    "  vec3 s = c.xyz / c.w * 0.5 + 0.5;\n"
    "  if (s.x < 0.0 || s.x > 1.0 || s.y < 0.0 || s.y > 1.0 || s.z >= 1.0) return 1.0;\n"
    "  vec2 texel = 1.0 / vec2(textureSize(shadowMap, 0));\n"
    "  float lit = 0.0;\n"
    "  int r = pcf;\n"
    "  for (int y = -r; y <= r; y++)\n"
    "    for (int x = -r; x <= r; x++)\n"
    "      lit += texture(shadowMap, s.xy + vec2(x, y) * texel).r >= s.z - 0.0006 ? 1.0 : 0.0;\n"
    "  return lit / float((2 * r + 1) * (2 * r + 1));\n"
    "}\n"
    "vec3 fireAt(vec4 f, vec3 p, vec3 n) {\n"
    "  if (f.w <= 0.0) return vec3(0.0);\n"
    "  vec3 d = f.xyz - p;\n"
    "  float l = length(d);\n"
    "  float r = clamp(1.0 - pow(l / 16.0, 4.0), 0.0, 1.0);\n"
    "  return vec3(1.0, 0.302, 0.0698) * f.w * pow(max(l, 0.01), -1.3) * r * r *\n"
    "         max(dot(n, d / max(l, 1e-4)), 0.0);\n"
    "}\n"
    "void main() {\n"
    "#ifdef FADE\n"
    "  if (fade == 1) {\n"
    "    vec3 d = fadeTo - camPos;\n"
    "    vec3 q = fragPosition - camPos;\n"
    "    float t = clamp(dot(q, d) / max(dot(d, d), 1e-6), 0.0, 1.0);\n"
    "    float k = t < 0.97 ? (1.0 - smoothstep(1.3, 2.6, length(q - t * d))) * (1.0 - smoothstep(0.85, 0.97, t)) : 0.0;\n"
    "    k = max(k, 1.0 - smoothstep(2.2, 3.6, length(q)));\n"
    "    float ign = fract(52.9829189 * fract(0.06711056 * gl_FragCoord.x + 0.00583715 * gl_FragCoord.y));\n"
    "    if (0.88 * k > ign) discard;\n"
    "  }\n"
    "#endif\n"
    "  vec3 albedo = toLin(fragColor.rgb) * fragTint;\n"
    "  vec3 n = normalize(fragNormal);\n"
    "  float ndl = max(dot(n, sunDir), 0.0);\n"
    "  float sh = 1.0;\n"
    "  if (receive == 1 && ndl > 0.0) sh = shadowAt(fragPosition + 0.04 * n);\n"
    "  vec3 light = mix(hemiGround, hemiSky, 0.5 * n.y + 0.5) + sunCol * ndl * sh;\n"
    "  light += fireAt(fire0, fragPosition, n) + fireAt(fire1, fragPosition, n);\n"
    "  light += fireAt(fire2, fragPosition, n) + fireAt(fire3, fragPosition, n);\n"
    "  vec3 col = toSrgb(albedo * (1.0 / 3.14159265) * light + emissive);\n"
    "  finalColor = vec4(hazeFog(col, fragPosition), 1.0);\n"
    "}\n";

// Unlit vertex stage: it passes only the world position, for haze and fog, and has no normal.
static const char *const UNLIT_VS =
    "in vec3 vertexPosition;\n"
    "in vec4 vertexColor;\n"
    "uniform mat4 mvp;\n"
    "uniform mat4 matModel;\n"
    "out vec3 fragPosition;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "  fragPosition = (matModel * vec4(vertexPosition, 1.0)).xyz;\n"
    "  fragColor = vertexColor;\n"
    "  gl_Position = mvp * vec4(vertexPosition, 1.0);\n"
    "}\n";

// Both colours are linearised and multiplied, then encoded back, so a white colDiffuse leaves the
// vertex colour unchanged. Alpha is the product of the two alphas, for the alpha blend that
// draw_item sets.
static const char *const UNLIT_FS =
    "in vec3 fragPosition;\n"
    "in vec4 fragColor;\n"
    "uniform vec4 colDiffuse;\n"
    "out vec4 finalColor;\n"
    "%s"
    "void main() {\n"
    "  vec3 col = toSrgb(toLin(fragColor.rgb) * toLin(colDiffuse.rgb));\n"
    "  finalColor = vec4(hazeFog(col, fragPosition), colDiffuse.a * fragColor.a);\n"
    "}\n";

// Depth-only vertex stage for the shadow map. Its fragment stage writes a constant because only
// depth is kept.
static const char *const DEPTH_VS =
    "in vec3 vertexPosition;\n"
    "#ifdef INST\n"
    "in mat4 instanceTransform;\n"
    "#endif\n"
    "uniform mat4 mvp;\n"
    "void main() {\n"
    "#ifdef INST\n"
    "  gl_Position = mvp * instanceTransform * vec4(vertexPosition, 1.0);\n"
    "#else\n"
    "  gl_Position = mvp * vec4(vertexPosition, 1.0);\n"
    "#endif\n"
    "}\n";

// The "%s" must stay: build splits every fragment template at it.
static const char *const DEPTH_FS =
    "out vec4 finalColor;\n"
    "%s"
    "void main() { finalColor = vec4(1.0); }\n";

// One triangle over the whole target, on the far plane: drawn after the
// opaque geometry, it fills only the pixels nothing else covers.
static const char *const SKY_VS =
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);\n"
    "}\n";

// Each pixel's ray comes from unprojecting it onto the far plane with invVP. The zenith-to-horizon
// blend reaches the top colour at d.y of about 0.58. For stars, directions are cut into
// 260-per-unit cells and hashed; only hashes above 0.9975 light up, scaled by night, fading out
// just below the horizon. The sun disc has a radius of about 2.4 degrees (cos 0.99911) and the
// moon about 1.4 degrees (0.9997). Both colours are already sRGB, and the sky gets no haze or fog.
static const char *const SKY_FS =
    "uniform mat4 invVP;\n"
    "uniform vec3 camPos;\n"
    "uniform vec3 top;\n"
    "uniform vec3 bottom;\n"
    "uniform vec3 sunDir;\n"
    "uniform vec3 moonDir;\n"
    "uniform vec3 sunCol;\n"
    "uniform float sunOn;\n"
    "uniform float moonOn;\n"
    "uniform float night;\n"
    "uniform vec2 res;\n"
    "out vec4 finalColor;\n"
    "%s"
    "void main() {\n"
    "  vec4 far = invVP * vec4(gl_FragCoord.xy / res * 2.0 - 1.0, 1.0, 1.0);\n"
    "  vec3 d = normalize(far.xyz / far.w - camPos);\n"
    "  float t = clamp(1.7 * d.y + 0.02, 0.0, 1.0);\n"
    "  vec3 col = toSrgb(mix(bottom, top, pow(t, 0.75)));\n"
    "  if (night > 0.01 && d.y > -0.05) {\n"
    "    vec3 cell = floor(260.0 * d);\n"
    "    float s = fract(sin(dot(cell, vec3(127.1, 311.7, 74.7))) * 43758.5453);\n"
    "    if (s > 0.9975) col = mix(col, vec3(1.0), night * (s - 0.9975) * 400.0 * clamp(6.0 * d.y + 0.3, 0.0, 1.0));\n"
    "  }\n"
    "  if (sunOn > 0.5 && dot(d, sunDir) > 0.99911) col = sunCol;\n"
    "  if (moonOn > 0.5 && dot(d, moonDir) > 0.9997) col = vec3(0.902, 0.925, 1.0);\n"
    "  finalColor = vec4(col, 1.0);\n"
    "}\n";

// ---------------------------------------------------------------- state

// The fading variant is the only lit program that can discard fragments:
// the others keep the early depth test, which skips shading hidden pixels.
enum { P_LIT, P_LIT_INST, P_LIT_GRASS, P_LIT_FADE, P_UNLIT, P_DEPTH, P_DEPTH_INST, P_SKY };
// The lit variants are the programs from P_LIT up to P_UNLIT, four of them. Because P_LIT is 0, a
// lit program number also indexes mlit.
enum { LIT_VARIANTS = P_UNLIT - P_LIT };

// Uniform locations, looked up once at init.
struct LitLocs {
    // Locations for one program. The unlit program declares only the haze and fog uniforms, so its
    // other entries find no match, and draw_frame never sets them for it.
    int hemiSky, hemiGround, sunCol, sunDir, fogCol, camPos, camFwd, emissive, fogRange, uTime;
    int fire[RENDER_FIRES];
    int lightVP, receive, pcf, fogOn, fade, hazeCol, hazeAt, hazeK, fadeTo, shadowMap, pushers;
};
struct SkyLocs {
    // Locations in the sky program, filled once by render_init.
    int invVP, camPos, top, bottom, sunDir, moonDir, sunCol, sunOn, moonOn, night, res;
};

struct RenderGL {
    // render_shadow_resize and draw_frame return early while this is false. render_init sets it
    // once a window exists.
    bool ready;
    Shader prog[RENDER_PROGRAMS];
    // Indexed by program number, so loc[p] belongs to prog[p]. The depth and sky programs need no
    // entry.
    LitLocs loc[P_UNLIT + 1]; // lit variants and unlit (its subset)
    SkyLocs sky;
    // Each material carries one program. Per item, only the diffuse colour changes.
    Material mlit[LIT_VARIANTS], munlit, mdepth, mdepth_inst;
    RenderTexture shadow;
    // Edge of the shadow target in texels, meaningful only while shadow.id is nonzero.
    int shadow_size;
    // Kept across frames and remade only when the scaled size changes.
    RenderTexture scaled; // the cheapest level's smaller frame
};
static RenderGL g_gl = {};
// Items drawn by the last frame's main pass and shadow pass.
static int g_drawn_items, g_drawn_casters;

// Either pointer may be null to skip that count. Batches are never counted, and draw_frame resets
// both counts each frame.
void render_last_draws(int *items, int *casters)
{
    if (items) *items = g_drawn_items;
    if (casters) *casters = g_drawn_casters;
}

static const char *const FIRE[RENDER_FIRES] = {"fire0", "fire1", "fire2", "fire3"};
// Texture unit for the shadow map: the lit samplers point at it once, and each frame binds the
// depth texture to it.
static const int SHADOW_UNIT = 10;

// Room for the longest assembled source.
enum { SRC_CAP = 8192 };

// The vertex stage gets the colour functions too (the lit one turns the
// material colour to linear once per vertex rather than once per pixel).
static Shader build(const char *defines, const char *vs, const char *fs_template, bool haze)
{
    // Each call overwrites these static buffers; LoadShaderFromMemory receives them before build
    // returns.
    static char vsrc[SRC_CAP], fsrc[SRC_CAP], fns[SRC_CAP];
    snprintf(vsrc, sizeof vsrc, "#version 330 core\n%s%s%s", defines, COLOUR_FNS, vs);
    snprintf(fns, sizeof fns, "%s%s", COLOUR_FNS, haze ? HAZE_FOG : "");
    // n is the length of the version line plus the defines; the rest of the source is appended
    // after it.
    int n = snprintf(fsrc, sizeof fsrc, "#version 330 core\n%s", defines);
    // The template's one "%s" takes the colour functions.
    const char *mark = strstr(fs_template, "%s");
    // The template is copied up to its "%s", then the colour functions (plus haze and fog when
    // asked), then the rest from two characters past the marker. The template is never a format
    // string, so any other percent sign passes through unchanged.
    snprintf(fsrc + n, sizeof fsrc - (size_t)n, "%.*s%s%s", (int)(mark - fs_template), fs_template, fns, mark + 2);
    return LoadShaderFromMemory(vsrc, fsrc);
}

// Looks up every LitLocs name in program p. render_init calls it for P_LIT through P_UNLIT.
static void lookup(int p)
{
    Shader s = g_gl.prog[p];
    LitLocs *l = &g_gl.loc[p];
    l->hemiSky = GetShaderLocation(s, "hemiSky");
    l->hemiGround = GetShaderLocation(s, "hemiGround");
    l->sunCol = GetShaderLocation(s, "sunCol");
    l->sunDir = GetShaderLocation(s, "sunDir");
    l->fogCol = GetShaderLocation(s, "fogCol");
    l->camPos = GetShaderLocation(s, "camPos");
    l->camFwd = GetShaderLocation(s, "camFwd");
    l->emissive = GetShaderLocation(s, "emissive");
    l->fogRange = GetShaderLocation(s, "fogRange");
    l->uTime = GetShaderLocation(s, "uTime");
    for (int i = 0; i < RENDER_FIRES; i++) l->fire[i] = GetShaderLocation(s, FIRE[i]);
    l->lightVP = GetShaderLocation(s, "lightVP");
    l->receive = GetShaderLocation(s, "receive");
    l->pcf = GetShaderLocation(s, "pcf");
    l->fogOn = GetShaderLocation(s, "fogOn");
    l->fade = GetShaderLocation(s, "fade");
    l->hazeCol = GetShaderLocation(s, "hazeCol");
    l->hazeAt = GetShaderLocation(s, "hazeAt");
    l->hazeK = GetShaderLocation(s, "hazeK");
    l->fadeTo = GetShaderLocation(s, "fadeTo");
    l->shadowMap = GetShaderLocation(s, "shadowMap");
    l->pushers = GetShaderLocation(s, "pushers");
}

// The depth target is remade only when none exists or the size differs, so repeating a size costs
// nothing. Before render_init this does nothing.
void render_shadow_resize(int size)
{
    if (!g_gl.ready) return;
    if (g_gl.shadow.id && g_gl.shadow_size == size) return;
    if (g_gl.shadow.id) UnloadRenderTexture(g_gl.shadow);
    g_gl.shadow = LoadDepthRenderTexture(size, size);
    g_gl.shadow_size = size;
    // An incomplete framebuffer is only logged. The target is kept, and render_shadow_complete
    // reports its state.
    if (!IsRenderTextureValid(g_gl.shadow)) TraceLog(LOG_WARNING, "shadow map framebuffer incomplete");
}

int render_init(void)
{
    // A second call returns 1 without rebuilding. With no window, nothing is made and 0 is
    // returned, so a later call can still initialise.
    if (g_gl.ready || !IsWindowReady()) return g_gl.ready ? 1 : 0;
    g_gl.prog[P_LIT] = build("", LIT_VS, LIT_FS, true);
    g_gl.prog[P_LIT_INST] = build("#define INST\n", LIT_VS, LIT_FS, true);
    g_gl.prog[P_LIT_GRASS] = build("#define INST\n#define GRASS\n", LIT_VS, LIT_FS, true);
    g_gl.prog[P_LIT_FADE] = build("#define INST\n#define FADE\n", LIT_VS, LIT_FS, true);
    g_gl.prog[P_UNLIT] = build("", UNLIT_VS, UNLIT_FS, true);
    g_gl.prog[P_DEPTH] = build("", DEPTH_VS, DEPTH_FS, false);
    g_gl.prog[P_DEPTH_INST] = build("#define INST\n", DEPTH_VS, DEPTH_FS, false);
    g_gl.prog[P_SKY] = build("", SKY_VS, SKY_FS, false);
    int ok = 1;
    // A failed program makes the result 0, but locations, materials and ready are still set up.
    for (int i = 0; i < RENDER_PROGRAMS; i++) ok &= g_gl.prog[i].id != 0;

    for (int p = P_LIT; p <= P_UNLIT; p++) lookup(p);
    Shader sky = g_gl.prog[P_SKY];
    SkyLocs *k = &g_gl.sky;
    k->invVP = GetShaderLocation(sky, "invVP");
    k->camPos = GetShaderLocation(sky, "camPos");
    k->top = GetShaderLocation(sky, "top");
    k->bottom = GetShaderLocation(sky, "bottom");
    k->sunDir = GetShaderLocation(sky, "sunDir");
    k->moonDir = GetShaderLocation(sky, "moonDir");
    k->sunCol = GetShaderLocation(sky, "sunCol");
    k->sunOn = GetShaderLocation(sky, "sunOn");
    k->moonOn = GetShaderLocation(sky, "moonOn");
    k->night = GetShaderLocation(sky, "night");
    k->res = GetShaderLocation(sky, "res");

    // All materials start as copies of the default material and differ only in their program.
    Material base = LoadMaterialDefault();
    for (int v = 0; v < LIT_VARIANTS; v++) {
        g_gl.mlit[v] = base;
        g_gl.mlit[v].shader = g_gl.prog[P_LIT + v];
        SetShaderValue(g_gl.prog[P_LIT + v], g_gl.loc[P_LIT + v].shadowMap, &SHADOW_UNIT, SHADER_UNIFORM_INT);
    }
    g_gl.munlit = base;
    g_gl.munlit.shader = g_gl.prog[P_UNLIT];
    g_gl.mdepth = base;
    g_gl.mdepth.shader = g_gl.prog[P_DEPTH];
    g_gl.mdepth_inst = base;
    g_gl.mdepth_inst.shader = g_gl.prog[P_DEPTH_INST];

    // ready must be set first, because render_shadow_resize returns early otherwise.
    g_gl.ready = true;
    render_shadow_resize(render_quality().shadow_size);
    return ok;
}

// Out-of-range indices give 0.
unsigned int render_program(int i) { return (i >= 0 && i < RENDER_PROGRAMS) ? g_gl.prog[i].id : 0; }
bool render_shadow_complete(void) { return g_gl.ready && IsRenderTextureValid(g_gl.shadow); }
// Stays 0 until a shadow target has been made.
int render_shadow_size(void) { return g_gl.shadow.id ? g_gl.shadow_size : 0; }

// ---------------------------------------------------------------- frame

static void set_f(int p, int loc, float v) { SetShaderValue(g_gl.prog[p], loc, &v, SHADER_UNIFORM_FLOAT); }
static void set_i(int p, int loc, int v) { SetShaderValue(g_gl.prog[p], loc, &v, SHADER_UNIFORM_INT); }
static void set_v2(int p, int loc, float x, float y)
{
    const float v[2] = {x, y};
    SetShaderValue(g_gl.prog[p], loc, v, SHADER_UNIFORM_VEC2);
}
static void set_v3(int p, int loc, Vector3 v) { SetShaderValue(g_gl.prog[p], loc, &v, SHADER_UNIFORM_VEC3); }

static Vector3 scale3(Vector3 v, float k) { return v3_scale(v, k); }

// Fixed lighting for the character preview. sun_h 1 keeps it fully in day for the night and haze
// terms, and the light comes from doll_light.
static SkyState doll_sky(const RenderView *view)
{
    SkyState s;
    s.sun_h = 1.0f;
    s.top = hexlin("#3a3d4a");
    s.bottom = hexlin("#262833");
    s.hemi_sky = scale3(hexlin("#b8c2d8"), 1.25f);
    s.hemi_ground = scale3(hexlin("#4a4038"), 1.1f);
    s.sun_col = scale3(hexlin("#fff0dc"), 2.5f);
    Vector3 l = v3_norm(view->doll_light);
    // A doll_light that normalises to zero length falls back to this fixed direction, whose
    // components square-sum to 1.
    if (v3_len_sq(l) == 0.0f) l = v3(-0.48191875f, 0.70097275f, 0.52572954f);
    s.light_dir = l;
    s.sun_dir = l;
    s.moon_dir = v3(0.0f, -1.0f, 0.0f);
    return s;
}

// Half the width of the shadow map's square in metres.
static float shadow_extent(const RenderView *view)
{
    // The preview always uses 40 m. A quality level with extent 0 gets 55 m.
    if (view->doll) return 40.0f;
    float e = render_quality().shadow_extent;
    return e > 0.0f ? e : 55.0f;
}

// View and projection of the shadow light around the focus. The view is
// moved by less than a texel so that the world's origin sits on a texel
// corner: while the player walks, every shadow edge keeps to the same
// texels instead of crawling across them.
static void light_camera(const RenderView *view, Vector3 dir, int size, Matrix *proj, Matrix *lview)
{
    Camera3D cam;
    // The light camera stands 100 m from the focus along the light direction. With near 1 and far
    // 260, the map covers depth from 99 m in front of the focus to 160 m behind it.
    cam.position = v3_add(view->focus, v3_scale(dir, 100.0f));
    cam.target = view->focus;
    // A light straight overhead needs another up vector.
    cam.up = (dir.x * dir.x + dir.z * dir.z < 1e-8f) ? v3(0, 0, 1) : v3(0, 1, 0);
    float ext = shadow_extent(view);
    // The orthographic volume spans 2 x ext metres, the square's full width.
    cam.fovy = 2.0f * ext;
    cam.projection = CAMERA_ORTHOGRAPHIC;
    *proj = mesh_projection_matrix(&cam, 1.0f, 1.0f, 260.0f);
    *lview = mesh_view_matrix(&cam);
    if (size > 0) {
        // One texel in metres: with ext 55 and a 2048 map, 110/2048 ≈ 0.0537. An offset m12 of 1.2
        // is 22.34 texels and rounds to 22, which is 1.181 m, so the offset only moves in whole
        // texels.
        float texel = 2.0f * ext / (float)size;
        lview->m12 = roundf(lview->m12 / texel) * texel;
        lview->m13 = roundf(lview->m13 / texel) * texel;
    }
}

Matrix render_light_view_proj(const RenderView *view)
{
    SkyState sk = view->doll ? doll_sky(view) : sky_at(view->day);
    // Headless there is no target, so the quality level's size gives the same snapping that
    // draw_frame would use.
    int size = g_gl.shadow.id ? g_gl.shadow_size : render_quality().shadow_size;
    Matrix proj, lview;
    light_camera(view, sk.light_dir, size, &proj, &lview);
    return MatrixMultiply(proj, lview);
}

// Draws casters with front faces culled, so the map stores the faces turned away from the light.
// Batches with RF_SHADOW are drawn whole, unculled and uncounted; items are culled against the
// light's box and counted.
static void shadow_pass(const Matrix *proj, const Matrix *lview)
{
    Matrix light_vp = MatrixMultiply(*proj, *lview);
    BeginTextureMode(g_gl.shadow);
    ClearDepthBuffer();
    SetMatrixProjection(*proj);
    SetMatrixModelview(*lview);
    EnableDepthTest();
    EnableDepthMask();
    EnableBackfaceCulling();
    SetCullFace(CULL_FACE_FRONT);
    for (int i = 0; i < g_rl.nbatches; i++) {
        const RenderBatch *b = &g_rl.batches[i];
        if (b->flags & RF_SHADOW) DrawMeshInstanced(b->mesh, &g_gl.mdepth_inst, b->transforms, b->count);
    }
    for (int i = 0; i < g_rl.nitems; i++) {
        const RenderItem *it = &g_rl.items[i];
        if (!(it->flags & RF_SHADOW) || !render_item_in_view(it, light_vp)) continue;
        g_drawn_casters++;
        g_gl.mdepth.maps[MATERIAL_MAP_DIFFUSE].color = it->colour;
        DrawMesh(it->mesh, &g_gl.mdepth, it->transform);
    }
    // Restores back-face culling for the main pass.
    SetCullFace(CULL_FACE_BACK);
    EndTextureMode();
}

// Per-draw uniforms, set only when they change within the frame.
struct DrawCache {
    // Must start equal to what draw_frame set for the frame: receive 1, fog 1 on both programs,
    // emissive zero. Otherwise the first real change would look like no change and be skipped.
    int receive, fog_lit, fog_unlit, fade;
    Vector3 emissive;
};

// Draws one item if its bounding sphere may be on screen. RF_UNLIT, RF_TRANSPARENT and RF_OVERLAY
// go to the unlit program with alpha blending; everything else goes to the plain lit program with
// blending off. glow and emissive add together when both flags are set.
static void draw_item(const RenderItem *it, DrawCache *c, Vector3 glow, Vector3 emissive)
{
    if (!render_item_in_view(it, g_rl.view_proj)) return;
    g_drawn_items++;
    int fog = (it->flags & RF_NOFOG) ? 0 : 1;
    if (it->flags & (RF_UNLIT | RF_TRANSPARENT | RF_OVERLAY)) {
        if (c->fog_unlit != fog) set_i(P_UNLIT, g_gl.loc[P_UNLIT].fogOn, c->fog_unlit = fog);
        BeginBlendMode(BLEND_ALPHA);
        g_gl.munlit.maps[MATERIAL_MAP_DIFFUSE].color = it->colour;
        DrawMesh(it->mesh, &g_gl.munlit, it->transform);
        return;
    }
    const LitLocs *l = &g_gl.loc[P_LIT];
    int receive = (it->flags & RF_RECEIVE) ? 1 : 0;
    if (c->receive != receive) set_i(P_LIT, l->receive, c->receive = receive);
    if (c->fog_lit != fog) set_i(P_LIT, l->fogOn, c->fog_lit = fog);
    Vector3 e = v3(0, 0, 0);
    if (it->flags & RF_GLOW) e = v3_add(e, glow);
    if (it->flags & RF_EMISSIVE) e = v3_add(e, emissive);
    // Exact comparison is enough, because e is only ever zero, glow, emissive or their sum.
    if (e.x != c->emissive.x || e.y != c->emissive.y || e.z != c->emissive.z) {
        c->emissive = e;
        set_v3(P_LIT, l->emissive, e);
    }
    BeginBlendMode(BLEND_NONE);
    // The colour reaches the shaders as colDiffuse.
    g_gl.mlit[0].maps[MATERIAL_MAP_DIFFUSE].color = it->colour;
    DrawMesh(it->mesh, &g_gl.mlit[0], it->transform);
}

// The frame drawn smaller (the cheapest level): the target it goes into
// first, made or remade at the size asked for; null when it cannot be made.
static RenderTexture *scaled_target(int w, int h)
{
    // A matching size reuses the target. Otherwise the old one is freed before the new one is
    // made.
    if (g_gl.scaled.id && g_gl.scaled.texture.width == w && g_gl.scaled.texture.height == h) return &g_gl.scaled;
    if (g_gl.scaled.id) UnloadRenderTexture(g_gl.scaled);
    g_gl.scaled = LoadRenderTexture(w, h);
    // Null means the target could not be made, and render_frame then draws at full size.
    return g_gl.scaled.id ? &g_gl.scaled : nullptr;
}

static void draw_frame(const RenderView *view, int width, int height, RenderTexture *scaled);

// A null view draws nothing, not even the camera update.
void render_frame(const RenderView *view, int width, int height)
{
    if (!view) return;
    // The cheapest level draws the world into a smaller target and stretches
    // it over the screen: far fewer pixels to light. Previews into a target
    // of their own keep their size.
    float k = render_quality().render_scale;
    // Scaling needs ready GL, a main view drawn to the screen (not the preview, no view->target),
    // a fraction strictly between 0 and 1, and a positive size.
    if (g_gl.ready && !view->doll && !view->target && k > 0.0f && k < 1.0f && width > 0 && height > 0) {
        // For 1280 x 720 at 0.5 this gives 640 x 360. A size that rounds to 0 is raised to 1.
        int sw = (int)lroundf((float)width * k), sh = (int)lroundf((float)height * k);
        RenderTexture *rt = scaled_target(sw < 1 ? 1 : sw, sh < 1 ? 1 : sh);
        if (rt) {
            draw_frame(view, rt->texture.width, rt->texture.height, rt);
            // The camera of the whole target, for projecting onto the screen.
            Matrix proj, camview;
            render_camera(view, width, height, &proj, &camview);
            // Render textures keep their first row at the bottom: flipped.
            DrawTexturePro(rt->texture, Rectangle{0, 0, (float)rt->texture.width, -(float)rt->texture.height},
                           Rectangle{0, 0, (float)width, (float)height}, Vector2{0, 0}, 0.0f, WHITE);
            return;
        }
    }
    // Full size covers no scaling, a preview, a target of its own, an unready renderer or a failed
    // scaled target.
    draw_frame(view, width, height, nullptr);
}

// One frame into the current target, view->target, or (scaled) the
// cheapest level's smaller target, which gets the sky like the screen.
static void draw_frame(const RenderView *view, int width, int height, RenderTexture *scaled)
{
    // The camera matrices are found before the ready check, so headless runs still get them.
    Matrix proj, camview;
    render_camera(view, width, height, &proj, &camview);
    if (!g_gl.ready) return;

    SkyState sk = view->doll ? doll_sky(view) : sky_at(view->day);

    g_drawn_items = g_drawn_casters = 0;
    Matrix lproj, lview;
    // Uses the shadow target's size when it exists and the quality level's otherwise, matching
    // render_light_view_proj.
    light_camera(view, sk.light_dir, g_gl.shadow.id ? g_gl.shadow_size : render_quality().shadow_size, &lproj,
                 &lview);
    Matrix light_vp = MatrixMultiply(lproj, lview);
    if (g_gl.shadow.id) shadow_pass(&lproj, &lview);

    // A preview target is cleared to transparent and gets no sky. The screen or scaled target
    // keeps its colour buffer, which the sky overwrites wherever no geometry lands, so only depth
    // is cleared.
    if (view->target) {
        BeginTextureMode(*view->target);
        ClearBackground(BLANK);
    } else {
        if (scaled) BeginTextureMode(*scaled);
        ClearDepthBuffer();
    }
    Vector3 fwd = v3_norm(v3_sub(view->cam_target, view->cam_pos));

    // Sky: its uniforms now, its pixels after the opaque geometry.
    bool sky = !view->doll && !view->target;
    Matrix inv_vp = MatrixInvert(MatrixMultiply(proj, camview));
    // Night rises as sun_h falls below 0.02; the argument reaches 1 at sun_h -0.15.
    float night = render_smooth((0.02f - sk.sun_h) / 0.17f);
    if (!view->doll && !view->target) {
        const SkyLocs *k = &g_gl.sky;
        Shader s = g_gl.prog[P_SKY];
        SetShaderValueMatrix(s, k->invVP, inv_vp);
        set_v3(P_SKY, k->camPos, view->cam_pos);
        set_v3(P_SKY, k->top, sk.top);
        set_v3(P_SKY, k->bottom, sk.bottom);
        set_v3(P_SKY, k->sunDir, sk.sun_dir);
        set_v3(P_SKY, k->moonDir, sk.moon_dir);
        // The disc goes from orange to pale yellow as sun_h rises, reaching the second colour's
        // side at argument 1, sun_h 0.25. The sky shader writes colours unconverted, so it is
        // encoded to sRGB here.
        Vector3 disc = v3_lerp(hexlin("#ff9a50"), hexlin("#fff3c0"), render_smooth(4.0f * sk.sun_h));
        set_v3(P_SKY, k->sunCol, render_to_srgb(disc));
        // The sun stays drawn until its height falls below -0.1, and the moon likewise.
        set_f(P_SKY, k->sunOn, sk.sun_h > -0.1f ? 1.0f : 0.0f);
        set_f(P_SKY, k->moonOn, sk.moon_dir.y > -0.1f ? 1.0f : 0.0f);
        set_f(P_SKY, k->night, night);
        set_v2(P_SKY, k->res, (float)width, (float)height);
    } else if (view->doll && !view->target) {
        // The preview drawn to the screen gets a vertical gradient in place of the sky shader.
        DrawRectangleGradientV(0, 0, width, height, lin_color(sk.top, 1.0f), lin_color(sk.bottom, 1.0f));
    }

    // Fog, haze and the night darkening.
    RenderQuality q = render_quality();
    // The preview's fog starts at 10 km, beyond anything it draws. A level's own range applies
    // only when near is positive and below far.
    Vector2 fog_range = view->doll ? Vector2{10000.0f, 20000.0f} : Vector2{90.0f, 460.0f};
    if (!view->doll && q.fog_far > q.fog_near && q.fog_near > 0.0f) fog_range = Vector2{q.fog_near, q.fog_far};
    // These colours are sRGB because hazeFog runs after toSrgb in the shaders.
    Vector3 fog_col = render_to_srgb(sk.bottom);
    Vector3 haze_base = v3_lerp(hexlin("#141d33"), hexlin("#6f9db6"), render_smooth((sk.sun_h + 0.12f) / 0.34f));
    Vector3 haze_col = render_to_srgb(v3_lerp(haze_base, sk.bottom, 0.18f));
    // Haze 0 gives strength 0.38 and rate 0.008 per metre; haze 1 gives 0.84 and 0.05. At haze 0,
    // a point 105 m away is 100 m past the clear 5 m and takes 0.38 x (1 - e^-0.8) ≈ 0.21 of the
    // haze colour. The preview's strength of 0 turns haze off.
    Vector2 haze_k = {view->doll ? 0.0f : 0.46f * view->haze + 0.38f, 0.042f * view->haze + 0.008f};
    Vector3 hemi_sky = sk.hemi_sky, hemi_ground = sk.hemi_ground, sun_col = sk.sun_col;
    if (!view->doll) {
        // Haze also darkens the night. At haze 1, once the argument is full (sun_h -0.18 or
        // lower), every light is scaled by 0.4.
        float dark = 1.0f - 0.6f * view->haze * render_smooth(sk.sun_h / -0.18f);
        hemi_sky = scale3(hemi_sky, dark);
        hemi_ground = scale3(hemi_ground, dark);
        sun_col = scale3(sun_col, dark);
    }
    float fires[RENDER_FIRES][4];
    for (int i = 0; i < RENDER_FIRES; i++) {
        fires[i][0] = view->fire_pos[i].x;
        fires[i][1] = view->fire_pos[i].y;
        fires[i][2] = view->fire_pos[i].z;
        fires[i][3] = view->fire_k[i];
    }
    Vector3 fade_to = v3_add(view->focus, v3(0.0f, 1.2f, 0.0f));
    // All five programs get the shared haze and fog uniforms. The loop stops at P_UNLIT before the
    // lighting uniforms, which only the four lit programs declare.
    for (int p = P_LIT; p <= P_UNLIT; p++) {
        const LitLocs *l = &g_gl.loc[p];
        Shader s = g_gl.prog[p];
        set_v3(p, l->fogCol, fog_col);
        set_v3(p, l->camPos, view->cam_pos);
        set_v3(p, l->camFwd, fwd);
        set_v2(p, l->fogRange, fog_range.x, fog_range.y);
        set_v3(p, l->hazeCol, haze_col);
        set_v3(p, l->hazeAt, view->focus);
        set_v2(p, l->hazeK, haze_k.x, haze_k.y);
        set_i(p, l->fogOn, 1);
        if (p == P_UNLIT) break;
        set_v3(p, l->hemiSky, hemi_sky);
        set_v3(p, l->hemiGround, hemi_ground);
        set_v3(p, l->sunCol, sun_col);
        set_v3(p, l->sunDir, sk.light_dir);
        set_v3(p, l->emissive, v3(0, 0, 0));
        set_f(p, l->uTime, view->time);
        for (int i = 0; i < RENDER_FIRES; i++) SetShaderValue(s, l->fire[i], fires[i], SHADER_UNIFORM_VEC4);
        SetShaderValueMatrix(s, l->lightVP, light_vp);
        // receive, fogOn and emissive start at these frame values; the DrawCache in this function
        // assumes them.
        set_i(p, l->receive, 1);
        set_i(p, l->pcf, q.shadow_pcf);
        set_i(p, l->fade, p == P_LIT_FADE ? 1 : 0);
        set_v3(p, l->fadeTo, fade_to);
    }
    // A radius <= 0 marks an unused slot. Only the grass program reads pushers.
    SetShaderValueV(g_gl.prog[P_LIT_GRASS], g_gl.loc[P_LIT_GRASS].pushers, view->pushers, SHADER_UNIFORM_VEC4,
                    RENDER_PUSHERS);

    // Main pass.
    SetMatrixProjection(proj);
    SetMatrixModelview(camview);
    // Binds the shadow depth texture to the unit the lit samplers were pointed at in render_init.
    SetTextureUnit(SHADOW_UNIT, g_gl.shadow.depth.id);
    EnableDepthTest();
    EnableDepthMask();
    EnableBackfaceCulling();
    SetCullFace(CULL_FACE_BACK);
    BeginBlendMode(BLEND_ALPHA);

    // Opaque lit geometry writes alpha 1: blending would only cost time.
    BeginBlendMode(BLEND_NONE);
    // Batches are drawn before any item and without culling here. Grass draws both faces so blades
    // show from behind, and RF_FADE picks the discarding program.
    for (int i = 0; i < g_rl.nbatches; i++) {
        const RenderBatch *b = &g_rl.batches[i];
        if (b->flags & RF_GRASS) {
            DisableBackfaceCulling();
            DrawMeshInstanced(b->mesh, &g_gl.mlit[P_LIT_GRASS], b->transforms, b->count);
            EnableBackfaceCulling();
            continue;
        }
        int v = (b->flags & RF_FADE) ? P_LIT_FADE : P_LIT_INST;
        DrawMeshInstanced(b->mesh, &g_gl.mlit[v], b->transforms, b->count);
    }

    // Glow is 0.62 x the linear horizon colour, added after the diffuse term.
    Vector3 glow = scale3(sk.bottom, 0.62f);
    DrawCache cache = {1, 1, 1, 0, v3(0, 0, 0)};
    bool any_transparent = false, any_overlay = false;
    // The first pass draws opaque items only; the flags it meets decide whether the later passes
    // run.
    for (int i = 0; i < g_rl.nitems; i++) {
        const RenderItem *it = &g_rl.items[i];
        if (it->flags & RF_OVERLAY) {
            any_overlay = true;
            continue;
        }
        if (it->flags & RF_TRANSPARENT) {
            any_transparent = true;
            continue;
        }
        draw_item(it, &cache, glow, view->emissive);
    }
    // Drawn after the opaque geometry so the sky fills only pixels still at the far plane.
    if (sky) DrawScreenShaderBehind(g_gl.prog[P_SKY]);
    // Transparent items test depth but do not write it, and are drawn in submission order. An item
    // flagged both transparent and overlay waits for the overlay pass.
    if (any_transparent) {
        DisableDepthMask();
        for (int i = 0; i < g_rl.nitems; i++) {
            const RenderItem *it = &g_rl.items[i];
            if ((it->flags & RF_TRANSPARENT) && !(it->flags & RF_OVERLAY)) draw_item(it, &cache, glow, view->emissive);
        }
        EnableDepthMask();
    }
    // Overlays ignore depth and come last, so they cover everything drawn before them.
    if (any_overlay) {
        DisableDepthTest();
        for (int i = 0; i < g_rl.nitems; i++) {
            const RenderItem *it = &g_rl.items[i];
            if (it->flags & RF_OVERLAY) draw_item(it, &cache, glow, view->emissive);
        }
        EnableDepthTest();
    }
    // Leave the per-draw uniforms at their frame values.
    if (cache.emissive.x != 0.0f || cache.emissive.y != 0.0f || cache.emissive.z != 0.0f)
        set_v3(P_LIT, g_gl.loc[P_LIT].emissive, v3(0, 0, 0));
    EndBlendMode();
    EndMode3D();
    // Closes the preview or scaled target opened above. On the screen no texture mode was begun.
    if (view->target || scaled) EndTextureMode();
}
