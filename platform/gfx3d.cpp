// Shaders, materials, render targets, camera matrices, 3D state and mesh
// drawing on OpenGL 3.3 core.
#include "platform/gfx3d.h"
#include "platform/gl_internal.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>

// Object names of headless mesh uploads start here (see mesh.cpp): never
// hand one to GL.
static const unsigned int FAKE_ID_BASE = 0x40000000u;

// The 3D state the public calls record. GL is not touched when a setter runs; apply_state sends
// what differs right before a mesh draw, so setting state outside a draw costs nothing.
struct Gfx3dState {
    Matrix proj, view;
    float view_proj[16]; // proj * view, column-major: made when either is set
    bool depth_test, depth_mask, cull;
    // Holds only CULL_FACE_FRONT or CULL_FACE_BACK, because SetCullFace maps any other value to
    // CULL_FACE_BACK.
    int cull_face;
    // Any int a caller passes to BeginBlendMode; apply_state handles BLEND_NONE and BLEND_ADDITIVE
    // and treats every other value as alpha blending.
    int blend;
    // The instance stream: one buffer, filled front to back and orphaned
    // when it wraps.
    GLuint stream;
    // Counted in matrices of 64 bytes (16 floats). DrawMeshInstanced sets it back to 0 when the
    // next batch would run past the end.
    int stream_head; // next free matrix slot
    // A core profile refuses draws with no vertex array bound, so the attribute-less screen
    // triangle binds this empty one.
    GLuint empty_vao; // for DrawScreenShader
    // Compiled on the first LoadMaterialDefault and deleted by gfx3d_forget; every default
    // material shares this one program.
    Shader def;       // default material shader
};

// Projection, view and their product start as identity, so draws before any camera pass positions
// through unchanged. Depth test, depth writes and back-face culling start on with alpha blending,
// matching what EndMode3D restores. No stream, no empty vertex array and no default shader exist
// yet (id 0, locations -1).
static Gfx3dState g_3d = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    true, true, true, CULL_FACE_BACK, BLEND_ALPHA, 0, 0, 0, {0, {-1, -1, -1}},
};

// Public entry points check this first, so without a GL context they return without touching GL.
static bool ready(void) { return gfx_gl_ready(); }

// The GL state this layer last set, so a run of 3D draws sets only what
// changes between them. It holds while the 2D layer (and the mesh code)
// leave GL alone: their every state change bumps the epoch, and a new
// epoch forgets all of it.
enum { CACHED_PROGRAMS = 16 };
// The uniform values last sent to one program. The have_ flags start false, so the first draw with
// a program uploads everything.
struct ProgramCache {
    GLuint id;
    bool have_mvp, have_model, have_colour;
    float mvp[16], model[16];
    Color colour;
};
// Mirror of the GL state. Names that can legitimately be 0 (framebuffer, program, vertex array)
// use (GLuint)-1 for "unknown", and tex_known separates an unknown unit from one bound to texture
// 0.
struct GlCache {
    unsigned int epoch; // 0: nothing known
    GLuint fbo;
    int vw, vh;
    int depth_test, depth_mask, cull, cull_face, blend; // -1: unknown
    GLuint program, vao;
    GLuint tex[16]; // per texture unit
    bool tex_known[16];
    ProgramCache progs[CACHED_PROGRAMS];
    // Number of used entries in progs, at most CACHED_PROGRAMS.
    int nprogs;
};
static GlCache g_gc;

// Called after this file changes GL directly, outside the cached helpers (framebuffer binds, depth
// clears, the screen triangle). Epoch 0 stands for "nothing known", so the next cache_check starts
// afresh.
static void cache_forget(void)
{
    g_gc.epoch = 0;
}

