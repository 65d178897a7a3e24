// Images in CPU memory: triangles and discs drawn into them, blending, and
// PNG files read back with an independent decoder.
#include "platform/gfx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

const Color BG = {0, 0, 40, 255};
const Color INK = {250, 10, 10, 255};

// Pixels of `im` differing from the background.
int painted(const Image &im)
{
    int n = 0;
    for (int y = 0; y < im.height; y++)
        for (int x = 0; x < im.width; x++) n += !same(GetImageColor(im, x, y), BG);
    return n;
}

TEST(ImageDraw, TrianglesFillEitherWindingByPixelCentres)
{
    struct Case {
        const char *name;
        Vector2 a, b, c;
        int x_in, y_in, x_out, y_out;
    } cases[] = {
        // Right triangle with legs of 10: pixel (2, 2) has its centre
        // inside, (8, 8) lies beyond the hypotenuse.
        {"clockwise on screen", {0, 0}, {10, 0}, {0, 10}, 2, 2, 8, 8},
        {"counter-clockwise", {0, 0}, {0, 10}, {10, 0}, 2, 2, 8, 8},
        {"obtuse", {0, 0}, {20, 2}, {4, 6}, 5, 2, 15, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image im = GenImageColor(24, 24, BG);
        ASSERT_NE(im.data, nullptr);
        ImageDrawTriangle(&im, c.a, c.b, c.c, INK);
        EXPECT_TRUE(same(GetImageColor(im, c.x_in, c.y_in), INK));
        EXPECT_TRUE(same(GetImageColor(im, c.x_out, c.y_out), BG));
        UnloadImage(im);
    }
    // Both windings cover exactly the same pixels: the 45 whose centres lie
    // strictly inside the 10 x 10 right triangle (x + y <= 8: 9 + 8 + ... + 1).
    // The centres on the hypotenuse lie on a bottom-right edge, which the
    // top-left rule leaves to the neighbour.
    Image cw = GenImageColor(24, 24, BG), ccw = GenImageColor(24, 24, BG);
    ImageDrawTriangle(&cw, Vector2{0, 0}, Vector2{10, 0}, Vector2{0, 10}, INK);
    ImageDrawTriangle(&ccw, Vector2{0, 0}, Vector2{0, 10}, Vector2{10, 0}, INK);
    EXPECT_EQ(painted(cw), 45);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) ASSERT_TRUE(same(GetImageColor(cw, x, y), GetImageColor(ccw, x, y))) << x << "," << y;
    UnloadImage(cw);
    UnloadImage(ccw);
}

TEST(ImageDraw, CentresOnAnEdgeFollowTheTopLeftRule)
{
    // Edges through pixel centres (half-integer coordinates): a top or left
    // edge keeps the centres on it, a bottom, right or lower diagonal edge
    // leaves them out.
    struct Case {
        const char *name;
        Vector2 a, b, c;
        int x, y;
        bool covered;
    } cases[] = {
        {"top edge", {2.5f, 2.5f}, {12.5f, 2.5f}, {2.5f, 12.5f}, 4, 2, true},
        {"left edge", {2.5f, 2.5f}, {12.5f, 2.5f}, {2.5f, 12.5f}, 2, 5, true},
        {"diagonal on the lower right", {2.5f, 2.5f}, {12.5f, 2.5f}, {2.5f, 12.5f}, 7, 7, false},
        {"bottom edge", {12.5f, 2.5f}, {12.5f, 12.5f}, {2.5f, 12.5f}, 10, 12, false},
        {"right edge", {12.5f, 2.5f}, {12.5f, 12.5f}, {2.5f, 12.5f}, 12, 8, false},
        {"diagonal on the upper left", {12.5f, 2.5f}, {12.5f, 12.5f}, {2.5f, 12.5f}, 7, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int order = 0; order < 2; order++) {
            Image im = GenImageColor(16, 16, BG);
            if (order == 0) ImageDrawTriangle(&im, c.a, c.b, c.c, INK);
            else ImageDrawTriangle(&im, c.c, c.b, c.a, INK);
            EXPECT_EQ(same(GetImageColor(im, c.x, c.y), INK), c.covered) << "order " << order;
            UnloadImage(im);
        }
    }
}

