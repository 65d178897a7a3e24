// Item icon rasteriser: draws the small SVG subset the catalogue's icons are
// written in (groups handing paint down, paths of M/L/Q/Z, circles, rotated
// ellipses, rounded rectangles, solid fills and strokes, dashed circle
// outlines) into an RGBA image, 16 samples per pixel. User space is always
// 32 x 32 units with y down, stretched over the whole image.
//
// Everything works in static storage: one caller at a time, on the thread
// that owns the window.
#pragma once
#include <cstdint>

#include "platform/gfx.h"

enum {
    SVG_USER = 32,        // user units across the image
    SVG_MAX_POINTS = 512, // points of one shape; more are dropped
    SVG_MAX_SUBPATHS = 16,
    SVG_MAX_DEPTH = 8,    // group stack entries, the root included
    SVG_ATTR_CAP = 64,
    SVG_LONG_ATTR_CAP = 1024,  // "d" and "transform"
    SVG_NAME_MAX = 15,
};

// Fill or stroke paint: 0 none; otherwise byte 0 is 1 and bytes 1-3 hold
// red, green and blue (so 1 is black).
typedef uint32_t SvgPaint;

struct SvgStyle {
    SvgPaint fill, stroke;
    float width;        // stroke width, user units
    uint8_t round_cap;  // 1 round caps, 0 butt caps
    float dash, gap;    // dash <= 0: solid
};

enum { SVG_PATH = 0, SVG_CIRCLE = 1, SVG_ELLIPSE = 2, SVG_RECT = 3 };

// The shape being read and drawn.
struct SvgShape {
    int kind;
    float pts[SVG_MAX_POINTS][2];
    int start[SVG_MAX_SUBPATHS + 1];  // subpath i: points start[i] .. start[i + 1] - 1
    int n_sub;
    uint8_t closed[SVG_MAX_SUBPATHS];
    float cx, cy, r, ry, angle;       // circle, ellipse (r is the x radius)
    float x, y, w, h, rx;             // rectangle
    SvgStyle style;
};

// A size x size R8G8B8A8 image (straight alpha, transparent where nothing is
// drawn) with the SVG text drawn into it. Never fails: what cannot be read
// is left out. The caller frees it with UnloadImage.
Image svg_render(const char *text, int size);

// Looks for name="value" inside one tag (s at its '<', e at its '>'): the
// name must follow white space. Copies the value cut to cap - 1 characters.
// 1 when found.
int attr(const char *s, const char *e, const char *name, char *out, int cap);

// "#rrggbb" gives that colour, a shorter "#" value black, anything else
// (named colours, "none") no paint.
SvgPaint parse_paint(const char *value);
