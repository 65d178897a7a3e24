// The 3D half of the graphics layer: shaders from memory, materials, render
// textures and a depth-only target, the camera matrices, depth, culling and
// blending state, and mesh drawing (single and instanced).
//
// 3D draws go straight to GL (no batching) into the current target: the
// frame, or the render texture between BeginTextureMode and EndTextureMode.
// Queued 2D shapes are flushed first, so 2D and 3D land in call order. The
// state set here (depth test, depth writes, culling, blending) is applied at
// every 3D draw, but only what differs from the GL state this layer last
// set: program, vertex array, target, bound textures and the per-draw
// uniforms are remembered, and forgotten whenever 2D drawing (or any other
// code of the layer) changes GL state underneath.
//
// Without a window every call is a no-op and every Load* returns id 0, so
// code that draws still runs in headless tests.
#pragma once
#include "platform/gfx.h"
#include "platform/mesh.h"

// Clip planes of the perspective camera.
#define GFX_NEAR 0.1f
#define GFX_FAR 2000.0f

// ---------------------------------------------------------------- shaders

// Uniforms every mesh draw feeds, looked up once when the shader loads.
enum {
    SHADER_LOC_MATRIX_MVP = 0,   // "mvp": projection * view * model
    SHADER_LOC_MATRIX_MODEL = 1, // "matModel"
    SHADER_LOC_COLOR_DIFFUSE = 2, // "colDiffuse": the material colour, 0..1
    SHADER_LOC_COUNT = 3,
};

// A linked GL program. id 0: not loaded (the draws then skip it).
// Vertex inputs are bound by name before linking: "vertexPosition",
// "vertexNormal", "vertexColor" to the mesh attribute locations and the
// mat4 "instanceTransform" to MESH_ATTR_INSTANCE (four locations), so the
// sources need no layout qualifiers.
struct Shader {
    unsigned int id;
    int locs[SHADER_LOC_COUNT]; // -1 where the program lacks the uniform
};

enum {
    SHADER_UNIFORM_FLOAT = 0,
    SHADER_UNIFORM_VEC2,
    SHADER_UNIFORM_VEC3,
    SHADER_UNIFORM_VEC4,
    SHADER_UNIFORM_INT,
};

// Compiles and links the two stages. On failure logs the compiler's or
// linker's message and returns id 0.
Shader LoadShaderFromMemory(const char *vsCode, const char *fsCode);
void UnloadShader(Shader shader);
bool IsShaderValid(Shader shader);
// Uniform location by name; -1 when absent (setting -1 does nothing).
int GetShaderLocation(Shader shader, const char *uniformName);
void SetShaderValue(Shader shader, int locIndex, const void *value, int uniformType);
void SetShaderValueV(Shader shader, int locIndex, const void *value, int uniformType, int count);
void SetShaderValueMatrix(Shader shader, int locIndex, Matrix mat);

// ---------------------------------------------------------------- materials

enum { MATERIAL_MAP_DIFFUSE = 0, MATERIAL_MAP_COUNT = 1 };

struct MaterialMap {
    Color color;
};

struct Material {
    Shader shader;
    MaterialMap maps[MATERIAL_MAP_COUNT];
};

// The layer's default shader (vertex colour times the diffuse colour, no
// light) with a white diffuse colour.
Material LoadMaterialDefault(void);

// ---------------------------------------------------------------- targets

// A framebuffer with a colour texture and a depth texture, or (from
// LoadDepthRenderTexture) with a depth texture only: then texture.id is 0.
struct RenderTexture {
    unsigned int id;
    Texture2D texture;
    Texture2D depth;
};
typedef RenderTexture RenderTexture2D;

// Colour RGBA8 (linear filtering) plus a depth texture; id 0 on failure.
RenderTexture LoadRenderTexture(int width, int height);
// Depth only (24-bit, nearest filtering, clamped edges, no comparison mode:
// shaders read the stored depth). For shadow maps.
RenderTexture LoadDepthRenderTexture(int width, int height);
void UnloadRenderTexture(RenderTexture target);
// True when the framebuffer exists and GL reports it complete.
bool IsRenderTextureValid(RenderTexture target);
// Sends all drawing (2D and 3D, ClearBackground too) to the target until
// EndTextureMode.
void BeginTextureMode(RenderTexture target);
void EndTextureMode(void);

// Clears only the depth of the current target (to the far plane).
void ClearDepthBuffer(void);

// Binds a texture to a texture unit for the next draws (id 0 unbinds).
void SetTextureUnit(int unit, unsigned int textureId);

// ---------------------------------------------------------------- camera

// Perspective (fovy in degrees) or orthographic camera for the current
// target, near GFX_NEAR and far GFX_FAR; aspect from the target's size.
void BeginMode3D(Camera3D camera);
// Back to the defaults: depth test, depth writes and back-face culling on,
// alpha blending on.
void EndMode3D(void);
// The matrices the next mesh draws use. Both start as identities.
void SetMatrixProjection(Matrix proj);
void SetMatrixModelview(Matrix view);
Matrix GetMatrixProjection(void);
Matrix GetMatrixModelview(void);

// Matrix helpers: a * b (b applied first), identity, general inverse (the
// identity for a singular matrix), and a point through a matrix with the
// perspective divide left to the caller (returns x, y, z, w).
Matrix MatrixMultiply(Matrix a, Matrix b);
Matrix MatrixIdentity(void);
Matrix MatrixInvert(Matrix m);
Vector4 MatrixTransform4(Matrix m, Vector3 p);

// ---------------------------------------------------------------- state

void EnableDepthTest(void);
void DisableDepthTest(void);
void EnableDepthMask(void);
void DisableDepthMask(void);
void EnableBackfaceCulling(void);
void DisableBackfaceCulling(void);
enum { CULL_FACE_FRONT = 0, CULL_FACE_BACK = 1 };
// Which faces culling removes (back faces unless told).
void SetCullFace(int mode);

enum { BLEND_ALPHA = 0, BLEND_ADDITIVE = 1, BLEND_NONE = 2 };
void BeginBlendMode(int mode);
void EndBlendMode(void); // back to BLEND_ALPHA

// ---------------------------------------------------------------- drawing

// One mesh with the material: mvp = projection * view * transform,
// matModel = transform, colDiffuse = the diffuse colour. Meshes that are
// not uploaded, empty or headless are skipped.
void DrawMesh(const Mesh *mesh, const Material *material, Matrix transform);
// The mesh once per transform: the shader reads the transform as the mat4
// attribute "instanceTransform"; mvp is projection * view and matModel the
// identity. The transforms travel through one streaming buffer made once
// and reused: nothing is created or allocated per call.
void DrawMeshInstanced(const Mesh *mesh, const Material *material, const Matrix *transforms,
                       int instances);
// Covers the whole current target with one triangle drawn by the shader
// (its vertex stage places the corners from gl_VertexID; no attributes).
// Depth is neither tested nor written.
void DrawScreenShader(Shader shader);
// The same behind everything drawn so far: only pixels whose depth is still
// the far plane's are covered (the vertex stage must place the triangle at
// depth 1, z = w). A background drawn last this way shades only the pixels
// it shows.
void DrawScreenShaderBehind(Shader shader);

// Matrices the streaming buffer holds before it starts over.
enum { GFX_INSTANCE_STREAM = 65536 };
