// Meshes: the 3D half of the graphics layer. A Mesh is a flat, unindexed
// triangle list with float3 positions, float3 normals and 4-byte sRGB
// colours, uploaded as one vertex array object. Without a GL context the
// layer runs headless: uploads hand out fake non-zero ids and keep the CPU
// arrays, so mesh generators run in plain unit tests.
#pragma once
#include "platform/types.h"

// Buffer slots of a Mesh (index into vboId and for UpdateMeshBuffer).
// Slot 1 is unused (no texture coordinates); the numbering is kept so the
// slot of a buffer never changes.
enum {
    MESH_BUF_POSITIONS = 0,
    MESH_BUF_NORMALS = 2,
    MESH_BUF_COLORS = 3,
    MESH_BUF_COUNT = 4,
};

// Vertex attribute locations shared by every mesh shader. The instance
// matrix takes four consecutive locations, one per column.
enum {
    MESH_ATTR_POSITION = 0,
    MESH_ATTR_NORMAL = 1,
    MESH_ATTR_COLOR = 2,
    MESH_ATTR_INSTANCE = 3, // 3, 4, 5, 6
};

struct Mesh {
    int vertexCount;
    int triangleCount;
    float *vertices;       // 3 floats per vertex
    float *normals;        // 3 floats per vertex
    unsigned char *colors; // 4 bytes per vertex (r, g, b, a), sRGB
    unsigned int vaoId;    // 0 until uploaded
    unsigned int vboId[MESH_BUF_COUNT];
};

// Zeroed heap block; MemFree(nullptr) is harmless.
void *MemAlloc(unsigned int size);
void MemFree(void *ptr);

// Headless mode: no GL calls at all. Chosen automatically when no GL context
// is current at the first upload; SetHeadlessMode forces it either way.
void SetHeadlessMode(bool on);
bool IsHeadlessMode(void);

// Puts the mesh's arrays on the GPU (one VAO; static or dynamic buffers).
// The CPU arrays stay attached to the mesh.
void UploadMesh(Mesh *mesh, bool dynamic);
// Replaces dataSize bytes at byte offset of one buffer slot.
void UpdateMeshBuffer(const Mesh *mesh, int index, const void *data, int dataSize, int offset);
// Releases the GPU objects, frees the CPU arrays and zeroes the record.
void UnloadMesh(Mesh *mesh);

// ---- Minimal 3D drawing (model viewer and tools) ----

struct Camera3D {
    Vector3 position;
    Vector3 target;
    Vector3 up;
    float fovy;       // vertical field of view in degrees (perspective)
                      // or view height in metres (orthographic)
    int projection;   // CAMERA_PERSPECTIVE or CAMERA_ORTHOGRAPHIC
};
enum { CAMERA_PERSPECTIVE = 0, CAMERA_ORTHOGRAPHIC = 1 };

// View and projection matrices of a camera (column-major as Matrix names
// them); aspect is width / height.
Matrix mesh_view_matrix(const Camera3D *cam);
Matrix mesh_projection_matrix(const Camera3D *cam, float aspect, float near_z, float far_z);

// An offscreen colour + depth target that can be read back.
struct MeshTarget {
    unsigned int fbo;
    unsigned int color;
    unsigned int depth;
    int width;
    int height;
};

// 1 on success, 0 when there is no GL context or the framebuffer is
// incomplete.
int mesh_target_load(MeshTarget *t, int width, int height);
void mesh_target_unload(MeshTarget *t);
// Binds the target, sets the viewport, clears to the colour and the depth.
void mesh_target_begin(const MeshTarget *t, Color clear);
void mesh_target_end(void);
// Copies the pixels as RGBA rows from the top row down (width*height*4).
void mesh_target_read(const MeshTarget *t, unsigned char *rgba);

// Sets the camera for DrawMesh (aspect = width / height of the target),
// clipping at 0.05 and 2000 from the camera.
void mesh_begin_3d(const Camera3D *cam, float aspect);
// The same with chosen clip distances, for depth precision when the scene
// lies far from the camera.
void mesh_begin_3d_clip(const Camera3D *cam, float aspect, float near_z, float far_z);
// Draws with the plain lit shader: hemisphere light plus one sun, vertex
// colours times tint, no fog. Does nothing in headless mode.
void DrawMesh(const Mesh *mesh, Matrix transform, Color tint);
// Light for the following DrawMesh calls: the direction toward the sun in
// world space (any length above zero), or no light at all (lit false), which
// puts the vertex colours times tint on screen unchanged. Until called the
// sun stands at (0.45, 0.8, 0.35) and meshes are lit.
void mesh_set_light(Vector3 toward_sun, bool lit);