// Makes the remembered state current: after anything else touched GL it is
// all unknown again.
static void cache_check(void)
{
    unsigned int e = gfx_gl_epoch();
    if (g_gc.epoch == e) return;
    // Value-initialising clears every field, tex_known and the program table included. vw and vh
    // stay 0, so the next apply_state sets the viewport again.
    g_gc = GlCache{};
    g_gc.epoch = e;
    g_gc.depth_test = g_gc.depth_mask = g_gc.cull = g_gc.cull_face = g_gc.blend = -1;
    g_gc.fbo = (GLuint)-1;
    g_gc.program = (GLuint)-1;
    g_gc.vao = (GLuint)-1;
}

// glUniform* writes to the current program, so uniform setters go through here first.
static void use_program(GLuint id)
{
    cache_check();
    if (g_gc.program == id) return;
    glUseProgram(id);
    g_gc.program = id;
}

// Does not call cache_check itself. Callers first run apply_state or use_program in the same draw,
// so the vao field belongs to the current epoch.
static void bind_vao(GLuint id)
{
    if (g_gc.vao == id) return;
    glBindVertexArray(id);
    g_gc.vao = id;
}

// The remembered uniforms of a program (null when the table is full).
static ProgramCache *program_cache(GLuint id)
{
    for (int i = 0; i < g_gc.nprogs; i++)
        if (g_gc.progs[i].id == id) return &g_gc.progs[i];
    // With the table full, set_common gets null and sends every uniform on every draw for this
    // program.
    if (g_gc.nprogs >= CACHED_PROGRAMS) return nullptr;
    ProgramCache *p = &g_gc.progs[g_gc.nprogs++];
    *p = ProgramCache{};
    p->id = id;
    return p;
}

// Swap-remove: the last entry moves into the freed slot, so [A, B, C] without A becomes [C, B].
// program_cache never appends an id twice, so stopping after one match loses nothing.
static void forget_program(GLuint id)
{
    for (int i = 0; i < g_gc.nprogs; i++)
        if (g_gc.progs[i].id == id) g_gc.progs[i] = g_gc.progs[--g_gc.nprogs];
}

// Column-major floats as GL takes them.
static void to_gl(Matrix m, float out[16])
{
    const float v[16] = {m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7,
                         m.m8, m.m9, m.m10, m.m11, m.m12, m.m13, m.m14, m.m15};
    memcpy(out, v, sizeof v);
}

// Inverse of to_gl: m0..m3 is the first column and m12..m14 the translation, as MatrixTransform4
// shows.
static Matrix from_gl(const float a[16])
{
    Matrix m;
    m.m0 = a[0]; m.m1 = a[1]; m.m2 = a[2]; m.m3 = a[3];
    m.m4 = a[4]; m.m5 = a[5]; m.m6 = a[6]; m.m7 = a[7];
    m.m8 = a[8]; m.m9 = a[9]; m.m10 = a[10]; m.m11 = a[11];
    m.m12 = a[12]; m.m13 = a[13]; m.m14 = a[14]; m.m15 = a[15];
    return m;
}

// ---------------------------------------------------------------- matrices

Matrix MatrixIdentity(void)
{
    const float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return from_gl(a);
}

// Result = ma * mb in column-major terms: element (row, c) sums ma(row, k) * mb(k, c). Applied to
// a point, mb acts first. For example, ma translating by (1, 0, 0) and mb scaling by 2 send (1, 0,
// 0) to (2, 0, 0) and then to (3, 0, 0).
Matrix MatrixMultiply(Matrix ma, Matrix mb)
{
    float a[16], b[16], r[16];
    to_gl(ma, a);
    to_gl(mb, b);
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += a[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = s;
        }
    return from_gl(r);
}

