// Icon rasteriser on pixels: coverage, paint, fill rule, caps, dashes,
// rotated ellipses, group paint and the limits of the path reader.
#include "client/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Px {
    int r, g, b, a;
};

Px px_at(const Image& im, int x, int y) {
    const unsigned char* p = (const unsigned char*)im.data + ((size_t)y * im.width + x) * 4;
    return Px{p[0], p[1], p[2], p[3]};
}

// Renders at 32 px (one pixel per user unit) and keeps the image for probes.
struct Pic {
    Image im;
    explicit Pic(const std::string& svg, int size = 32) : im(svg_render(svg.c_str(), size)) {}
    ~Pic() { UnloadImage(im); }
    Px at(int x, int y) const { return px_at(im, x, y); }
    int alpha(int x, int y) const { return at(x, y).a; }
    int painted() const {
        int n = 0;
        for (int i = 0; i < im.width * im.height; i++) n += ((unsigned char*)im.data)[i * 4 + 3] != 0;
        return n;
    }
};

std::string path(const char* d, const char* extra = "") {
    return std::string("<svg><path d=\"") + d + "\"" + extra + "/></svg>";
}

TEST(Svg, NothingToDrawGivesATransparentImage) {
    for (const char* text : {"", "just text", "<svg></svg>", "<svg><path d=\"M4 4 L28 4 L16 28 Z\"", "<circle r=\"5\"/"}) {
        SCOPED_TRACE(text);
        Pic p(text, 24);
        ASSERT_NE(p.im.data, nullptr);
        EXPECT_EQ(p.im.width, 24);
        EXPECT_EQ(p.im.height, 24);
        EXPECT_EQ(p.im.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        const unsigned char* b = (const unsigned char*)p.im.data;
        for (int i = 0; i < 24 * 24 * 4; i++) ASSERT_EQ(b[i], 0) << i;
    }
}

// The triangle's alpha is k * 255 / 16 for k of the pixel's 16 samples
// inside, checked against a barycentric test at the icon size of 72 px.
TEST(Svg, TriangleCoverageAlphas) {
    Pic p(path("M4 4 L28 4 L16 28 Z"), 72);
    const float A[2] = {4, 4}, B[2] = {28, 4}, C[2] = {16, 28};
    auto side = [](const float* a, const float* b, float x, float y) {
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    };
    int full = 0, partial = 0;
    for (int y = 0; y < 72; y++) {
        for (int x = 0; x < 72; x++) {
            int k = 0;
            bool edge = false;
            for (int j = 0; j < 4; j++) {
                for (int i = 0; i < 4; i++) {
                    float sx = (x + (i + 0.5f) * 0.25f) * 32 / 72, sy = (y + (j + 0.5f) * 0.25f) * 32 / 72;
                    float d1 = side(A, B, sx, sy), d2 = side(B, C, sx, sy), d3 = side(C, A, sx, sy);
                    if (fabsf(d1) < 1e-3f || fabsf(d2) < 1e-3f || fabsf(d3) < 1e-3f) edge = true;
                    k += d1 >= 0 && d2 >= 0 && d3 >= 0;
                }
            }
            if (edge) continue;
            Px c = p.at(x, y);
            ASSERT_EQ(c.a, k * 255 / 16) << x << "," << y;
            if (k) {
                ASSERT_EQ(c.r + c.g + c.b, 0) << "black fill at " << x << "," << y;
            }
            full += k == 16;
            partial += k > 0 && k < 16;
        }
    }
    EXPECT_GT(full, 500);
    EXPECT_GT(partial, 50);
}

TEST(Svg, PaintValues) {
    EXPECT_EQ(parse_paint("none"), 0u);
    EXPECT_EQ(parse_paint("red"), 0u);
    EXPECT_EQ(parse_paint("#abc"), 1u);
    EXPECT_EQ(parse_paint("#"), 1u);
    EXPECT_EQ(parse_paint("#000000"), 1u);
    EXPECT_EQ(parse_paint("#00ff00"), 0x00ff0001u);
    EXPECT_EQ(parse_paint("#102030"), 0x30201001u);

    struct Case {
        const char* fill;
        Px want;
    } cases[] = {
        {"red", {0, 0, 0, 0}},           // named colours are no paint
        {"none", {0, 0, 0, 0}},
        {"#abc", {0, 0, 0, 255}},        // short "#" values are black
        {"#00ff00", {0, 255, 0, 255}},
        {"#C08040", {192, 128, 64, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        Pic p(std::string("<svg><rect x=\"0\" y=\"0\" width=\"32\" height=\"32\" fill=\"") + c.fill + "\"/></svg>");
        Px got = p.at(16, 16);
        EXPECT_EQ(got.r, c.want.r);
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
        EXPECT_EQ(got.a, c.want.a);
    }
}

TEST(Svg, AttributesNeedSpaceBeforeAndQuotesWithinTheTag) {
    struct Case {
        const char* tag;
        const char* name;
        int cap;
        int found;
        const char* value;
    } cases[] = {
        {"<rect width=\"7\" stroke-width=\"3\">", "width", 64, 1, "7"},
        {"<rect stroke-width=\"3\">", "width", 64, 0, ""},
        {"<rect\twidth=\"5\">", "width", 64, 1, "5"},
        {"<rect width='5'>", "width", 64, 0, ""},
        {"<rect width = \"5\">", "width", 64, 0, ""},
        {"<rect width=\"12345\">", "width", 4, 1, "123"},
        {"<rect width=\"5>", "width", 64, 0, ""},
        {"<rect width=\"\">", "width", 64, 1, ""},
        {"<rect width=\">", "width", 64, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const char* e = c.tag + strlen(c.tag) - 1;
        char out[64] = "junk";
        EXPECT_EQ(attr(c.tag, e, c.name, out, c.cap), c.found);
        if (c.found) {
            EXPECT_STREQ(out, c.value);
        }
    }
}

TEST(Svg, EvenOddHolesWhateverTheDirection) {
    const char* outer[2] = {"M4 4 L28 4 L28 28 L4 28 Z", "M4 4 L4 28 L28 28 L28 4 Z"};
    const char* inner[2] = {"M10 10 L22 10 L22 22 L10 22 Z", "M10 10 L10 22 L22 22 L22 10 Z"};
    for (auto o : outer) {
        for (auto i : inner) {
            std::string d = std::string(o) + " " + i;
            SCOPED_TRACE(d);
            Pic p(path(d.c_str()));
            EXPECT_EQ(p.alpha(16, 16), 0);  // the hole
            EXPECT_EQ(p.alpha(6, 16), 255);
            EXPECT_EQ(p.alpha(16, 25), 255);
            EXPECT_EQ(p.alpha(2, 2), 0);
        }
    }
}

// A horizontal stroke 4 units wide from x = 8 to x = 24 along y = 16.
TEST(Svg, ButtEndsAreFlatRoundEndsAreHalfDiscs) {
    const char* st = " fill=\"none\" stroke=\"#ffffff\" stroke-width=\"4\"";
    Pic butt(path("M8 16 L24 16", st));
    EXPECT_EQ(butt.alpha(8, 15), 255);
    EXPECT_EQ(butt.alpha(23, 14), 255);
    EXPECT_EQ(butt.alpha(7, 16), 0);
    EXPECT_EQ(butt.alpha(24, 16), 0);
    EXPECT_EQ(butt.alpha(8, 12), 0);

    Pic round(path("M8 16 L24 16", (std::string(st) + " stroke-linecap=\"round\"").c_str()));
    EXPECT_EQ(round.alpha(7, 15), 255);   // inside the half disc of radius 2
    EXPECT_EQ(round.alpha(24, 16), 255);
    EXPECT_GT(round.alpha(6, 16), 0);
    EXPECT_EQ(round.alpha(5, 16), 0);     // beyond the radius
    EXPECT_EQ(round.alpha(6, 13), 0);     // the corner stays empty
    EXPECT_EQ(round.alpha(26, 16), 0);

    // Any other cap value is butt; a closed path has no ends at all.
    Pic square(path("M8 16 L24 16", (std::string(st) + " stroke-linecap=\"square\"").c_str()));
    EXPECT_EQ(square.alpha(7, 16), 0);
    Pic closed(path("M8 16 L24 16 Z", st));
    EXPECT_EQ(closed.alpha(7, 15), 255);
}

TEST(Svg, DashesOnCirclesOnly) {
    // Circle of radius 10 round (16, 16): arc length s from the +x axis
    // towards +y; dash 2, gap 2.
    for (const char* dash : {"2 2", "2,2", " 2, 2"}) {
        SCOPED_TRACE(dash);
        Pic c(std::string("<svg><circle cx=\"16\" cy=\"16\" r=\"10\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2\" "
                          "stroke-dasharray=\"") + dash + "\"/></svg>");
        auto probe = [&](float s) {
            float a = s / 10;
            int x = (int)floorf(16 + 10 * cosf(a)), y = (int)floorf(16 + 10 * sinf(a));
            // The point's own pixel: average over a small arc, so take the
            // sample nearest the point.
            return c.alpha(x, y);
        };
        EXPECT_GT(probe(1), 0);       // first dash
        EXPECT_EQ(probe(3), 0);       // first gap
        EXPECT_GT(probe(5), 0);       // second dash
        EXPECT_EQ(probe(7.1f), 0);    // second gap
        EXPECT_EQ(c.alpha(16, 16), 0);
    }
    Pic solid("<svg><circle cx=\"16\" cy=\"16\" r=\"10\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2\"/></svg>");
    EXPECT_EQ(solid.alpha(25, 18), 255);
    // The same pattern on a path draws a solid line.
    Pic line(path("M4 16 L28 16", " fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2\" stroke-dasharray=\"2 2\""));
    for (int x = 4; x < 28; x++) EXPECT_EQ(line.alpha(x, 15), 255) << x;
}

TEST(Svg, EllipsesAndRectanglesHaveNoOutline) {
    for (const char* shape : {"<ellipse cx=\"16\" cy=\"16\" rx=\"10\" ry=\"6\"", "<rect x=\"4\" y=\"4\" width=\"20\" height=\"20\""}) {
        SCOPED_TRACE(shape);
        Pic p(std::string("<svg>") + shape + " fill=\"none\" stroke=\"#ffffff\" stroke-width=\"3\"/></svg>");
        EXPECT_EQ(p.painted(), 0);
    }
}

TEST(Svg, RoundedRectangleCorners) {
    Pic p("<svg><rect x=\"4\" y=\"4\" width=\"24\" height=\"24\" rx=\"8\" fill=\"#ffffff\"/></svg>");
    EXPECT_EQ(p.alpha(4, 4), 0);     // cut away by the corner arc
    EXPECT_EQ(p.alpha(16, 4), 255);  // along the edge
    EXPECT_EQ(p.alpha(7, 7), 255);   // inside the arc
    EXPECT_EQ(p.alpha(28, 16), 0);
}

TEST(Svg, RotatedEllipses) {
    const char* e = "<svg><ellipse cx=\"%s\" cy=\"16\" rx=\"12\" ry=\"4\"%s/></svg>";
    auto pic = [&](const char* cx, const char* tf) {
        char buf[200];
        snprintf(buf, sizeof buf, e, cx, tf);
        return std::string(buf);
    };
    Pic flat(pic("16", ""));
    EXPECT_EQ(flat.alpha(5, 16), 255);
    EXPECT_EQ(flat.alpha(16, 5), 0);

    Pic upright(pic("16", " transform=\"rotate(90 16 16)\""));
    EXPECT_EQ(upright.alpha(16, 5), 255);
    EXPECT_EQ(upright.alpha(16, 26), 255);
    EXPECT_EQ(upright.alpha(5, 16), 0);

    // The centre turns about the pivot too: (8, 16) about (16, 16) by 90
    // degrees lands on (16, 8).
    Pic moved(pic("8", " transform=\"rotate(90,16,16)\""));
    EXPECT_EQ(moved.alpha(16, 8), 255);
    EXPECT_EQ(moved.alpha(16, 18), 255);
    EXPECT_EQ(moved.alpha(4, 16), 0);

    // 45 degrees: the long axis runs along the diagonal.
    Pic diag(pic("16", " transform=\"rotate(45 16 16)\""));
    EXPECT_EQ(diag.alpha(22, 22), 255);
    EXPECT_EQ(diag.alpha(22, 10), 0);
}

TEST(Svg, GroupsHandPaintDownAndEveryClosingTagLowersTheDepth) {
    const char* rect_l = "<rect x=\"0\" y=\"0\" width=\"10\" height=\"32\"";
    const char* rect_r = "<rect x=\"20\" y=\"0\" width=\"10\" height=\"32\"";
    struct Case {
        std::string svg;
        Px left, right;
    } cases[] = {
        {std::string("<svg><g fill=\"#ff0000\">") + rect_l + "/>" + rect_r + "/></g></svg>", {255, 0, 0, 255}, {255, 0, 0, 255}},
        // The shape's own closing tag ends the group's paint.
        {std::string("<svg><g fill=\"#ff0000\">") + rect_l + "></rect>" + rect_r + "/></g></svg>", {255, 0, 0, 255}, {0, 0, 0, 255}},
        // A shape's own paint wins over the group's.
        {std::string("<svg><g fill=\"#ff0000\">") + rect_l + " fill=\"#0000ff\"/>" + rect_r + "/></g></svg>", {0, 0, 255, 255}, {255, 0, 0, 255}},
        // Paint on the root element reaches nothing; a self-closing group neither.
        {std::string("<svg fill=\"#ff0000\"><g fill=\"#00ff00\"/>") + rect_l + "/>" + rect_r + "/></svg>", {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svg);
        Pic p(c.svg);
        Px l = p.at(5, 16), r = p.at(25, 16);
        EXPECT_EQ(l.r, c.left.r);
        EXPECT_EQ(l.g, c.left.g);
        EXPECT_EQ(l.b, c.left.b);
        EXPECT_EQ(l.a, c.left.a);
        EXPECT_EQ(r.r, c.right.r);
        EXPECT_EQ(r.g, c.right.g);
        EXPECT_EQ(r.b, c.right.b);
        EXPECT_EQ(r.a, c.right.a);
    }
    // Seven groups deep still set paint; the eighth is ignored.
    std::string deep = "<svg>";
    for (int i = 1; i <= 7; i++) deep += "<g fill=\"#0000" + std::string(i == 7 ? "ff" : "10") + "\">";
    deep += "<g fill=\"#ff0000\">" + std::string(rect_l) + "/></g></g></g></g></g></g></g></g></svg>";
    Pic p(deep);
    EXPECT_EQ(p.at(5, 16).b, 255);
    EXPECT_EQ(p.at(5, 16).r, 0);
}

TEST(Svg, LaterShapesLieOnTopAndPartialCoverageBlends) {
    Pic p("<svg><rect x=\"0\" y=\"0\" width=\"32\" height=\"32\" fill=\"#ff0000\"/>"
          "<rect x=\"0\" y=\"0\" width=\"16\" height=\"32\" fill=\"#00ff00\"/>"
          "<rect x=\"0\" y=\"0\" width=\"24.5\" height=\"32\" fill=\"#0000ff\"/></svg>");
    Px a = p.at(4, 4), b = p.at(20, 4), c = p.at(24, 4), d = p.at(28, 4);
    EXPECT_EQ(a.b, 255);
    EXPECT_EQ(a.g, 0);
    EXPECT_EQ(b.b, 255);
    // Half of pixel 24 is blue over opaque red: each channel half way, cut down.
    EXPECT_EQ(c.r, 127);
    EXPECT_EQ(c.b, 127);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(d.r, 255);
}

TEST(Svg, PathReaderCommasQuadsAndUnknownCommands) {
    Pic spaces(path("M4 4 L28 4 L16 28 Z"));
    for (const char* d : {"M4,4 L28,4 L16,28 Z", "M4,4,28,4,16,28Z", "M 4 4 L 28 4 l 5 5 C 1 1 2 2 3 3 L 16 28 z",
                          "M4 4 L28 4 H 3 V 7 L16 28 Z"}) {
        SCOPED_TRACE(d);
        Pic p(path(d));
        ASSERT_EQ(memcmp(p.im.data, spaces.im.data, 32 * 32 * 4), 0);
    }
    // A quadratic curve bulges towards its control point: the chord from
    // (4, 28) to (28, 28) with control (16, 0) reaches y = 14 in the middle.
    Pic q(path("M4 28 Q16 0 28 28 Z"));
    EXPECT_EQ(q.alpha(16, 15), 255);
    EXPECT_EQ(q.alpha(16, 12), 0);
}

TEST(Svg, PathReaderStopsAtTheEndOfItsText) {
    // A longer path first, so the reader's buffer holds a whole-image square
    // beyond the end of the next, shorter text.
    Pic before(path("M4 4 L28 4 L16 28 Z M0 0 L32 0 L32 32 L0 32 Z"));
    EXPECT_EQ(before.alpha(16, 16), 0);
    for (const char* d : {"M4 4 L28 4 L16 28 L", "M4 4 L28 4 L16 28 -"}) {
        SCOPED_TRACE(d);
        Pic once(path("M4 4 L28 4 L16 28 Z M0 0 L32 0 L32 32 L0 32 Z"));
        Pic p(path(d));
        EXPECT_EQ(p.alpha(2, 30), 0);
        EXPECT_EQ(p.alpha(16, 8), 255);
    }
}

TEST(Svg, PathLimits) {
    // More than 512 points: the rest are dropped, and a subpath that starts
    // after the limit has no points and draws nothing.
    std::string d = "M4 4 L28 4 L16 28";
    for (int i = 0; i < 43; i++) d += " Q16 28 16 28";
    d += " Z M0 0 L32 0 L32 32 L0 32 Z";
    Pic over(path(d.c_str(), " stroke=\"#ffffff\" stroke-width=\"2\""));
    EXPECT_EQ(over.alpha(16, 8), 255);
    EXPECT_EQ(over.alpha(2, 30), 0);

    // Sixteen subpaths are drawn; a seventeenth M ends the path.
    std::string many;
    for (int i = 0; i < 17; i++) {
        char sq[64];
        int x = (i % 6) * 5, y = (i / 6) * 10;
        snprintf(sq, sizeof sq, "M%d %d L%d %d L%d %d L%d %d Z ", x, y, x + 4, y, x + 4, y + 4, x, y + 4);
        many += sq;
    }
    Pic m(path(many.c_str()));
    EXPECT_EQ(m.alpha(5 * 3 + 2, 20 + 2), 255);  // the sixteenth
    EXPECT_EQ(m.alpha(5 * 4 + 2, 20 + 2), 0);    // the seventeenth
    // No M at all: nothing.
    Pic none(path("L4 4 L28 4 L16 28 Z"));
    EXPECT_EQ(none.painted(), 0);
}

}  // namespace
