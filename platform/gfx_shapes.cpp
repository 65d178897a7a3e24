// 2D shapes and textures, all queued as triangles in the 2D batch.
#include "platform/gfx.h"
#include "platform/gfx_private.h"
#include "platform/gl_internal.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

static const float GFX_PI = 3.14159265358979f;

// Queues one triangle with a colour per corner under texture 0, the white texture, so the zero u
// and v keep the vertex colours as they are. When gfx_batch_begin fails (no window, too many
// vertices) the triangle is dropped without a warning.
static void tri(Vector2 a, Color ca, Vector2 b, Color cb, Vector2 c, Color cc)
{
    if (!gfx_batch_begin(0, 3)) return;
    gfx_batch_vertex(a.x, a.y, 0, 0, ca);
    gfx_batch_vertex(b.x, b.y, 0, 0, cb);
    gfx_batch_vertex(c.x, c.y, 0, 0, cc);
}

static void tri1(Vector2 a, Vector2 b, Vector2 c, Color col) { tri(a, col, b, col, c, col); }

// Quad a-b-c-d (in order around it) with a colour per corner.
static void quad(Vector2 a, Color ca, Vector2 b, Color cb, Vector2 c, Color cc, Vector2 d, Color cd)
{
    // Splits the quad along the a–c diagonal into triangles a-b-c and a-c-d, so both keep the
    // winding of the corner order given.
    tri(a, ca, b, cb, c, cc);
    tri(a, ca, c, cc, d, cd);
}

// Corners go top-left, bottom-left, bottom-right, top-right with y growing downward. A zero or
// negative size draws nothing, so a negative width is not flipped into a rectangle to the left.
static void rect1(float x, float y, float w, float h, Color col)
{
    if (w <= 0 || h <= 0) return;
    quad(Vector2{x, y}, col, Vector2{x, y + h}, col, Vector2{x + w, y + h}, col, Vector2{x + w, y}, col);
}

// Pieces of a full circle so that the chords stray at most about a quarter
// pixel from the true outline.
static int circle_segments(float radius)
{
    // Radii up to half a pixel skip the formula; this also keeps the acos argument well inside its
    // range.
    if (radius <= 0.5f) return 8;
    // th is the angle whose chord lies 0.25 px inside the arc at its middle, from r(1 - cos(th/2))
    // = 0.25. Example r = 10: acos(0.975) ≈ 0.224, th ≈ 0.448, 2π/th ≈ 14.04, so 15 pieces.
    float th = 2.0f * acosf(1.0f - 0.25f / radius);
    int n = (int)ceilf(2.0f * GFX_PI / th);
    if (n < 8) n = 8;
    // Beyond 256 pieces the quarter-pixel bound no longer holds for very large radii.
    if (n > 256) n = 256;
    return n;
}

// Fills the unit square whose top-left corner is (x, y).
void DrawPixel(int x, int y, Color color) { rect1((float)x, (float)y, 1, 1, color); }

void DrawLineEx(Vector2 a, Vector2 b, float thick, Color color)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = sqrtf(dx * dx + dy * dy);
    // A zero-length line or a thickness that is zero, negative or NaN draws nothing.
    if (len <= 0 || !(thick > 0)) return;
    // (nx, ny) is the unit normal (-dy, dx) scaled to half the thickness. Example a = (0,0), b =
    // (10,0), thick 2: the normal is (0,1) and the corners are (0,1), (10,1), (10,-1), (0,-1). The
    // ends are flat and stop at a and b.
    float nx = -dy / len * thick * 0.5f, ny = dx / len * thick * 0.5f;
    quad(Vector2{a.x + nx, a.y + ny}, color, Vector2{b.x + nx, b.y + ny}, color,
         Vector2{b.x - nx, b.y - ny}, color, Vector2{a.x - nx, a.y - ny}, color);
}

void DrawLineV(Vector2 a, Vector2 b, Color color) { DrawLineEx(a, b, 1.0f, color); }

void DrawLine(int x0, int y0, int x1, int y1, Color color)
{
    // Through pixel centres, so a horizontal line fills one pixel row.
    DrawLineEx(Vector2{x0 + 0.5f, y0 + 0.5f}, Vector2{x1 + 0.5f, y1 + 0.5f}, 1.0f, color);
}