Matrix MatrixInvert(Matrix mm)
{
    float m[16], inv[16];
    to_gl(mm, m);
    // Cofactor expansion; double precision keeps the far-plane unprojection
    // of a 0.1..2000 projection usable.
    double a[16];
    for (int i = 0; i < 16; i++) a[i] = m[i];
    double c[16];
    c[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    c[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    c[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    c[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    c[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    c[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    c[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    c[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    c[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    c[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    c[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    c[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    c[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    c[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    c[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    c[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Laplace expansion along the first column, reusing the cofactors that also make up the
    // adjugate.
    double det = a[0] * c[0] + a[1] * c[4] + a[2] * c[8] + a[3] * c[12];
    // The negated test also catches a NaN determinant. A singular or broken matrix yields the
    // identity rather than infinities.
    if (!(fabs(det) > 1e-30)) return MatrixIdentity();
    // Inverse = adjugate / determinant, narrowed back to float only at the end.
    for (int i = 0; i < 16; i++) inv[i] = (float)(c[i] / det);
    return from_gl(inv);
}

// Full homogeneous product, w included; after a projection the caller divides by w for normalised
// coordinates.
Vector4 MatrixTransform4(Matrix m, Vector3 p)
{
    return Vector4{m.m0 * p.x + m.m4 * p.y + m.m8 * p.z + m.m12,
                   m.m1 * p.x + m.m5 * p.y + m.m9 * p.z + m.m13,
                   m.m2 * p.x + m.m6 * p.y + m.m10 * p.z + m.m14,
                   m.m3 * p.x + m.m7 * p.y + m.m11 * p.z + m.m15};
}

// Recomputed on each set, so DrawMesh needs only one 4x4 product per draw. The order is proj *
// view: view applies first.
static void update_view_proj(void) { to_gl(MatrixMultiply(g_3d.proj, g_3d.view), g_3d.view_proj); }
void SetMatrixProjection(Matrix proj)
{
    g_3d.proj = proj;
    update_view_proj();
}
void SetMatrixModelview(Matrix view)
{
    g_3d.view = view;
    update_view_proj();
}
Matrix GetMatrixProjection(void) { return g_3d.proj; }
Matrix GetMatrixModelview(void) { return g_3d.view; }

// The aspect ratio comes from the current target (a render texture inside BeginTextureMode),
// falling back to 1 when either size is 0. For example, 1280x720 gives 1.777…. Nothing is flushed
// here, and the state flags are left as they are.
void BeginMode3D(Camera3D camera)
{
    int w = gfx_target_width(), h = gfx_target_height();
    float aspect = (w > 0 && h > 0) ? (float)w / (float)h : 1.0f;
    g_3d.proj = mesh_projection_matrix(&camera, aspect, GFX_NEAR, GFX_FAR);
    g_3d.view = mesh_view_matrix(&camera);
    update_view_proj();
}

// Queued 2D drawing is flushed first, then the flags go back to g_3d's starting values so changes
// made inside one 3D block do not carry into the next. Projection and view are kept.
void EndMode3D(void)
{
    gfx_flush();
    g_3d.depth_test = true;
    g_3d.depth_mask = true;
    g_3d.cull = true;
    g_3d.cull_face = CULL_FACE_BACK;
    g_3d.blend = BLEND_ALPHA;
}

// ---------------------------------------------------------------- state

void EnableDepthTest(void) { g_3d.depth_test = true; }
void DisableDepthTest(void) { g_3d.depth_test = false; }
void EnableDepthMask(void) { g_3d.depth_mask = true; }
void DisableDepthMask(void) { g_3d.depth_mask = false; }
void EnableBackfaceCulling(void) { g_3d.cull = true; }
void DisableBackfaceCulling(void) { g_3d.cull = false; }
// Any mode other than CULL_FACE_FRONT selects back faces.
void SetCullFace(int mode) { g_3d.cull_face = mode == CULL_FACE_FRONT ? CULL_FACE_FRONT : CULL_FACE_BACK; }
// Stored unchecked; apply_state picks the GL blend setup.
void BeginBlendMode(int mode) { g_3d.blend = mode; }
void EndBlendMode(void) { g_3d.blend = BLEND_ALPHA; }

// Target, viewport and the recorded state, right before a 3D draw. The 2D
// flush goes first so shapes queued before this draw land under it; then
// only what differs from the state last set here is sent to GL.
static void apply_state(void)
{
    gfx_flush();
    cache_check();
    GLuint fbo = gfx_target_fbo();
    int w = gfx_target_width(), h = gfx_target_height();
    // A different framebuffer forces vw to -1, so the viewport is set for the new target even when
    // its size matches the old one.
    if (g_gc.fbo != fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        g_gc.fbo = fbo;
        g_gc.vw = -1;
    }
    if (g_gc.vw != w || g_gc.vh != h) {
        glViewport(0, 0, w, h);
        // Also runs after a cache reset, since vw is 0 then. That is how a scissor left enabled by
        // 2D drawing is switched off before 3D draws.
        glDisable(GL_SCISSOR_TEST);
        g_gc.vw = w;
        g_gc.vh = h;
    }
    int dt = g_3d.depth_test ? 1 : 0;
    if (g_gc.depth_test != dt) {
        if (dt) {
            glEnable(GL_DEPTH_TEST);
            // LEQUAL lets a fragment at exactly the stored depth pass, so a surface drawn again at
            // the same depth still shows.
            glDepthFunc(GL_LEQUAL);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        g_gc.depth_test = dt;
    }
    int dm = g_3d.depth_mask ? 1 : 0;
    if (g_gc.depth_mask != dm) {
        glDepthMask(dm ? GL_TRUE : GL_FALSE);
        g_gc.depth_mask = dm;
    }
    int cull = g_3d.cull ? 1 : 0;
    if (g_gc.cull != cull) {
        if (cull) glEnable(GL_CULL_FACE);
        else glDisable(GL_CULL_FACE);
        g_gc.cull = cull;
    }
    // Skipped while culling is off, so the face choice is sent once culling is next enabled.
    // Counter-clockwise triangles count as front faces.
    if (cull && g_gc.cull_face != g_3d.cull_face) {
        glCullFace(g_3d.cull_face == CULL_FACE_FRONT ? GL_FRONT : GL_BACK);
        glFrontFace(GL_CCW);
        g_gc.cull_face = g_3d.cull_face;
    }
    if (g_gc.blend != g_3d.blend) {
        switch (g_3d.blend) {
        case BLEND_NONE:
            glDisable(GL_BLEND);
            break;
        case BLEND_ADDITIVE:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            break;
        default:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            // Colour uses source alpha over destination. Alpha is accumulated with ONE instead of
            // being scaled by itself: source alpha 0.5 over destination alpha 1 gives 0.5 + 1 *
            // 0.5 = 1.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        }
        g_gc.blend = g_3d.blend;
    }
}

// ---------------------------------------------------------------- shaders

Shader LoadShaderFromMemory(const char *vsCode, const char *fsCode)
{
    Shader s = {0, {-1, -1, -1}};
    if (!ready() || !vsCode || !fsCode) return s;
    GLuint vs = gfx_compile(GL_VERTEX_SHADER, vsCode);
    GLuint fs = gfx_compile(GL_FRAGMENT_SHADER, fsCode);
    // Compile failure of either stage returns a zero shader; the stage that did compile is deleted
    // so it does not leak.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return s;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Bound before linking, because bindings take effect at link time. Any shader using these
    // names reads the fixed locations the mesh vertex arrays are built with.
    glBindAttribLocation(p, MESH_ATTR_POSITION, "vertexPosition");
    glBindAttribLocation(p, MESH_ATTR_NORMAL, "vertexNormal");
    glBindAttribLocation(p, MESH_ATTR_COLOR, "vertexColor");
    glBindAttribLocation(p, MESH_ATTR_INSTANCE, "instanceTransform");
    glLinkProgram(p);
    // A linked program keeps its compiled code, so the shader objects can go right away.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        // The log is cut to what fits in 512 bytes, terminator included.
        char log[512];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        TraceLog(LOG_ERROR, "gfx: shader program does not link: %s", log);
        glDeleteProgram(p);
        return s;
    }
    s.id = p;
    // Uniforms the shader lacks get -1; set_common skips those.
    s.locs[SHADER_LOC_MATRIX_MVP] = glGetUniformLocation(p, "mvp");
    s.locs[SHADER_LOC_MATRIX_MODEL] = glGetUniformLocation(p, "matModel");
    s.locs[SHADER_LOC_COLOR_DIFFUSE] = glGetUniformLocation(p, "colDiffuse");
    return s;
}

// Cached uniforms of this program are dropped, so a later program that GL gives the same name does
// not inherit them. The current-program mark is cleared so the next use_program binds again.
void UnloadShader(Shader shader)
{
    if (!ready() || !shader.id) return;
    cache_check();
    forget_program(shader.id);
    if (g_gc.program == shader.id) g_gc.program = (GLuint)-1;
    glDeleteProgram(shader.id);
}

bool IsShaderValid(Shader shader) { return shader.id != 0; }

int GetShaderLocation(Shader shader, const char *name)
{
    if (!ready() || !shader.id || !name) return -1;
    return glGetUniformLocation(shader.id, name);
}

// count is the number of elements of the given type. VEC3 with count 2 reads 6 floats. Unknown
// types are ignored. Values go to GL directly and are not recorded in the program cache.
void SetShaderValueV(Shader shader, int loc, const void *value, int type, int count)
{
    if (!ready() || !shader.id || loc < 0 || !value || count <= 0) return;
    use_program(shader.id);
    const float *f = (const float *)value;
    switch (type) {
    case SHADER_UNIFORM_FLOAT: glUniform1fv(loc, count, f); break;
    case SHADER_UNIFORM_VEC2: glUniform2fv(loc, count, f); break;
    case SHADER_UNIFORM_VEC3: glUniform3fv(loc, count, f); break;
    case SHADER_UNIFORM_VEC4: glUniform4fv(loc, count, f); break;
    case SHADER_UNIFORM_INT: glUniform1iv(loc, count, (const int *)value); break;
    default: break;
    }
}

void SetShaderValue(Shader shader, int loc, const void *value, int type)
{
    SetShaderValueV(shader, loc, value, type, 1);
}

// GL_FALSE (no transpose), because to_gl already produces column-major order.
void SetShaderValueMatrix(Shader shader, int loc, Matrix mat)
{
    if (!ready() || !shader.id || loc < 0) return;
    float m[16];
    to_gl(mat, m);
    use_program(shader.id);
    glUniformMatrix4fv(loc, 1, GL_FALSE, m);
}

// ---------------------------------------------------------------- materials

static const char *const DEFAULT_VS =
    "#version 330 core\n"
    "in vec3 vertexPosition;\n"
    "in vec4 vertexColor;\n"
    "uniform mat4 mvp;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vertexColor; gl_Position = mvp * vec4(vertexPosition, 1.0); }\n";

// Each fragment's colour is the interpolated vertex colour times colDiffuse, so with WHITE as the
// diffuse colour the vertex colours show unchanged.
static const char *const DEFAULT_FS =
    "#version 330 core\n"
    "in vec4 fragColor;\n"
    "uniform vec4 colDiffuse;\n"
    "out vec4 finalColor;\n"
    "void main() { finalColor = fragColor * colDiffuse; }\n";

Material LoadMaterialDefault(void)
{
    // Without a context the shader stays id 0, and drawable then rejects the material.
    if (ready() && !g_3d.def.id) g_3d.def = LoadShaderFromMemory(DEFAULT_VS, DEFAULT_FS);
    Material m;
    m.shader = g_3d.def;
    m.maps[MATERIAL_MAP_DIFFUSE].color = WHITE;
    return m;
}

// ---------------------------------------------------------------- targets

static GLuint make_depth_texture(int w, int h)
{
    // A 24-bit depth texture with nearest filtering. Compare mode is NONE, so shaders sampling it
    // read raw depth values, not comparison results.
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

static RenderTexture make_target(int w, int h, bool colour)
{
    RenderTexture rt = {};
    if (!ready() || w <= 0 || h <= 0) return rt;
    // Queued 2D drawing goes out before the framebuffer binding changes. The cache is forgotten
    // because the binds below bypass it.
    gfx_flush();
    cache_forget();
    glGenFramebuffers(1, &rt.id);
    glBindFramebuffer(GL_FRAMEBUFFER, rt.id);
    if (colour) {
        glGenTextures(1, &rt.texture.id);
        glBindTexture(GL_TEXTURE_2D, rt.texture.id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rt.texture.id, 0);
        rt.texture.width = w;
        rt.texture.height = h;
        rt.texture.mipmaps = 1;
        rt.texture.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    } else {
        // A depth-only target has no colour attachment; draw and read buffers set to NONE let it
        // be complete without one.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    rt.depth.id = make_depth_texture(w, h);
    rt.depth.width = w;
    rt.depth.height = h;
    rt.depth.mipmaps = 1;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, rt.depth.id, 0);
    // Rebinds whatever target drawing was using before this call.
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
    // An incomplete framebuffer is logged, its objects are deleted, and a zeroed RenderTexture is
    // returned.
    if (!IsRenderTextureValid(rt)) {
        TraceLog(LOG_WARNING, "gfx: render texture %dx%d is incomplete", w, h);
        UnloadRenderTexture(rt);
        rt = RenderTexture{};
    }
    return rt;
}

RenderTexture LoadRenderTexture(int width, int height) { return make_target(width, height, true); }
RenderTexture LoadDepthRenderTexture(int width, int height) { return make_target(width, height, false); }

void UnloadRenderTexture(RenderTexture rt)
{
    if (!ready()) return;
    // The deleted framebuffer may be the one the cache holds as bound, so the cache is forgotten.
    cache_forget();
    if (rt.texture.id) glDeleteTextures(1, &rt.texture.id);
    if (rt.depth.id) glDeleteTextures(1, &rt.depth.id);
    if (rt.id) glDeleteFramebuffers(1, &rt.id);
}

bool IsRenderTextureValid(RenderTexture rt)
{
    if (!ready() || !rt.id) return false;
    // Checking the status requires binding the framebuffer, so queued 2D drawing is flushed first
    // and the current target is rebound afterwards.
    gfx_flush();
    cache_forget();
    glBindFramebuffer(GL_FRAMEBUFFER, rt.id);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
    return ok;
}

void BeginTextureMode(RenderTexture rt)
{
    if (!ready() || !rt.id) return;
    // A depth-only target has no colour texture, so its size comes from the depth texture.
    int w = rt.texture.id ? rt.texture.width : rt.depth.width;
    int h = rt.texture.id ? rt.texture.height : rt.depth.height;
    gfx_set_target(rt.id, w, h);
}

void EndTextureMode(void)
{
    if (!ready()) return;
    gfx_set_target(0, 0, 0);
}

void ClearDepthBuffer(void)
{
    if (!ready()) return;
    gfx_flush();
    cache_forget();
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
    // Scissor off so the whole target is cleared. Depth writes must be enabled, since glClear
    // ignores the depth buffer while the mask is off. The cache was forgotten above because these
    // changes bypass it.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void SetTextureUnit(int unit, unsigned int textureId)
{
    // Units 0..15 only, matching the cache's tex table.
    if (!ready() || unit < 0 || unit > 15) return;
    gfx_flush();
    cache_check();
    if (g_gc.tex_known[unit] && g_gc.tex[unit] == textureId) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, textureId);
    // Unit 0 is made active again, leaving the active unit as it was found.
    glActiveTexture(GL_TEXTURE0);
    g_gc.tex_known[unit] = true;
    g_gc.tex[unit] = textureId;
}

// ---------------------------------------------------------------- drawing

static bool drawable(const Mesh *mesh, const Material *mat)
{
    // Rejects missing pointers, a material without a shader, empty meshes, and vertex-array ids of
    // 0 or from FAKE_ID_BASE up (headless uploads that are not GL objects).
    return ready() && mesh && mat && mat->shader.id && mesh->vaoId != 0 && mesh->vaoId < FAKE_ID_BASE &&
           mesh->vertexCount > 0;
}

// The uniforms every mesh draw feeds, each sent only when it differs from
// what the program last got.
static void set_common(const Material *mat, const float mvp[16], const float model[16])
{
    const Shader *s = &mat->shader;
    use_program(s->id);
    ProgramCache *pc = program_cache(s->id);
    int lm = s->locs[SHADER_LOC_MATRIX_MVP], lo = s->locs[SHADER_LOC_MATRIX_MODEL];
    int lc = s->locs[SHADER_LOC_COLOR_DIFFUSE];
    // Skipped when the shader has no such uniform, or when the cache holds the same 64 bytes. With
    // no cache entry (pc null) the value is always sent.
    if (lm >= 0 && !(pc && pc->have_mvp && memcmp(pc->mvp, mvp, sizeof pc->mvp) == 0)) {
        glUniformMatrix4fv(lm, 1, GL_FALSE, mvp);
        if (pc) memcpy(pc->mvp, mvp, sizeof pc->mvp), pc->have_mvp = true;
    }
    if (lo >= 0 && !(pc && pc->have_model && memcmp(pc->model, model, sizeof pc->model) == 0)) {
        glUniformMatrix4fv(lo, 1, GL_FALSE, model);
        if (pc) memcpy(pc->model, model, sizeof pc->model), pc->have_model = true;
    }
    Color c = mat->maps[MATERIAL_MAP_DIFFUSE].color;
    if (lc >= 0 && !(pc && pc->have_colour && pc->colour.r == c.r && pc->colour.g == c.g && pc->colour.b == c.b &&
                     pc->colour.a == c.a)) {
        // Bytes map to 0..1; for example, 128 becomes about 0.502.
        glUniform4f(lc, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        if (pc) pc->colour = c, pc->have_colour = true;
    }
}

void DrawMesh(const Mesh *mesh, const Material *mat, Matrix transform)
{
    if (!drawable(mesh, mat)) return;
    apply_state();
    float mvp[16], model[16];
    to_gl(transform, model);
    // mvp = (proj * view) * transform, both column-major.
    const float *a = g_3d.view_proj;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++)
            mvp[4 * c + row] = a[row] * model[4 * c] + a[4 + row] * model[4 * c + 1] + a[8 + row] * model[4 * c + 2] +
                               a[12 + row] * model[4 * c + 3];
    set_common(mat, mvp, model);
    bind_vao(mesh->vaoId);
    // Non-indexed: vertexCount consecutive vertices, three per triangle.
    glDrawArrays(GL_TRIANGLES, 0, mesh->vertexCount);
}

// Created on first use: room for GFX_INSTANCE_STREAM matrices of 64 bytes each. The head starts at
// the front.
static bool stream_ready(void)
{
    if (g_3d.stream) return true;
    glGenBuffers(1, &g_3d.stream);
    glBindBuffer(GL_ARRAY_BUFFER, g_3d.stream);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)GFX_INSTANCE_STREAM * 64, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    g_3d.stream_head = 0;
    return g_3d.stream != 0;
}

void DrawMeshInstanced(const Mesh *mesh, const Material *mat, const Matrix *transforms, int instances)
{
    if (!drawable(mesh, mat) || !transforms || instances <= 0) return;
    if (!stream_ready()) return;
    apply_state();
    float mvp[16], model[16];
    // mvp gets view_proj alone and matModel the identity, so each instance's own transform reaches
    // the shader only through the instanceTransform attribute.
    memcpy(mvp, g_3d.view_proj, sizeof mvp);
    to_gl(MatrixIdentity(), model);
    set_common(mat, mvp, model);
    bind_vao(mesh->vaoId);
    glBindBuffer(GL_ARRAY_BUFFER, g_3d.stream);
    // Batches of at most GFX_INSTANCE_STREAM. A batch that does not fit after the head orphans the
    // buffer and starts at 0. For example, with room for S matrices and the head at S - 10, a
    // batch of 30 is written from slot 0 and leaves the head at 30.
    for (int done = 0; done < instances;) {
        int n = instances - done;
        if (n > GFX_INSTANCE_STREAM) n = GFX_INSTANCE_STREAM;
        // No wait on the GPU. Since the last orphaning, the range being written has not been used
        // by any earlier draw, because writes only move forward.
        GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
        if (g_3d.stream_head + n > GFX_INSTANCE_STREAM) {
            // Start over in fresh storage: the driver keeps the old one
            // alive for draws still reading it.
            g_3d.stream_head = 0;
            access |= GL_MAP_INVALIDATE_BUFFER_BIT;
        } else {
            access |= GL_MAP_INVALIDATE_RANGE_BIT;
        }
        GLintptr off = (GLintptr)g_3d.stream_head * 64;
        float *dst = (float *)glMapBufferRange(GL_ARRAY_BUFFER, off, (GLsizeiptr)n * 64, access);
        // If mapping fails, the remaining instances are not drawn; the attribute reset below still
        // runs.
        if (!dst) break;
        for (int i = 0; i < n; i++) to_gl(transforms[done + i], dst + 16 * i);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        for (int c = 0; c < 4; c++) {
            GLuint loc = (GLuint)(MESH_ATTR_INSTANCE + c);
            glEnableVertexAttribArray(loc);
            // The four vec4 attributes at consecutive locations form one mat4, column by column.
            // The stride is 64, and off points at this batch's first matrix.
            glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, 64, (const void *)(off + 16 * c));
            // Divisor 1 advances the attribute once per instance instead of once per vertex.
            glVertexAttribDivisor(loc, 1);
        }
        glDrawArraysInstanced(GL_TRIANGLES, 0, mesh->vertexCount, n);
        g_3d.stream_head += n;
        done += n;
    }
    // Leave the mesh's vertex array as uploads made it.
    for (int c = 0; c < 4; c++) {
        glVertexAttribDivisor((GLuint)(MESH_ATTR_INSTANCE + c), 0);
        glDisableVertexAttribArray((GLuint)(MESH_ATTR_INSTANCE + c));
    }
    // GL_ARRAY_BUFFER is unbound so later buffer uploads elsewhere do not land in the stream.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws three vertices with no attributes, so the vertex shader must place the corners itself, for
// example from gl_VertexID. GL is set directly rather than through the cache, which is forgotten
// at the end. With behind set, the depth test keeps fragments whose depth is less than or equal to
// the stored one.
static void screen_triangle(Shader shader, bool behind)
{
    if (!ready() || !shader.id) return;
    gfx_flush();
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
    glViewport(0, 0, gfx_target_width(), gfx_target_height());
    glDisable(GL_SCISSOR_TEST);
    if (behind) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // Depth writes are off so the triangle never changes the depth buffer. Blending is off so its
    // output replaces what is underneath.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    if (!g_3d.empty_vao) glGenVertexArrays(1, &g_3d.empty_vao);
    glUseProgram(shader.id);
    glBindVertexArray(g_3d.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    // Depth writes are switched back on after the draw.
    glDepthMask(GL_TRUE);
    cache_forget();
}

void DrawScreenShader(Shader shader) { screen_triangle(shader, false); }
void DrawScreenShaderBehind(Shader shader) { screen_triangle(shader, true); }

// Deletes the GL objects this file made and zeroes their names, so the next stream_ready, screen
// triangle or LoadMaterialDefault creates them afresh. Forgetting the cache also drops the default
// program's cached uniforms.
void gfx3d_forget(void)
{
    cache_forget();
    if (g_3d.stream) glDeleteBuffers(1, &g_3d.stream);
    if (g_3d.empty_vao) glDeleteVertexArrays(1, &g_3d.empty_vao);
    if (g_3d.def.id) glDeleteProgram(g_3d.def.id);
    g_3d.stream = 0;
    g_3d.stream_head = 0;
    g_3d.empty_vao = 0;
    g_3d.def = Shader{0, {-1, -1, -1}};
}
