// Shared by the renderer's files only (render.cpp, render_gl.cpp,
// render_quality.cpp).
#pragma once
#include "client/render.h"

struct RenderLists {
    RenderItem items[RENDER_MAX_ITEMS];
    int nitems;
    RenderBatch batches[RENDER_MAX_BATCHES];
    int nbatches;
    Matrix view_proj; // camera of the last render_frame
    int quality;
};
extern RenderLists g_rl;

// S(x) = x^2 (3 - 2x) on x clamped to 0..1.
float render_smooth(float x);
// Linear colour encoded to sRGB per channel, 0..1 (clamped first).
Vector3 render_to_srgb(Vector3 lin);
// The camera's view and projection for a view and target size (also
// stores their product as the view-projection).
void render_camera(const RenderView *view, int width, int height, Matrix *proj, Matrix *v);
// Remakes the shadow target at the quality's size (GL only).
void render_shadow_resize(int size);