void DrawRectangle(int x, int y, int w, int h, Color color) { rect1((float)x, (float)y, (float)w, (float)h, color); }
void DrawRectangleV(Vector2 p, Vector2 s, Color color) { rect1(p.x, p.y, s.x, s.y, color); }
void DrawRectangleRec(Rectangle r, Color color) { rect1(r.x, r.y, r.width, r.height, color); }

void DrawRectangleGradientEx(Rectangle r, Color tl, Color bl, Color br, Color tr)
{
    if (r.width <= 0 || r.height <= 0) return;
    float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    // Each triangle interpolates its own three corners, so four different colours give two linear
    // blends meeting on the tl–br diagonal, not a bilinear blend.
    quad(Vector2{x0, y0}, tl, Vector2{x0, y1}, bl, Vector2{x1, y1}, br, Vector2{x1, y0}, tr);
}

void DrawRectangleGradientV(int x, int y, int w, int h, Color top, Color bottom)
{
    // The top colour goes to the top-left and top-right corners and the bottom colour to the other
    // two.
    DrawRectangleGradientEx(Rectangle{(float)x, (float)y, (float)w, (float)h}, top, bottom, bottom, top);
}

void DrawRectangleGradientH(int x, int y, int w, int h, Color left, Color right)
{
    // The left colour goes to the top-left and bottom-left corners and the right colour to the
    // other two.
    DrawRectangleGradientEx(Rectangle{(float)x, (float)y, (float)w, (float)h}, left, left, right, right);
}

void DrawRectangleLinesEx(Rectangle r, float t, Color color)
{
    if (r.width <= 0 || r.height <= 0 || !(t > 0)) return;
    // When the border reaches half the width or height, the sides would meet or overlap, so the
    // whole rectangle is filled. Example w = 10, t = 5: filled.
    if (t * 2 >= r.width || t * 2 >= r.height) {
        rect1(r.x, r.y, r.width, r.height, color);
        return;
    }
    // Top and bottom bars span the full width; the side bars fit between them with height h - 2t,
    // so no pixel is covered twice and translucent colours stay even.
    rect1(r.x, r.y, r.width, t, color);
    rect1(r.x, r.y + r.height - t, r.width, t, color);
    rect1(r.x, r.y + t, t, r.height - 2 * t, color);
    rect1(r.x + r.width - t, r.y + t, t, r.height - 2 * t, color);
}

void DrawRectangleLines(int x, int y, int w, int h, Color color)
{
    // A one-pixel border lying inside the rectangle.
    DrawRectangleLinesEx(Rectangle{(float)x, (float)y, (float)w, (float)h}, 1.0f, color);
}

// Outline of a rounded rectangle: the four corner arcs, each `seg` pieces
// (seg + 1 points), clockwise on screen from the left end of the top-left
// arc, at distance `d` from the corner centres.
enum { GFX_MAX_CORNER_SEG = 64 };
// Every corner centre is inset by rad from both sides. The last point of one arc and the first of
// the next are joined only when the caller links consecutive points, and those links form the
// straight sides. out must hold 4 * (seg + 1) points.
static int rounded_outline(Rectangle r, float rad, int seg, float d, Vector2 *out)
{
    const float cx[4] = {r.x + rad, r.x + r.width - rad, r.x + r.width - rad, r.x + rad};
    const float cy[4] = {r.y + rad, r.y + rad, r.y + r.height - rad, r.y + r.height - rad};
    int n = 0;
    for (int k = 0; k < 4; k++) {
        // Start angles π, 3π/2, 2π and 5π/2 match the centre order top-left, top-right,
        // bottom-right, bottom-left.
        float a0 = GFX_PI + k * GFX_PI * 0.5f;
        for (int i = 0; i <= seg; i++) {
            float a = a0 + (GFX_PI * 0.5f) * (float)i / (float)seg;
            out[n++] = Vector2{cx[k] + d * cosf(a), cy[k] + d * sinf(a)};
        }
    }
    return n;
}

