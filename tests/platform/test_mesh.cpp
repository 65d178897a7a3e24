// Meshes drawn into an offscreen target with the plain shader: unlit draws
// put the vertex colours on screen unchanged, and the sun lights what faces
// it.
#include "platform/mesh.h"
#include "tests/platform/gfx_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class MeshDraw : public GfxWindow {
protected:
    void TearDown() override { mesh_set_light({0.45f, 0.8f, 0.35f}, true); }
};

// A square of 2 x 2 m in the plane z = 0 facing +z, in one colour.
Mesh square(Color c) {
    static const float P[6][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    Mesh m = {};
    m.vertexCount = 6;
    m.triangleCount = 2;
    m.vertices = (float *)MemAlloc(6 * 12);
    m.normals = (float *)MemAlloc(6 * 12);
    m.colors = (unsigned char *)MemAlloc(6 * 4);
    memcpy(m.vertices, P, sizeof P);
    for (int v = 0; v < 6; v++) {
        m.normals[v * 3 + 2] = 1.0f;
        memcpy(m.colors + v * 4, &c, 4);
    }
    UploadMesh(&m, false);
    return m;
}

// The centre pixel of the square seen head-on from +z.
Color centre_of(const Mesh &m) {
    const int size = 16;
    MeshTarget t;
    EXPECT_EQ(mesh_target_load(&t, size, size), 1);
    Camera3D cam = {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 3.0f, CAMERA_ORTHOGRAPHIC};
    mesh_target_begin(&t, BLACK);
    mesh_begin_3d(&cam, 1.0f);
    Matrix id = {};
    id.m0 = id.m5 = id.m10 = id.m15 = 1.0f;
    DrawMesh(&m, id, WHITE);
    mesh_target_end();
    std::vector<unsigned char> px(size * size * 4);
    mesh_target_read(&t, px.data());
    mesh_target_unload(&t);
    const unsigned char *p = &px[(size / 2 * size + size / 2) * 4];
    return Color{p[0], p[1], p[2], p[3]};
}

TEST_F(MeshDraw, UnlitShowsTheVertexColoursExactly) {
    const Color colours[] = {{200, 37, 90, 255}, {1, 2, 3, 255}, {255, 255, 254, 255}};
    for (Color c : colours) {
        Mesh m = square(c);
        mesh_set_light({0, 0, -1}, false); // a sun behind would darken a lit draw
        Color got = centre_of(m);
        EXPECT_EQ(got.r, c.r);
        EXPECT_EQ(got.g, c.g);
        EXPECT_EQ(got.b, c.b);
        UnloadMesh(&m);
    }
}

TEST_F(MeshDraw, TheSunLightsWhatFacesIt) {
    Mesh m = square(Color{150, 150, 150, 255});
    mesh_set_light({0, 0, 1}, true);
    Color facing = centre_of(m);
    mesh_set_light({0, 0, -3}, true); // any length: only the direction counts
    Color away = centre_of(m);
    mesh_set_light({1, 0, 1}, true);
    Color slanting = centre_of(m);
    EXPECT_GT(facing.r, slanting.r + 10);
    EXPECT_GT(slanting.r, away.r + 10);
    // Lit is not the same as unlit: the sky and the sun scale the colour.
    mesh_set_light({0, 0, 1}, false);
    EXPECT_NE(centre_of(m).r, facing.r);
    UnloadMesh(&m);
}

}  // namespace