TEST(ImageDraw, TrianglesSharingAnEdgeBlendItOnce)
{
    // A square split along its diagonal (whose pixel centres lie exactly on
    // the shared edge) in half-transparent ink: every pixel of the square is
    // blended exactly once, so the square is one even colour.
    Image im = GenImageColor(16, 16, BG);
    Color half = {250, 10, 10, 128};
    ImageDrawTriangle(&im, Vector2{2, 2}, Vector2{12, 2}, Vector2{12, 12}, half);
    ImageDrawTriangle(&im, Vector2{2, 2}, Vector2{2, 12}, Vector2{12, 12}, half);
    Color once = GetImageColor(im, 3, 10);
    EXPECT_FALSE(same(once, BG));
    for (int y = 2; y < 12; y++)
        for (int x = 2; x < 12; x++) ASSERT_TRUE(same(GetImageColor(im, x, y), once)) << x << "," << y;
    EXPECT_TRUE(same(GetImageColor(im, 12, 5), BG));
    EXPECT_TRUE(same(GetImageColor(im, 1, 5), BG));
    UnloadImage(im);
}

TEST(ImageDraw, DiscsCoverThePixelsWithinTheRadius)
{
    struct Case {
        int cx, cy, r;
    } cases[] = {{10, 10, 0}, {10, 10, 1}, {10, 10, 5}, {0, 3, 4}, {18, 19, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.r);
        Image im = GenImageColor(20, 20, BG);
        ImageDrawCircle(&im, c.cx, c.cy, c.r, INK);
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++) {
                int dx = x - c.cx, dy = y - c.cy;
                bool in = dx * dx + dy * dy <= c.r * c.r;
                ASSERT_TRUE(same(GetImageColor(im, x, y), in ? INK : BG)) << x << "," << y;
            }
        UnloadImage(im);
    }
}

TEST(ImageDraw, PixelsBlendOverWithStraightAlpha)
{
    struct Case {
        Color under, over, want;
    } cases[] = {
        {{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},
        {{0, 0, 255, 255}, {255, 0, 0, 0}, {0, 0, 255, 255}},
        {{0, 0, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}},
        // Over a transparent pixel the colour is kept whole, only the alpha
        // is partial.
        {{0, 0, 0, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},
    };
    for (const Case &c : cases) {
        Image im = GenImageColor(3, 3, c.under);
        ImageDrawPixel(&im, 1, 1, c.over);
        ImageDrawPixel(&im, 7, 1, c.over);  // outside: skipped
        Color got = GetImageColor(im, 1, 1);
        EXPECT_NEAR(got.r, c.want.r, 1);
        EXPECT_NEAR(got.g, c.want.g, 1);
        EXPECT_NEAR(got.b, c.want.b, 1);
        EXPECT_NEAR(got.a, c.want.a, 1);
        EXPECT_TRUE(same(GetImageColor(im, 0, 0), c.under));
        UnloadImage(im);
    }
}

class Export : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/virelda-export-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    static bool exists(const std::string &p)
    {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
};

TEST_F(Export, PngHoldsEveryPixelAndItsAlpha)
{
    Image im = GenImageColor(7, 5, Color{10, 20, 30, 255});
    ImageDrawPixel(&im, 0, 0, Color{255, 0, 0, 255});
    ImageDrawPixel(&im, 6, 4, Color{0, 255, 0, 255});
    ImageDrawRectangle(&im, 2, 1, 3, 2, Color{1, 2, 3, 255});
    ((Color *)im.data)[7 * 3 + 5] = Color{9, 8, 7, 100};  // a translucent pixel
    std::string path = dir + "/a.PNG";
    ASSERT_TRUE(ExportImage(im, path.c_str()));
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(n, 4);
    for (int i = 0; i < 7 * 5; i++) {
        Color want = ((Color *)im.data)[i];
        Color got = {px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]};
        EXPECT_TRUE(same(got, want)) << "pixel " << i;
    }
    stbi_image_free(px);
    UnloadImage(im);
}

TEST_F(Export, RefusalsWriteNothing)
{
    Image im = GenImageColor(4, 4, BG);
    Image empty = {};
    struct Case {
        const char *name;
        Image image;
        std::string path;
    } cases[] = {
        {"not a PNG name", im, dir + "/shot.jpg"},
        {"no extension", im, dir + "/shot"},
        {"missing folder", im, dir + "/no/such/shot.png"},
        {"empty image", empty, dir + "/empty.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ExportImage(c.image, c.path.c_str()));
        EXPECT_FALSE(exists(c.path));
    }
    EXPECT_FALSE(ExportImage(im, nullptr));
    UnloadImage(im);
}

}  // namespace