static float rounded_radius(Rectangle r, float roundness)
{
    // A zero, negative or NaN roundness gives square corners.
    if (!(roundness > 0)) return 0;
    if (roundness > 1) roundness = 1;
    float m = r.width < r.height ? r.width : r.height;
    // Roundness 1 gives half the shorter side. Example on 100×40: rad = 20, so the short sides
    // become full half circles.
    return roundness * m * 0.5f;
}

static int corner_segments(int segments, float rad)
{
    // Without a count, a quarter of the full-circle count is used, rounded up, with at least 2.
    // Example rad 10: 15 pieces, (15 + 3) / 4 = 4 per corner.
    if (segments < 1) {
        segments = (circle_segments(rad) + 3) / 4;
        if (segments < 2) segments = 2;
    }
    // The cap matches the arrays sized with GFX_MAX_CORNER_SEG in both callers.
    return segments > GFX_MAX_CORNER_SEG ? GFX_MAX_CORNER_SEG : segments;
}

void DrawRectangleRounded(Rectangle r, float roundness, int segments, Color color)
{
    if (r.width <= 0 || r.height <= 0) return;
    float rad = rounded_radius(r, roundness);
    if (rad <= 0) {
        rect1(r.x, r.y, r.width, r.height, color);
        return;
    }
    int seg = corner_segments(segments, rad);
    Vector2 pts[4 * (GFX_MAX_CORNER_SEG + 1)];
    int n = rounded_outline(r, rad, seg, rad, pts);
    Vector2 c = {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
    // A fan from the centre covers the convex outline. Its wrap from the last point to the first
    // closes the left side.
    for (int i = 0; i < n; i++) tri1(c, pts[i], pts[(i + 1) % n], color);
}

void DrawRectangleRoundedLinesEx(Rectangle r, float roundness, int segments, float t, Color color)
{
    if (r.width <= 0 || r.height <= 0 || !(t > 0)) return;
    float rad = rounded_radius(r, roundness);
    // Unlike DrawRectangleLinesEx, this frame lies outside r. The top and bottom bars are 2t wider
    // so that they also fill the corners.
    if (rad <= 0) {
        // Square corners: a frame around the rectangle.
        rect1(r.x - t, r.y - t, r.width + 2 * t, t, color);
        rect1(r.x - t, r.y + r.height, r.width + 2 * t, t, color);
        rect1(r.x - t, r.y, t, r.height, color);
        rect1(r.x + r.width, r.y, t, r.height, color);
        return;
    }
    // The count comes from the outer radius so that the wider edge stays smooth.
    int seg = corner_segments(segments, rad + t);
    Vector2 in[4 * (GFX_MAX_CORNER_SEG + 1)], out[4 * (GFX_MAX_CORNER_SEG + 1)];
    // Both outlines use the same centres and count, so point i of one matches point i of the
    // other, and the band of width t lies outside r.
    int n = rounded_outline(r, rad, seg, rad, in);
    rounded_outline(r, rad, seg, rad + t, out);
    for (int i = 0; i < n; i++) {
        int j = (i + 1) % n;
        // Each quad joins matching inner and outer points. Quads spanning from one arc to the next
        // form the straight sides, and the modulo closes the ring.
        quad(in[i], color, out[i], color, out[j], color, in[j], color);
    }
}

void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color)
{
    // With y growing downward, counter-clockwise as seen on screen is a
    // negative signed area. The others are back faces and are skipped.
    float area2 = (v2.x - v1.x) * (v3.y - v1.y) - (v3.x - v1.x) * (v2.y - v1.y);
    // Zero area (collinear points) and NaN are skipped as well.
    if (!(area2 < 0)) return;
    tri1(v1, v2, v3, color);
}

static void circle_fan(Vector2 c, float radius, Color inner, Color outer)
{
    // The centre takes the inner colour and every rim point the outer one.
    if (!(radius > 0)) return;
    int n = circle_segments(radius);
    float step = 2.0f * GFX_PI / (float)n;
    Vector2 prev = {c.x + radius, c.y};
    for (int i = 1; i <= n; i++) {
        float a = step * (float)i;
        // The last rim point is the exact start point rather than one from cos(2π), so the fan
        // closes without a sliver gap.
        Vector2 p = (i == n) ? Vector2{c.x + radius, c.y} : Vector2{c.x + radius * cosf(a), c.y + radius * sinf(a)};
        tri(c, inner, prev, outer, p, outer);
        prev = p;
    }
}

