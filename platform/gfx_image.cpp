// Images in CPU memory: creation, format conversion, alpha-blended drawing
// and PNG export.
#include "platform/gfx.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

// Gate used by every reader and drawer below: pixels may be indexed as Color only when data is
// present, both sides are positive and the format is 8-bit RGBA.
static bool image_rgba(const Image *im)
{
    return im && im->data && im->width > 0 && im->height > 0 && im->format == PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
}

// Returns a zeroed Image with null data when either side is zero or negative, or when allocation
// fails, so callers can test data to detect failure.
Image GenImageColor(int width, int height, Color color)
{
    Image im = {};
    if (width <= 0 || height <= 0) return im;
    // The count is widened to size_t before multiplying, so a large width times height is not
    // computed in int.
    size_t n = (size_t)width * (size_t)height;
    Color *px = (Color *)malloc(n * sizeof(Color));
    if (!px) {
        TraceLog(LOG_ERROR, "gfx: no memory for a %dx%d image", width, height);
        return im;
    }
    for (size_t i = 0; i < n; i++) px[i] = color;
    im.data = px;
    im.width = width;
    im.height = height;
    im.mipmaps = 1;
    im.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return im;
}

// The Image is taken by value, so the caller's copy still holds the freed pointer; a zeroed Image
// passes null to free, which does nothing.
void UnloadImage(Image image) { free(image.data); }

// Converts only to 8-bit RGBA, and only from grayscale, gray-alpha or RGB; a call with the current
// format returns at once.
void ImageFormat(Image *image, int newFormat)
{
    if (!image || !image->data || image->width <= 0 || image->height <= 0 || image->format == newFormat) return;
    if (newFormat != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
        TraceLog(LOG_WARNING, "gfx: image conversion to format %d not supported", newFormat);
        return;
    }
    // Source bytes per pixel; 0 marks a source format that cannot be converted.
    int bpp = image->format == PIXELFORMAT_UNCOMPRESSED_GRAYSCALE    ? 1
              : image->format == PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA ? 2
              : image->format == PIXELFORMAT_UNCOMPRESSED_R8G8B8     ? 3
                                                                     : 0;
    if (!bpp) {
        TraceLog(LOG_WARNING, "gfx: image format %d not supported", image->format);
        return;
    }
    size_t n = (size_t)image->width * (size_t)image->height;
    // The old buffer is freed only after the new one is filled, so on allocation failure the image
    // is left untouched.
    unsigned char *dst = (unsigned char *)malloc(n * 4);
    if (!dst) {
        TraceLog(LOG_ERROR, "gfx: no memory to convert a %dx%d image", image->width, image->height);
        return;
    }
    const unsigned char *src = (const unsigned char *)image->data;
    for (size_t i = 0; i < n; i++) {
        const unsigned char *s = src + i * bpp;
        unsigned char *d = dst + i * 4;
        // For example, a gray byte of 128 becomes (128, 128, 128, 255), and gray-alpha (128, 40)
        // becomes (128, 128, 128, 40).
        if (bpp == 1) { d[0] = d[1] = d[2] = s[0]; d[3] = 255; }
        else if (bpp == 2) { d[0] = d[1] = d[2] = s[0]; d[3] = s[1]; }
        else { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255; }
    }
    free(image->data);
    image->data = dst;
    image->format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    // Only the base level is converted, so any mip chain is dropped.
    image->mipmaps = 1;
}

Color GetImageColor(Image image, int x, int y)
{
    // Returns transparent black for coordinates outside the image or for a non-RGBA image; pixels
    // are stored row-major.
    if (!image_rgba(&image) || x < 0 || y < 0 || x >= image.width || y >= image.height) return Color{0, 0, 0, 0};
    return ((const Color *)image.data)[(size_t)y * image.width + x];
}

// Straight-alpha "over": src laid on dst.
static inline void blend(Color *d, Color s)
{
    // Opaque and fully transparent sources skip the float work; past these two tests s.a is at
    // least 1, so oa is positive and the division is defined.
    if (s.a == 255) {
        *d = s;
        return;
    }
    if (s.a == 0) return;
    // Example: red at alpha 128 over opaque blue gives sa ≈ 0.502, da = 1, oa = 1 and wd ≈ 0.498,
    // so r = 128, b = 127 and a = 255.
    float sa = s.a / 255.0f, da = d->a / 255.0f;
    float oa = sa + da * (1.0f - sa);
    float wd = da * (1.0f - sa);
    d->r = (unsigned char)((s.r * sa + d->r * wd) / oa + 0.5f);
    d->g = (unsigned char)((s.g * sa + d->g * wd) / oa + 0.5f);
    d->b = (unsigned char)((s.b * sa + d->b * wd) / oa + 0.5f);
    d->a = (unsigned char)(oa * 255.0f + 0.5f);
}

void ImageDrawPixel(Image *dst, int x, int y, Color color)
{
    if (!image_rgba(dst) || x < 0 || y < 0 || x >= dst->width || y >= dst->height) return;
    blend(&((Color *)dst->data)[(size_t)y * dst->width + x], color);
}

void ImageDrawRectangle(Image *dst, int x, int y, int w, int h, Color color)
{
    // The rectangle is clipped to the image, and a zero or negative w or h draws nothing. The far
    // corner is computed in long so that x + w cannot overflow int.
    if (!image_rgba(dst)) return;
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    long x1 = (long)x + w, y1 = (long)y + h;
    if (x1 > dst->width) x1 = dst->width;
    if (y1 > dst->height) y1 = dst->height;
    Color *px = (Color *)dst->data;
    for (long yy = y0; yy < y1; yy++)
        for (long xx = x0; xx < x1; xx++) blend(&px[(size_t)yy * dst->width + xx], color);
}

