// Meshes on OpenGL 3.3 core (through libepoxy), with a headless mode that
// makes no GL call at all.
#include "platform/mesh.h"
#include "platform/gl_internal.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Fake object names of headless uploads start high, so deleting one by
// mistake under a real context never hits a live GL object.
static const unsigned int FAKE_ID_BASE = 0x40000000u;

// Module state shared by every function below: the headless switch, the fake-name counter, the
// lazily built program with its uniform locations, and the camera and light that mesh_begin_3d and
// mesh_set_light set for later DrawMesh calls.
struct MeshModule {
    // SetHeadlessMode(false) puts this back to -1, which means automatic detection from the
    // current GL context, not forced GL.
    int forced;               // -1 automatic, 1 headless forced
    unsigned int next_fake;   // next fake object name
    unsigned int program;     // plain lit shader, built on first draw
    int loc_mvp, loc_model, loc_tint, loc_sun, loc_lit;
    float view_proj[16];      // column-major, set by mesh_begin_3d
    Vector3 sun;              // toward the sun, unit length
    int lit;                  // 0: vertex colours as they are
};
// view_proj stays all zeros until mesh_begin_3d runs, so call it before the first DrawMesh. The
// default sun has unit length: 0.45809² + 0.81438² + 0.35629² ≈ 1.
static MeshModule g_mesh = {-1, FAKE_ID_BASE, 0, -1, -1, -1, -1, -1, {0}, {0.45809f, 0.81438f, 0.35629f}, 1};

void *MemAlloc(unsigned int size) {
    // A zero-size request becomes one byte, so every successful call returns a usable zeroed block
    // rather than whatever calloc(0) gives.
    return calloc(size ? size : 1, 1);
}

void MemFree(void *ptr) {
    free(ptr);
}

void SetHeadlessMode(bool on) {
    g_mesh.forced = on ? 1 : -1;
}

// Checked on every call, not cached. A mesh uploaded while headless keeps names at or above
// FAKE_ID_BASE, and later calls skip those names by that range.
bool IsHeadlessMode(void) {
    if (g_mesh.forced == 1) return true;
    return SDL_GL_GetCurrentContext() == nullptr;
}

// The attribute pointer is recorded in the currently bound VAO, so the caller must bind the mesh's
// VAO first. The size is 12 bytes per vertex (three floats), e.g. 36 vertices → 432 bytes.
static void attrib_float3(unsigned int vbo, int loc, const float *data, int count, GLenum usage) {
    gfx_gl_touch();
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)count * 12, data, usage);
    glVertexAttribPointer((GLuint)loc, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray((GLuint)loc);
}