void DrawCircleV(Vector2 c, float radius, Color color) { circle_fan(c, radius, color, color); }
void DrawCircle(int x, int y, float radius, Color color) { circle_fan(Vector2{(float)x, (float)y}, radius, color, color); }

void DrawCircleGradient(int x, int y, float radius, Color inner, Color outer)
{
    circle_fan(Vector2{(float)x, (float)y}, radius, inner, outer);
}

void DrawCircleLines(int x, int y, float radius, Color color)
{
    if (!(radius > 0)) return;
    int n = circle_segments(radius);
    float step = 2.0f * GFX_PI / (float)n;
    Vector2 c = {(float)x, (float)y};
    for (int i = 0; i < n; i++) {
        float a0 = step * (float)i, a1 = step * (float)(i + 1);
        // Each piece is a ring segment from radius - 0.5 to radius + 0.5, a band one pixel wide
        // centred on the radius.
        quad(Vector2{c.x + (radius - 0.5f) * cosf(a0), c.y + (radius - 0.5f) * sinf(a0)}, color,
             Vector2{c.x + (radius + 0.5f) * cosf(a0), c.y + (radius + 0.5f) * sinf(a0)}, color,
             Vector2{c.x + (radius + 0.5f) * cosf(a1), c.y + (radius + 0.5f) * sinf(a1)}, color,
             Vector2{c.x + (radius - 0.5f) * cosf(a1), c.y + (radius - 0.5f) * sinf(a1)}, color);
    }
}

// ---------------------------------------------------------------- textures

Texture2D LoadTextureFromImage(Image image)
{
    gfx_gl_touch();
    Texture2D t = {};
    // Without a window, the returned texture has id 0, and every draw and unload here ignores id
    // 0.
    if (!gfx_gl_ready()) {
        TraceLog(LOG_WARNING, "gfx: no window: texture not loaded");
        return t;
    }
    if (!image.data || image.width <= 0 || image.height <= 0) {
        TraceLog(LOG_WARNING, "gfx: empty image: texture not loaded");
        return t;
    }
    // RGBA8 input is uploaded straight from the caller's pixels, with no copy.
    Image rgba = image;
    bool copied = false;
    if (image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
        // Other formats are first copied into a new buffer, so ImageFormat works on the copy and
        // is never given the caller's image.data. Only the three listed formats are copied; any
        // other leaves data null and is refused below. Example: a 4×4 RGB image copies 16 × 3 = 48
        // bytes.
        rgba.data = nullptr;
        size_t n = (size_t)image.width * image.height;
        size_t bpp = image.format == PIXELFORMAT_UNCOMPRESSED_GRAYSCALE    ? 1
                     : image.format == PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA ? 2
                     : image.format == PIXELFORMAT_UNCOMPRESSED_R8G8B8     ? 3
                                                                           : 0;
        if (bpp) {
            rgba.data = malloc(n * bpp);
            if (rgba.data) memcpy(rgba.data, image.data, n * bpp);
        }
        ImageFormat(&rgba, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        // Allocation or conversion failed; whatever buffer rgba holds is freed.
        if (!rgba.data || rgba.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
            free(rgba.data);
            TraceLog(LOG_WARNING, "gfx: image format %d not supported for textures", image.format);
            return t;
        }
        copied = true;
    }
    // Queued vertices are drawn before the texture binding is changed here.
    gfx_flush();
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data);
    // Nearest filtering by default; SetTextureFilter can switch it to linear.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only the converted copy is freed; the caller keeps ownership of image.data.
    if (copied) free(rgba.data);
    t.width = image.width;
    t.height = image.height;
    t.mipmaps = 1;
    // The format is reported as RGBA8 whatever the input format was.
    t.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return t;
}