// Top-left rule: with the vertices in clockwise screen order (positive
// orientation, y down) a top edge runs rightward and a left edge upward;
// only those own the pixel centres lying exactly on them. Two triangles
// sharing an edge run it in opposite directions, so exactly one owns it.
static inline bool edge_owns(float dx, float dy) { return dy < 0 || (dy == 0 && dx > 0); }

void ImageDrawTriangle(Image *dst, Vector2 a, Vector2 b, Vector2 c, Color color)
{
    if (!image_rgba(dst)) return;
    // This is twice the signed area. Zero-area or non-finite triangles are dropped, and a negative
    // area is made positive by swapping b and c, so every edge test below can require e > 0 on the
    // inside.
    float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(area != 0) || !std::isfinite(area)) return;
    if (area < 0) {
        Vector2 t = b;
        b = c;
        c = t;
    }
    float minx = fminf(a.x, fminf(b.x, c.x)), maxx = fmaxf(a.x, fmaxf(b.x, c.x));
    float miny = fminf(a.y, fminf(b.y, c.y)), maxy = fmaxf(a.y, fmaxf(b.y, c.y));
    // Pixels whose centres (x + 0.5, y + 0.5) may fall inside.
    long x0 = (long)floorf(minx - 0.5f), x1 = (long)ceilf(maxx - 0.5f);
    // Example: minx = 2.3 gives floor(1.8) = 1. Pixel 1 has its centre at 1.5, outside the
    // triangle, so the box is conservative and the edge tests reject the extra pixels.
    long y0 = (long)floorf(miny - 0.5f), y1 = (long)ceilf(maxy - 0.5f);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > dst->width - 1) x1 = dst->width - 1;
    if (y1 > dst->height - 1) y1 = dst->height - 1;
    const Vector2 v[3] = {a, b, c};
    // own[i] belongs to the edge from v[i] to v[(i + 1) % 3], the same pairing that the per-pixel
    // loop uses.
    bool own[3];
    for (int i = 0; i < 3; i++) {
        const Vector2 p = v[i], q = v[(i + 1) % 3];
        own[i] = edge_owns(q.x - p.x, q.y - p.y);
    }
    Color *px = (Color *)dst->data;
    for (long y = y0; y <= y1; y++) {
        float py = (float)y + 0.5f;
        for (long x = x0; x <= x1; x++) {
            float pxc = (float)x + 0.5f;
            bool in = true;
            for (int i = 0; i < 3 && in; i++) {
                const Vector2 p = v[i], q = v[(i + 1) % 3];
                // The cross product of the edge with the vector to the pixel centre; it is
                // positive on the interior side once the orientation has been made positive.
                float e = (q.x - p.x) * (py - p.y) - (q.y - p.y) * (pxc - p.x);
                in = e > 0 || (e == 0 && own[i]);
            }
            if (in) blend(&px[(size_t)y * dst->width + x], color);
        }
    }
}

void ImageDrawCircle(Image *dst, int cx, int cy, int radius, Color color)
{
    // Draws one clipped horizontal span per row. A radius of 0 fills only the centre pixel.
    if (!image_rgba(dst) || radius < 0) return;
    long r = radius;
    for (long dy = -r; dy <= r; dy++) {
        long y = cy + dy;
        if (y < 0 || y >= dst->height) continue;
        // Widest dx with dx^2 + dy^2 <= r^2.
        long span = (long)sqrt((double)(r * r - dy * dy));
        while ((span + 1) * (span + 1) + dy * dy <= r * r) span++;
        while (span > 0 && span * span + dy * dy > r * r) span--;
        long x0 = cx - span, x1 = cx + span;
        if (x0 < 0) x0 = 0;
        if (x1 > dst->width - 1) x1 = dst->width - 1;
        Color *row = (Color *)dst->data + (size_t)y * dst->width;
        for (long x = x0; x <= x1; x++) blend(&row[x], color);
    }
}

static bool ends_with_png(const char *name)
{
    size_t n = strlen(name);
    // The extension test ignores case, so names ending in ".PNG" are accepted as well.
    return n >= 4 && strcasecmp(name + n - 4, ".png") == 0;
}

bool ExportImage(Image image, const char *fileName)
{
    if (!fileName || !image_rgba(&image)) {
        TraceLog(LOG_WARNING, "gfx: nothing to export");
        return false;
    }
    if (!ends_with_png(fileName)) {
        TraceLog(LOG_WARNING, "gfx: \"%s\": only PNG files can be written", fileName);
        return false;
    }
    int len = 0;
    // The row stride is width * 4, because image_rgba has already guaranteed tightly packed RGBA
    // pixels. The whole PNG is encoded in memory before the file is opened.
    unsigned char *png = stbi_write_png_to_mem((const unsigned char *)image.data, image.width * 4, image.width,
                                               image.height, 4, &len);
    if (!png) {
        TraceLog(LOG_WARNING, "gfx: \"%s\": PNG encoding failed", fileName);
        return false;
    }
    FILE *f = fopen(fileName, "wb");
    bool ok = f != nullptr;
    if (ok) {
        ok = fwrite(png, 1, (size_t)len, f) == (size_t)len;
        // The result of fclose is checked too, because buffered data may only fail to reach the
        // file when it is closed.
        ok = (fclose(f) == 0) && ok;
        // A short file is worse than none.
        if (!ok) remove(fileName);
    }
    free(png);
    if (!ok) TraceLog(LOG_WARNING, "gfx: \"%s\" could not be written", fileName);
    else TraceLog(LOG_INFO, "gfx: wrote \"%s\" (%dx%d)", fileName, image.width, image.height);
    return ok;
}