void UploadMesh(Mesh *mesh, bool dynamic) {
    gfx_gl_touch();
    // A mesh with a VAO is left as it is; UnloadMesh zeroes the record, which allows a fresh
    // upload.
    if (!mesh || mesh->vaoId != 0) return; // already uploaded
    if (IsHeadlessMode()) {
        // Each headless upload takes two to four names: with normals and colours the first upload
        // gets VAO 0x40000000 and buffers +1, +2 and +3. Slots left at 0 stay empty.
        mesh->vaoId = g_mesh.next_fake++;
        mesh->vboId[MESH_BUF_POSITIONS] = g_mesh.next_fake++;
        if (mesh->normals) mesh->vboId[MESH_BUF_NORMALS] = g_mesh.next_fake++;
        if (mesh->colors) mesh->vboId[MESH_BUF_COLORS] = g_mesh.next_fake++;
        return;
    }
    GLenum usage = dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    int n = mesh->vertexCount;
    glGenVertexArrays(1, &mesh->vaoId);
    glBindVertexArray(mesh->vaoId);
    glGenBuffers(1, &mesh->vboId[MESH_BUF_POSITIONS]);
    attrib_float3(mesh->vboId[MESH_BUF_POSITIONS], MESH_ATTR_POSITION, mesh->vertices, n, usage);
    if (mesh->normals) {
        glGenBuffers(1, &mesh->vboId[MESH_BUF_NORMALS]);
        attrib_float3(mesh->vboId[MESH_BUF_NORMALS], MESH_ATTR_NORMAL, mesh->normals, n, usage);
    } else {
        // With the array disabled, the shader reads the constant attribute value, set here to
        // straight up, so unlit-normal meshes shade like upward-facing ground.
        glDisableVertexAttribArray(MESH_ATTR_NORMAL);
        glVertexAttrib3f(MESH_ATTR_NORMAL, 0.0f, 1.0f, 0.0f);
    }
    if (mesh->colors) {
        glGenBuffers(1, &mesh->vboId[MESH_BUF_COLORS]);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->vboId[MESH_BUF_COLORS]);
        // Four bytes per vertex; the normalised flag maps 0..255 to 0..1 in the shader.
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * 4, mesh->colors, usage);
        glVertexAttribPointer(MESH_ATTR_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
        glEnableVertexAttribArray(MESH_ATTR_COLOR);
    } else {
        glDisableVertexAttribArray(MESH_ATTR_COLOR);
        glVertexAttrib4f(MESH_ATTR_COLOR, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    // The VAO keeps the buffer bound to each attribute, so unbinding GL_ARRAY_BUFFER first does
    // not disturb it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

void UpdateMeshBuffer(const Mesh *mesh, int index, const void *data, int dataSize, int offset) {
    gfx_gl_touch();
    if (!mesh || !data || dataSize <= 0 || offset < 0) return;
    if (index < 0 || index >= MESH_BUF_COUNT) return;
    unsigned int vbo = mesh->vboId[index];
    // Quietly ignores empty slots (slot 1 is always 0), headless mode and fake names.
    if (vbo == 0 || IsHeadlessMode() || vbo >= FAKE_ID_BASE) return;
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferSubData(GL_ARRAY_BUFFER, offset, dataSize, data);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void UnloadMesh(Mesh *mesh) {
    gfx_gl_touch();
    if (!mesh) return;
    // Only names below FAKE_ID_BASE are real GL objects. Headless mode makes no GL call, but the
    // CPU arrays are still freed.
    if (!IsHeadlessMode()) {
        for (int i = 0; i < MESH_BUF_COUNT; i++) {
            if (mesh->vboId[i] != 0 && mesh->vboId[i] < FAKE_ID_BASE) glDeleteBuffers(1, &mesh->vboId[i]);
        }
        if (mesh->vaoId != 0 && mesh->vaoId < FAKE_ID_BASE) glDeleteVertexArrays(1, &mesh->vaoId);
    }
    MemFree(mesh->vertices);
    MemFree(mesh->normals);
    MemFree(mesh->colors);
    // Zeroing leaves vaoId at 0, so the record can be filled and uploaded again.
    memset(mesh, 0, sizeof *mesh);
}

// ---- Matrices (column-major float[16], element (r, c) at 4c + r) ----

static void cm_from_matrix(Matrix m, float out[16]) {
    // Members are named by their column-major index, so listing m0 to m15 yields a column-major
    // array whatever the struct's storage order.
    const float v[16] = {m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7,
                         m.m8, m.m9, m.m10, m.m11, m.m12, m.m13, m.m14, m.m15};
    memcpy(out, v, sizeof v);
}

static Matrix matrix_from_cm(const float a[16]) {
    Matrix m;
    m.m0 = a[0]; m.m1 = a[1]; m.m2 = a[2]; m.m3 = a[3];
    m.m4 = a[4]; m.m5 = a[5]; m.m6 = a[6]; m.m7 = a[7];
    m.m8 = a[8]; m.m9 = a[9]; m.m10 = a[10]; m.m11 = a[11];
    m.m12 = a[12]; m.m13 = a[13]; m.m14 = a[14]; m.m15 = a[15];
    return m;
}

// out = a · b in column-major order. The temporary lets out be the same array as a or b.
static void cm_mul(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += a[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = s;
        }
    memcpy(out, r, sizeof r);
}

static Vector3 v3_norm(Vector3 v) {
    float l = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    // A near-zero vector comes back unchanged instead of dividing by zero.
    if (l < 1e-12f) return v;
    return {v.x / l, v.y / l, v.z / l};
}

static Vector3 v3_cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A look-at matrix: s points right, u up and f forward, and the camera looks down −Z. If up is
// parallel to the view direction, s is a zero vector and the matrix is degenerate.
Matrix mesh_view_matrix(const Camera3D *cam) {
    Vector3 f = v3_norm({cam->target.x - cam->position.x, cam->target.y - cam->position.y,
                         cam->target.z - cam->position.z});
    Vector3 s = v3_norm(v3_cross(f, cam->up));
    Vector3 u = v3_cross(s, f);
    Vector3 e = cam->position;
    float a[16] = {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0,
                   -(s.x * e.x + s.y * e.y + s.z * e.z), -(u.x * e.x + u.y * e.y + u.z * e.z),
                   f.x * e.x + f.y * e.y + f.z * e.z, 1};
    return matrix_from_cm(a);
}

Matrix mesh_projection_matrix(const Camera3D *cam, float aspect, float n, float f) {
    float a[16] = {0};
    // A non-positive aspect falls back to square.
    if (aspect <= 0.0f) aspect = 1.0f;
    if (cam->projection == CAMERA_ORTHOGRAPHIC) {
        // fovy is the view height here: fovy 10 with aspect 2 gives t = 5 and r = 10, so a[0] =
        // 0.1 and a[5] = 0.2.
        float t = cam->fovy * 0.5f, r = t * aspect;
        a[0] = 1.0f / r;
        a[5] = 1.0f / t;
        a[10] = -2.0f / (f - n);
        a[14] = -(f + n) / (f - n);
        a[15] = 1.0f;
    } else {
        // Converts degrees to radians: fovy 90 gives t = 1/tan(45°) = 1, so a[0] = 1/aspect.
        float t = 1.0f / tanf(cam->fovy * 0.5f * 3.14159265f / 180.0f);
        a[0] = t / aspect;
        a[5] = t;
        a[10] = (f + n) / (n - f);
        // Copies −z into w for the perspective divide.
        a[11] = -1.0f;
        a[14] = 2.0f * f * n / (n - f);
    }
    return matrix_from_cm(a);
}

// ---- Offscreen target ----

int mesh_target_load(MeshTarget *t, int width, int height) {
    gfx_gl_touch();
    // Zeroed first, so a failed or headless load leaves a target that begin, read and unload all
    // treat as empty.
    memset(t, 0, sizeof *t);
    if (IsHeadlessMode() || width <= 0 || height <= 0) return 0;
    t->width = width;
    t->height = height;
    glGenFramebuffers(1, &t->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glGenRenderbuffers(1, &t->color);
    glBindRenderbuffer(GL_RENDERBUFFER, t->color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->color);
    glGenRenderbuffers(1, &t->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depth);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // mesh_target_unload deletes whatever objects were already created and zeroes the record
    // again.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        mesh_target_unload(t);
        return 0;
    }
    return 1;
}

void mesh_target_unload(MeshTarget *t) {
    gfx_gl_touch();
    if (!IsHeadlessMode()) {
        if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
        if (t->color) glDeleteRenderbuffers(1, &t->color);
        if (t->depth) glDeleteRenderbuffers(1, &t->depth);
    }
    memset(t, 0, sizeof *t);
}

void mesh_target_begin(const MeshTarget *t, Color clear) {
    gfx_gl_touch();
    // fbo 0 means headless or a failed load, so nothing is bound or cleared.
    if (!t->fbo) return;
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glViewport(0, 0, t->width, t->height);
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void mesh_target_end(void) {
    gfx_gl_touch();
    if (IsHeadlessMode()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void mesh_target_read(const MeshTarget *t, unsigned char *rgba) {
    gfx_gl_touch();
    if (!t->fbo) return;
    int w = t->width, h = t->height;
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    // With alignment 1, rows are packed with no padding, so the buffer must hold exactly
    // width*height*4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows run bottom-up; images run top-down. Swap rows in place.
    size_t stride = (size_t)w * 4;
    // Only the top half is walked: for h = 5, rows 0↔4 and 1↔3 swap and row 2 stays.
    for (int y = 0; y < h / 2; y++) {
        unsigned char *a = rgba + (size_t)y * stride, *b = rgba + (size_t)(h - 1 - y) * stride;
        for (size_t i = 0; i < stride; i++) {
            unsigned char c = a[i];
            a[i] = b[i];
            b[i] = c;
        }
    }
}

// ---- Plain lit shader ----

static const char *VS =
    "#version 330\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec3 aNormal;\n"
    "layout(location = 2) in vec4 aColor;\n"
    "uniform mat4 uMVP;\n"
    "uniform mat4 uModel;\n"
    "out vec3 vNormal;\n"
    "out vec4 vColor;\n"
    "void main() {\n"
    "  gl_Position = uMVP * vec4(aPos, 1.0);\n"
    "  vNormal = transpose(inverse(mat3(uModel))) * aNormal;\n"
    "  vColor = aColor;\n"
    "}\n";

// Hemisphere light plus one sun, in linear light.
static const char *FS =
    "#version 330\n"
    "in vec3 vNormal;\n"
    "in vec4 vColor;\n"
    "uniform vec4 uTint;\n"
    "uniform vec3 uSun;\n"
    "uniform int uLit;\n"
    "out vec4 outColor;\n"
    "vec3 toLin(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c)); }\n"
    "vec3 toSrgb(vec3 c) { c = clamp(c, 0.0, 1.0);\n"
    "  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c)); }\n"
    "void main() {\n"
    "  vec4 base = vColor * uTint;\n"
    "  if (uLit == 0) { outColor = base; return; }\n"
    "  vec3 n = normalize(vNormal);\n"
    "  vec3 sun = uSun;\n"
    "  vec3 sky = mix(vec3(0.16, 0.13, 0.10), vec3(0.42, 0.46, 0.55), n.y * 0.5 + 0.5);\n"
    "  vec3 light = sky + vec3(1.0, 0.95, 0.85) * max(dot(n, sun), 0.0) * 0.85;\n"
    "  outColor = vec4(toSrgb(toLin(base.rgb) * light), base.a);\n"
    "}\n";

// Builds the program once. On any failure it returns 0 with program still 0, so the next DrawMesh
// tries again.
static int ensure_program(void) {
    gfx_gl_touch();
    if (g_mesh.program) return 1;
    unsigned int vs = gfx_compile(GL_VERTEX_SHADER, VS), fs = gfx_compile(GL_FRAGMENT_SHADER, FS);
    if (!vs || !fs) return 0;
    unsigned int p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // The attached shaders live on inside the linked program, so deleting them here only drops the
    // stand-alone handles.
    glDeleteShader(vs);
    glDeleteShader(fs);
    int ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(p);
        return 0;
    }
    g_mesh.program = p;
    g_mesh.loc_mvp = glGetUniformLocation(p, "uMVP");
    g_mesh.loc_model = glGetUniformLocation(p, "uModel");
    g_mesh.loc_tint = glGetUniformLocation(p, "uTint");
    g_mesh.loc_sun = glGetUniformLocation(p, "uSun");
    g_mesh.loc_lit = glGetUniformLocation(p, "uLit");
    return 1;
}

void mesh_begin_3d_clip(const Camera3D *cam, float aspect, float near_z, float far_z) {
    float v[16], p[16];
    cm_from_matrix(mesh_view_matrix(cam), v);
    cm_from_matrix(mesh_projection_matrix(cam, aspect, near_z, far_z), p);
    // view_proj = P · V. DrawMesh multiplies it by the model matrix, giving P · V · M.
    cm_mul(p, v, g_mesh.view_proj);
}

void mesh_begin_3d(const Camera3D *cam, float aspect) {
    mesh_begin_3d_clip(cam, aspect, 0.05f, 2000.0f);
}

// The lit flag is always set, but a near-zero direction keeps the previous sun. For example, (0,
// 2, 0) becomes (0, 1, 0).
void mesh_set_light(Vector3 toward_sun, bool lit) {
    g_mesh.lit = lit ? 1 : 0;
    float l = sqrtf(toward_sun.x * toward_sun.x + toward_sun.y * toward_sun.y + toward_sun.z * toward_sun.z);
    if (l > 1e-12f) g_mesh.sun = {toward_sun.x / l, toward_sun.y / l, toward_sun.z / l};
}

void DrawMesh(const Mesh *mesh, Matrix transform, Color tint) {
    gfx_gl_touch();
    // Fake names never reach GL, so a mesh uploaded headless is simply skipped.
    if (!mesh || mesh->vaoId == 0 || mesh->vaoId >= FAKE_ID_BASE || IsHeadlessMode()) return;
    if (!ensure_program()) return;
    float model[16], mvp[16];
    cm_from_matrix(transform, model);
    cm_mul(g_mesh.view_proj, model, mvp);
    // These depth and cull settings stay on after the draw. The gfx_gl_touch above tells the rest
    // of the layer that state changed.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Counter-clockwise triangles are front faces, so clockwise ones are culled.
    glFrontFace(GL_CCW);
    glUseProgram(g_mesh.program);
    glUniformMatrix4fv(g_mesh.loc_mvp, 1, GL_FALSE, mvp);
    glUniformMatrix4fv(g_mesh.loc_model, 1, GL_FALSE, model);
    // Tint bytes become 0..1, e.g. 128 → 0.502, and multiply the vertex colour in the shader.
    glUniform4f(g_mesh.loc_tint, tint.r / 255.0f, tint.g / 255.0f, tint.b / 255.0f, tint.a / 255.0f);
    glUniform3f(g_mesh.loc_sun, g_mesh.sun.x, g_mesh.sun.y, g_mesh.sun.z);
    // With 0, the shader outputs vertex colour times tint unchanged.
    glUniform1i(g_mesh.loc_lit, g_mesh.lit);
    glBindVertexArray(mesh->vaoId);
    // Unindexed: every three consecutive vertices form one triangle.
    glDrawArrays(GL_TRIANGLES, 0, mesh->vertexCount);
    glBindVertexArray(0);
    glUseProgram(0);
}
