// The 3D half of the graphics layer: instanced drawing through the one
// streaming buffer (batches larger than it, batches that make it start
// over), depth-only targets, shader loading failures and the matrix helpers.
#include "platform/gfx3d.h"
#include "tests/platform/gfx_window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using Gfx3d = GfxWindow;

// A unit quad in the xy plane facing +z, white.
Mesh quad_mesh(void)
{
    static const float P[18] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0,
                                -0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    Mesh m = {};
    m.vertexCount = 6;
    m.triangleCount = 2;
    m.vertices = (float *)MemAlloc(sizeof P);
    memcpy(m.vertices, P, sizeof P);
    m.colors = (unsigned char *)MemAlloc(6 * 4);
    memset(m.colors, 255, 6 * 4);
    UploadMesh(&m, false);
    return m;
}

Matrix translate(float x, float y, float z)
{
    Matrix m = MatrixIdentity();
    m.m12 = x;
    m.m13 = y;
    m.m14 = z;
    return m;
}

// Pixel space camera: x right 0..TEST_W, y up 0..TEST_H (GL's bottom-left
// origin), looking down -z.
void pixel_camera(void)
{
    const float w = (float)TEST_W, h = (float)TEST_H;
    Camera3D cam = {{w / 2, h / 2, 10}, {w / 2, h / 2, 0}, {0, 1, 0}, h, CAMERA_ORTHOGRAPHIC};
    BeginMode3D(cam);
}

// Instances far outside the view except the ones asked for, each a 6 px
// square at its own spot.
Matrix g_inst[GFX_INSTANCE_STREAM + 5000];

TEST_F(Gfx3d, InstancedBatchesLargerThanTheStreamAndAcrossItsWrapAllDraw)
{
    Mesh quad = quad_mesh();
    Material mat = LoadMaterialDefault();
    mat.shader = LoadShaderFromMemory(
        "#version 330 core\n"
        "in vec3 vertexPosition;\n"
        "in mat4 instanceTransform;\n"
        "uniform mat4 mvp;\n"
        "void main() { gl_Position = mvp * instanceTransform * vec4(vertexPosition, 1.0); }\n",
        "#version 330 core\n"
        "uniform vec4 colDiffuse;\n"
        "out vec4 c;\n"
        "void main() { c = colDiffuse; }\n");
    ASSERT_TRUE(IsShaderValid(mat.shader));
    const int n = GFX_INSTANCE_STREAM + 5000;
    for (int i = 0; i < n; i++) g_inst[i] = translate(-1000, -1000, 0);
    for (int i = 0; i < n; i++) {
        g_inst[i].m0 = g_inst[i].m5 = 6;
    }
    // First and last of the big batch, and one just past the stream's size.
    const int marked[3] = {0, GFX_INSTANCE_STREAM, n - 1};
    for (int k = 0; k < 3; k++) {
        g_inst[marked[k]].m12 = 40.0f + 60.0f * k;
        g_inst[marked[k]].m13 = 50;
    }
    static Matrix small[2];
    small[0] = translate(60, 150, 0);
    small[1] = translate(160, 150, 0);
    small[0].m0 = small[0].m5 = small[1].m0 = small[1].m5 = 6;
    Image im = frame_of([&] {
        pixel_camera();
        // The batch fills the stream; its last 5000 start it over.
        DrawMeshInstanced(&quad, &mat, g_inst, n);
        for (int r = 0; r < 3; r++) DrawMeshInstanced(&quad, &mat, small, 2);
        EndMode3D();
    });
    // Read back bottom-up: y 50 from the bottom is row TEST_H - 1 - 50.
    for (int k = 0; k < 3; k++) EXPECT_TRUE(pixel_is(im, 40 + 60 * k, TEST_H - 1 - 50, WHITE)) << "instance " << k;
    EXPECT_TRUE(pixel_is(im, 60, TEST_H - 1 - 150, WHITE));
    EXPECT_TRUE(pixel_is(im, 160, TEST_H - 1 - 150, WHITE));
    EXPECT_TRUE(pixel_is(im, 110, TEST_H - 1 - 150, BLACK));
    UnloadImage(im);
    UnloadMesh(&quad);
    UnloadShader(mat.shader);
}

TEST_F(Gfx3d, DrawMeshUsesTheMaterialColourAndDepthTest)
{
    Mesh quad = quad_mesh();
    Material red = LoadMaterialDefault(), green = red;
    red.maps[MATERIAL_MAP_DIFFUSE].color = Color{255, 0, 0, 255};
    green.maps[MATERIAL_MAP_DIFFUSE].color = Color{0, 255, 0, 255};
    Matrix big = translate(100, 100, -1), front = translate(100, 100, 1);
    big.m0 = big.m5 = 60;
    front.m0 = front.m5 = 20;
    Image im = frame_of([&] {
        pixel_camera();
        // Nearer first: the farther quad drawn after must not cover it.
        DrawMesh(&quad, &green, front);
        DrawMesh(&quad, &red, big);
        EndMode3D();
    });
    EXPECT_TRUE(pixel_is(im, 100, TEST_H - 1 - 100, Color{0, 255, 0, 255}));
    EXPECT_TRUE(pixel_is(im, 120, TEST_H - 1 - 100, Color{255, 0, 0, 255}));
    UnloadImage(im);
    UnloadMesh(&quad);
}

TEST_F(Gfx3d, DepthOnlyTargetIsCompleteAndBadShadersLoadAsZero)
{
    RenderTexture rt = LoadDepthRenderTexture(256, 256);
    EXPECT_NE(rt.id, 0u);
    EXPECT_EQ(rt.texture.id, 0u);
    EXPECT_NE(rt.depth.id, 0u);
    EXPECT_TRUE(IsRenderTextureValid(rt));
    UnloadRenderTexture(rt);

    SetTraceLogLevel(LOG_NONE);
    Shader bad = LoadShaderFromMemory("#version 330 core\nvoid main() { nonsense; }\n",
                                      "#version 330 core\nout vec4 c; void main() { c = vec4(1.0); }\n");
    SetTraceLogLevel(LOG_WARNING);
    EXPECT_FALSE(IsShaderValid(bad));
    EXPECT_EQ(GetShaderLocation(bad, "mvp"), -1);
}

TEST(Gfx3dMatrix, InverseUndoesAPerspectiveView)
{
    Camera3D cam = {{3, 8, 12}, {-1, 1, -2}, {0, 1, 0}, 55, CAMERA_PERSPECTIVE};
    Matrix vp = MatrixMultiply(mesh_projection_matrix(&cam, 16.0f / 9.0f, GFX_NEAR, GFX_FAR), mesh_view_matrix(&cam));
    Matrix id = MatrixMultiply(MatrixInvert(vp), vp);
    const float *a = &id.m0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a[4 * r + c], r == c ? 1.0f : 0.0f, 2e-4f) << r << "," << c;
    // A point through vp and back lands on itself.
    Vector4 clip = MatrixTransform4(vp, Vector3{2, 3, -5});
    Matrix inv = MatrixInvert(vp);
    Vector4 back = MatrixTransform4(inv, Vector3{clip.x / clip.w, clip.y / clip.w, clip.z / clip.w});
    EXPECT_NEAR(back.x / back.w, 2.0f, 1e-3f);
    EXPECT_NEAR(back.y / back.w, 3.0f, 1e-3f);
    EXPECT_NEAR(back.z / back.w, -5.0f, 1e-3f);
    // A singular matrix gives the identity rather than infinities.
    Matrix zero = {};
    EXPECT_EQ(MatrixInvert(zero).m0, 1.0f);
}

}  // namespace
