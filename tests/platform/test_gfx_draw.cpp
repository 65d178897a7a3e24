// 2D drawing read back from the offscreen frame of a hidden window.
#include "tests/platform/gfx_window.h"

#include <cmath>

namespace {

class Draw : public GfxWindow {};

const Color BG = {0, 0, 0, 255};
const Color FG = {255, 255, 255, 255};

// Pixel whose centre lies at distance d from (cx, cy) toward the
// direction (dx, dy) (unit length).
void pixel_at(float cx, float cy, float dx, float dy, float d, int *x, int *y)
{
    *x = (int)floorf(cx + dx * d);
    *y = (int)floorf(cy + dy * d);
}

TEST_F(Draw, ScreenImageIsTopRowFirstAndOpaque)
{
    Image im = frame_of([] { DrawRectangle(0, 0, TEST_W, 10, Color{255, 0, 0, 128}); });
    ASSERT_NE(im.data, nullptr);
    EXPECT_EQ(im.width, TEST_W);
    EXPECT_EQ(im.height, TEST_H);
    EXPECT_EQ(im.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    // Half-transparent red over black: about 128 red, alpha of the picture 255.
    EXPECT_TRUE(pixel_is(im, 5, 2, Color{128, 0, 0, 255}, 2));
    EXPECT_TRUE(pixel_is(im, 5, TEST_H - 3, BG));
    UnloadImage(im);
}

TEST_F(Draw, ScreenImageIsTheLastFinishedFrame)
{
    Image first = frame_of([] { DrawRectangle(0, 0, TEST_W, TEST_H, Color{0, 0, 255, 255}); });
    // A frame in progress does not show until EndDrawing.
    BeginDrawing();
    ClearBackground(Color{0, 255, 0, 255});
    DrawRectangle(0, 0, 50, 50, FG);
    Image during = LoadImageFromScreen();
    EndDrawing();
    Image after = LoadImageFromScreen();
    EXPECT_TRUE(pixel_is(first, 100, 100, Color{0, 0, 255, 255}));
    EXPECT_TRUE(pixel_is(during, 100, 100, Color{0, 0, 255, 255}));
    EXPECT_TRUE(pixel_is(during, 10, 10, Color{0, 0, 255, 255}));
    EXPECT_TRUE(pixel_is(after, 100, 100, Color{0, 255, 0, 255}));
    EXPECT_TRUE(pixel_is(after, 10, 10, FG));
    UnloadImage(first);
    UnloadImage(during);
    UnloadImage(after);
}

// Triangles counter-clockwise on screen (apex, then lower left, then lower
// right, as the backdrop's trees give them) are drawn in every rotation of
// their vertex list; the reversed order is skipped.
TEST_F(Draw, TriangleWindingDecidesWhetherItIsDrawn)
{
    const Vector2 apex = {160, 40}, left = {100, 160}, right = {220, 160};
    struct Case {
        Vector2 a, b, c;
        bool drawn;
    } cases[] = {
        {apex, left, right, true},  {left, right, apex, true},  {right, apex, left, true},
        {apex, right, left, false}, {right, left, apex, false}, {left, apex, right, false},
        {apex, apex, right, false},  // degenerate
    };
    for (const Case &k : cases) {
        Image im = frame_of([&] { DrawTriangle(k.a, k.b, k.c, FG); });
        EXPECT_TRUE(pixel_is(im, 160, 120, k.drawn ? FG : BG))
            << "(" << k.a.x << "," << k.a.y << ") (" << k.b.x << "," << k.b.y << ") (" << k.c.x << "," << k.c.y
            << ")";
        UnloadImage(im);
    }
}

// Corner radius = clamp(roundness, 0, 1) * min(w, h) / 2: pixels 2 px inside
// and outside the top-left corner arc, along its diagonal.
TEST_F(Draw, RoundedRectangleCornerRadius)
{
    const Rectangle r = {100, 50, 200, 100};
    struct Case {
        float roundness;
        float radius;
    } cases[] = {{0.5f, 25.0f}, {1.0f, 50.0f}, {3.0f, 50.0f}, {0.2f, 10.0f}};
    const float k = 1.0f / sqrtf(2.0f);
    for (const Case &c : cases) {
        Image im = frame_of([&] { DrawRectangleRounded(r, c.roundness, 16, FG); });
        float cx = r.x + c.radius, cy = r.y + c.radius;
        int x, y;
        pixel_at(cx, cy, -k, -k, c.radius - 2.0f, &x, &y);
        EXPECT_TRUE(pixel_is(im, x, y, FG)) << "inside the arc, roundness " << c.roundness;
        pixel_at(cx, cy, -k, -k, c.radius + 2.0f, &x, &y);
        EXPECT_TRUE(pixel_is(im, x, y, BG)) << "outside the arc, roundness " << c.roundness;
        // The middle of the left edge is always covered.
        EXPECT_TRUE(pixel_is(im, (int)r.x + 1, (int)(r.y + r.height / 2), FG));
        UnloadImage(im);
    }
}

TEST_F(Draw, RoundednessAtOrBelowZeroGivesSquareCorners)
{
    for (float roundness : {0.0f, -1.0f}) {
        Image im = frame_of([&] { DrawRectangleRounded(Rectangle{100, 50, 200, 100}, roundness, 8, FG); });
        EXPECT_TRUE(pixel_is(im, 100, 50, FG)) << roundness;
        EXPECT_TRUE(pixel_is(im, 299, 149, FG)) << roundness;
        EXPECT_TRUE(pixel_is(im, 99, 50, BG)) << roundness;
        UnloadImage(im);
    }
}

// The outline of lineThick 4 lies outside the rectangle: the rectangle's
// own border pixels stay clear, the 4 px around them are covered.
TEST_F(Draw, RoundedOutlineLiesOutsideTheRectangle)
{
    const Rectangle r = {100, 50, 200, 100};
    const Color red = {255, 0, 0, 255};
    Image im = frame_of([&] { DrawRectangleRoundedLinesEx(r, 0.5f, 8, 4.0f, red); });
    // Top edge, middle: y 46..49 outline, y 50 inside.
    EXPECT_TRUE(pixel_is(im, 200, 50, BG));
    EXPECT_TRUE(pixel_is(im, 200, 49, red));
    EXPECT_TRUE(pixel_is(im, 200, 46, red));
    EXPECT_TRUE(pixel_is(im, 200, 45, BG));
    // Right edge, middle.
    EXPECT_TRUE(pixel_is(im, 299, 100, BG));
    EXPECT_TRUE(pixel_is(im, 300, 100, red));
    EXPECT_TRUE(pixel_is(im, 303, 100, red));
    EXPECT_TRUE(pixel_is(im, 304, 100, BG));
    // Around the top-left arc (radius 25): inside clear, 2 px out covered.
    const float k = 1.0f / sqrtf(2.0f);
    int x, y;
    pixel_at(125, 75, -k, -k, 23, &x, &y);
    EXPECT_TRUE(pixel_is(im, x, y, BG));
    pixel_at(125, 75, -k, -k, 27, &x, &y);
    EXPECT_TRUE(pixel_is(im, x, y, red));
    pixel_at(125, 75, -k, -k, 31, &x, &y);
    EXPECT_TRUE(pixel_is(im, x, y, BG));
    UnloadImage(im);
}

TEST_F(Draw, SquareOutlineAlsoLiesOutside)
{
    Image im = frame_of([] { DrawRectangleRoundedLinesEx(Rectangle{100, 50, 200, 100}, 0.0f, 8, 2.0f, FG); });
    EXPECT_TRUE(pixel_is(im, 98, 48, FG));  // corner of the frame is square
    EXPECT_TRUE(pixel_is(im, 100, 50, BG));
    EXPECT_TRUE(pixel_is(im, 301, 151, FG));
    UnloadImage(im);
}

// DrawRectangleGradientEx takes top-left, bottom-left, bottom-right,
// top-right.
TEST_F(Draw, GradientCornerOrder)
{
    const Color tl = {255, 0, 0, 255}, bl = {0, 255, 0, 255}, br = {0, 0, 255, 255}, tr = {255, 255, 255, 255};
    Image im = frame_of([&] { DrawRectangleGradientEx(Rectangle{20, 20, 200, 160}, tl, bl, br, tr); });
    EXPECT_TRUE(pixel_is(im, 20, 20, tl, 6));
    EXPECT_TRUE(pixel_is(im, 20, 179, bl, 6));
    EXPECT_TRUE(pixel_is(im, 219, 179, br, 6));
    EXPECT_TRUE(pixel_is(im, 219, 20, tr, 6));
    UnloadImage(im);
}

TEST_F(Draw, VerticalGradientRunsTopToBottom)
{
    const Color top = {200, 0, 0, 255}, bottom = {0, 0, 200, 255};
    Image im = frame_of([&] { DrawRectangleGradientV(0, 0, TEST_W, TEST_H, top, bottom); });
    EXPECT_TRUE(pixel_is(im, 10, 0, top, 3));
    EXPECT_TRUE(pixel_is(im, 10, TEST_H - 1, bottom, 3));
    EXPECT_TRUE(pixel_is(im, 300, TEST_H / 2, Color{100, 0, 100, 255}, 3));
    UnloadImage(im);
}

TEST_F(Draw, ScissorClipsDrawingAndClearing)
{
    Image im = frame_of([] {
        BeginScissorMode(10, 20, 30, 40);
        DrawRectangle(0, 0, TEST_W, TEST_H, FG);
        EndScissorMode();
        DrawRectangle(200, 150, 10, 10, FG);  // after the clip: unclipped
    });
    EXPECT_TRUE(pixel_is(im, 10, 20, FG));
    EXPECT_TRUE(pixel_is(im, 39, 59, FG));
    EXPECT_TRUE(pixel_is(im, 9, 20, BG));
    EXPECT_TRUE(pixel_is(im, 10, 19, BG));
    EXPECT_TRUE(pixel_is(im, 40, 59, BG));
    EXPECT_TRUE(pixel_is(im, 39, 60, BG));
    EXPECT_TRUE(pixel_is(im, 205, 155, FG));
    UnloadImage(im);

    const Color red = {255, 0, 0, 255};
    im = frame_of([&] {
        BeginScissorMode(100, 100, 20, 10);
        ClearBackground(red);
        EndScissorMode();
    });
    EXPECT_TRUE(pixel_is(im, 100, 100, red));
    EXPECT_TRUE(pixel_is(im, 119, 109, red));
    EXPECT_TRUE(pixel_is(im, 120, 109, BG));
    EXPECT_TRUE(pixel_is(im, 10, 10, BG));
    UnloadImage(im);
}

TEST_F(Draw, CirclesAndLines)
{
    const Color c = {0, 255, 0, 255};
    Image im = frame_of([&] {
        DrawCircleV(Vector2{80, 100}, 20, c);
        DrawLineEx(Vector2{150, 50}, Vector2{250, 50}, 6, c);
        DrawCircleGradient(260, 140, 40, Color{255, 0, 0, 255}, Color{255, 0, 0, 0});
    });
    EXPECT_TRUE(pixel_is(im, 80, 100, c));
    EXPECT_TRUE(pixel_is(im, 80, 81, c));
    EXPECT_TRUE(pixel_is(im, 80, 78, BG));
    EXPECT_TRUE(pixel_is(im, 64, 84, BG));  // beyond the radius on the diagonal
    EXPECT_TRUE(pixel_is(im, 200, 47, c));
    EXPECT_TRUE(pixel_is(im, 200, 52, c));
    EXPECT_TRUE(pixel_is(im, 200, 45, BG));
    EXPECT_TRUE(pixel_is(im, 200, 54, BG));
    // Gradient disc: full red at the centre, fading to nothing at the rim.
    EXPECT_TRUE(pixel_is(im, 260, 140, Color{255, 0, 0, 255}, 8));
    Color mid = GetImageColor(im, 280, 140);
    EXPECT_GT(mid.r, 90);
    EXPECT_LT(mid.r, 170);
    EXPECT_TRUE(pixel_is(im, 260, 178, BG, 16));
    UnloadImage(im);
}

TEST_F(Draw, TexturesDrawTheirPixelsMirroredOnNegativeWidth)
{
    // 2x1 image: red, blue.
    Image src = GenImageColor(2, 1, Color{255, 0, 0, 255});
    ImageDrawPixel(&src, 1, 0, Color{0, 0, 255, 255});
    Texture2D t = LoadTextureFromImage(src);
    UnloadImage(src);
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 2);
    Image im = frame_of([&] {
        DrawTexturePro(t, Rectangle{0, 0, 2, 1}, Rectangle{10, 10, 40, 20}, Vector2{0, 0}, 0, WHITE);
        DrawTexturePro(t, Rectangle{0, 0, -2, 1}, Rectangle{10, 40, 40, 20}, Vector2{0, 0}, 0, WHITE);
        DrawTextureEx(t, Vector2{100, 100}, 0, 10, Color{255, 255, 255, 255});
    });
    const Color red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    EXPECT_TRUE(pixel_is(im, 15, 20, red));
    EXPECT_TRUE(pixel_is(im, 45, 20, blue));
    EXPECT_TRUE(pixel_is(im, 15, 50, blue));
    EXPECT_TRUE(pixel_is(im, 45, 50, red));
    EXPECT_TRUE(pixel_is(im, 105, 105, red));
    EXPECT_TRUE(pixel_is(im, 115, 105, blue));
    EXPECT_TRUE(pixel_is(im, 121, 105, BG));
    UnloadImage(im);
    UnloadTexture(t);
}

// Many shapes in one frame overflow the batch several times; every one of
// them must still land.
TEST_F(Draw, BatchOverflowKeepsEveryShape)
{
    Image im = frame_of([] {
        for (int i = 0; i < 40000; i++) DrawRectangle(i % TEST_W, (i / TEST_W) % TEST_H, 1, 1, FG);
    });
    int lit = 0;
    for (int y = 0; y < TEST_H; y++)
        for (int x = 0; x < TEST_W; x++) lit += GetImageColor(im, x, y).r == 255;
    EXPECT_EQ(lit, 40000);  // 125 full rows of 320
    UnloadImage(im);
}

}  // namespace