void UnloadTexture(Texture2D t)
{
    gfx_gl_touch();
    if (!t.id || !gfx_gl_ready()) return;
    gfx_flush();  // queued shapes may still sample it
    glDeleteTextures(1, &t.id);
}

void SetTextureFilter(Texture2D t, int filter)
{
    gfx_gl_touch();
    if (!t.id || !gfx_gl_ready()) return;
    // Any filter value other than point filtering selects linear.
    GLint f = filter == TEXTURE_FILTER_POINT ? GL_NEAREST : GL_LINEAR;
    // Already-queued draws are flushed first, so they keep the filter they were queued with.
    gfx_flush();
    glBindTexture(GL_TEXTURE_2D, t.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

void DrawTexturePro(Texture2D t, Rectangle src, Rectangle dst, Vector2 origin, float rotation, Color tint)
{
    // A zero destination size draws nothing, while negative destination sizes pass through and
    // mirror the quad.
    if (!t.id || t.width <= 0 || t.height <= 0 || dst.width == 0 || dst.height == 0) return;
    float W = (float)t.width, H = (float)t.height;
    float u0 = src.x / W, u1 = (src.x + src.width) / W;
    float v0 = src.y / H, v1 = (src.y + src.height) / H;
    // A negative source size mirrors the texture by swapping the ends. Example: x = 0 and width =
    // -16 on a 64-wide texture give u0 = 0.25 and u1 = 0.
    if (src.width < 0) { u0 = (src.x - src.width) / W; u1 = src.x / W; }
    if (src.height < 0) { v0 = (src.y - src.height) / H; v1 = src.y / H; }
    // Rotation is in degrees, about the point where origin lands, which is (dst.x, dst.y).
    float s = sinf(rotation * GFX_PI / 180.0f), c = cosf(rotation * GFX_PI / 180.0f);
    // Corner offsets relative to origin, in the order top-left, bottom-left, bottom-right,
    // top-right, matching us and vs.
    const float lx[4] = {-origin.x, -origin.x, dst.width - origin.x, dst.width - origin.x};
    const float ly[4] = {-origin.y, dst.height - origin.y, dst.height - origin.y, -origin.y};
    const float us[4] = {u0, u0, u1, u1};
    const float vs[4] = {v0, v1, v1, v0};
    float px[4], py[4];
    for (int i = 0; i < 4; i++) {
        // Each corner is rotated about origin and then moved to (dst.x, dst.y). Example: origin
        // (w/2, h/2) spins the image about its centre placed at dst.x, dst.y.
        px[i] = dst.x + lx[i] * c - ly[i] * s;
        py[i] = dst.y + lx[i] * s + ly[i] * c;
    }
    if (!gfx_batch_begin(t.id, 6)) return;
    // Two triangles, 0-1-2 and 0-2-3, sharing a diagonal, as in quad.
    static const int ORDER[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; k++) {
        int i = ORDER[k];
        gfx_batch_vertex(px[i], py[i], us[i], vs[i], tint);
    }
}

void DrawTextureRec(Texture2D t, Rectangle src, Vector2 pos, Color tint)
{
    // The destination takes the absolute source size, so a negative source size flips the image
    // without also mirroring the quad.
    Rectangle dst = {pos.x, pos.y, fabsf(src.width), fabsf(src.height)};
    DrawTexturePro(t, src, dst, Vector2{0, 0}, 0, tint);
}

void DrawTextureEx(Texture2D t, Vector2 pos, float rotation, float scale, Color tint)
{
    Rectangle src = {0, 0, (float)t.width, (float)t.height};
    // A scale of zero gives an empty destination and draws nothing; a negative scale mirrors.
    Rectangle dst = {pos.x, pos.y, t.width * scale, t.height * scale};
    DrawTexturePro(t, src, dst, Vector2{0, 0}, rotation, tint);
}

void DrawTextureV(Texture2D t, Vector2 pos, Color tint) { DrawTextureEx(t, pos, 0, 1, tint); }
void DrawTexture(Texture2D t, int x, int y, Color tint) { DrawTextureEx(t, Vector2{(float)x, (float)y}, 0, 1, tint); }
