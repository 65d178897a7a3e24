// Item icon rasteriser. Brute force on purpose: every shape samples every
// pixel of its extent 16 times, which at icon sizes costs little and is paid
// once per catalogue. Working storage is static; only the output image is
// allocated.
#include "client/svg.h"

#include <cmath>
#include <cstring>

// The one shape being read and drawn. svg_render clears it before each shape element, svg_shape
// and svg_path fill it, and svg_draw and the hit tests read it.
static SvgShape sh;
// Count of points stored in sh.pts for the current shape. svg_point drops points past
// SVG_MAX_POINTS, and svg_bounds scans exactly this many.
static int g_npts;
// Styles of open groups: g_stack[0] is the root style, and g_stack[g_depth] is what the next
// element starts from before its own attributes apply.
static SvgStyle g_stack[SVG_MAX_DEPTH];
static int g_depth;

static bool svg_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
static bool svg_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool svg_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one decimal number (sign, digits, point, exponent) after white space
// and commas. On success stores it and moves *p past it; on failure leaves
// *p at the place the number was expected. Never reads past the NUL.
static bool svg_number(const char **p, float *out) {
    const char *s = *p;
    while (svg_space(*s) || *s == ',') s++;
    const char *q = s;
    double sign = 1;
    if (*q == '+' || *q == '-') {
        if (*q == '-') sign = -1;
        q++;
    }
    double v = 0;
    // Counts digits before and after the point together, so "5." and ".5" are numbers while "." or
    // "-" alone is not.
    int digits = 0;
    while (svg_digit(*q)) {
        v = v * 10 + (*q - '0');
        q++;
        digits++;
    }
    if (*q == '.') {
        q++;
        double scale = 0.1;
        while (svg_digit(*q)) {
            v += (*q - '0') * scale;
            scale *= 0.1;
            q++;
            digits++;
        }
    }
    if (!digits) {
        *p = s;
        return false;
    }
    // An 'e' counts as an exponent only when a digit follows, after an optional sign; in "2e" the
    // 'e' stays unread and can be taken as a path command.
    if (*q == 'e' || *q == 'E') {
        const char *e = q + 1;
        int es = 1;
        if (*e == '+' || *e == '-') {
            if (*e == '-') es = -1;
            e++;
        }
        if (svg_digit(*e)) {
            int x = 0;
            while (svg_digit(*e)) {
                // Once x reaches 1000, further digits are skipped so x cannot overflow. Example:
                // "1e-5000" stops at x = 5000, and pow then gives 0.
                if (x < 1000) x = x * 10 + (*e - '0');
                e++;
            }
            // The v != 0 test keeps "0e999" at 0; otherwise 0 times infinity would give NaN.
            if (v != 0) v *= pow(10.0, es * x);
            q = e;
        }
    }
    v *= sign;
    // Keep every coordinate finite so no test below meets an infinity.
    if (!(v < 1e30)) v = 1e30;
    if (!(v > -1e30)) v = -1e30;
    *out = (float)v;
    *p = q;
    return true;
}

// A number attribute value; 0 when it cannot be read.
static float svg_value(const char *text) {
    float v = 0;
    // Trailing text is ignored, so "12px" reads as 12 and "px" reads as 0.
    return svg_number(&text, &v) ? v : 0;
}

// Looks for name="..." in the tag text from s to e and copies its value, cut to cap - 1
// characters. It empties out first, returns 1 when found, lets the first match win and understands
// only double quotes.
int attr(const char *s, const char *e, const char *name, char *out, int cap) {
    if (cap > 0) out[0] = 0;
    size_t n = strlen(name);
    for (const char *p = s + 1; p + n + 2 < e; p++) {
        // The name must follow white space, so a search for "width" skips the tail of
        // "stroke-width". It must also be followed directly by =".
        if (!svg_space(p[-1]) || memcmp(p, name, n) != 0 || p[n] != '=' || p[n + 1] != '"') continue;
        const char *v = p + n + 2;
        const char *end = v;
        while (end < e && *end != '"') end++;
        // If no closing quote appears before e, the search ends with 0 and does not look for a
        // later match.
        if (end >= e) return 0;
        if (cap <= 0) return 1;
        size_t len = (size_t)(end - v);
        if (len > (size_t)cap - 1) len = (size_t)cap - 1;
        memcpy(out, v, len);
        out[len] = 0;
        return 1;
    }
    return 0;
}

static int svg_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Paint value: 0 means none, bit 0 marks a paint, and red, green and blue take bits 8, 16 and 24
// upward. Example: "#ff8000" gives 1 | 0xff << 8 | 0x80 << 16 = 0x80ff01. Only the first six
// digits are read.
SvgPaint parse_paint(const char *v) {
    if (v[0] != '#') return 0;  // "none", named colours
    int d[6];
    for (int i = 0; i < 6; i++) {
        d[i] = svg_hex(v[1 + i]);
        // Too short, or not a colour: black (the NUL stops the scan here).
        if (d[i] < 0) return 1;
    }
    return 1u | (uint32_t)(d[0] * 16 + d[1]) << 8 | (uint32_t)(d[2] * 16 + d[3]) << 16 | (uint32_t)(d[4] * 16 + d[5]) << 24;
}

// The tag's own paint attributes applied over st.
static void svg_style(const char *s, const char *e, SvgStyle *st) {
    char v[SVG_ATTR_CAP];
    // Each attribute that is present overrides the inherited value in st; absent ones keep the
    // parent's. A linecap other than "round" gives butt caps.
    if (attr(s, e, "fill", v, sizeof v)) st->fill = parse_paint(v);
    if (attr(s, e, "stroke", v, sizeof v)) st->stroke = parse_paint(v);
    if (attr(s, e, "stroke-width", v, sizeof v)) st->width = svg_value(v);
    if (attr(s, e, "stroke-linecap", v, sizeof v)) st->round_cap = strcmp(v, "round") == 0;
    if (attr(s, e, "stroke-dasharray", v, sizeof v)) {
        const char *p = v;
        float dash = 0, gap = 0;
        // Only the first two numbers count. "none" gives dash 0, which turns dashing off, and a
        // single "4" leaves the gap at 0, a solid line. Dashes are used only by circle strokes.
        if (svg_number(&p, &dash)) svg_number(&p, &gap);
        st->dash = dash;
        st->gap = gap;
    }
}

static void svg_point(float x, float y) {
    // Points past capacity are lost. A subpath begun after that point has zero points.
    if (g_npts >= SVG_MAX_POINTS) return;
    sh.pts[g_npts][0] = x;
    sh.pts[g_npts][1] = y;
    g_npts++;
}

// Path data into sh. Unknown commands consume their numbers and add nothing.
static void svg_path(const char *d) {
    const char *p = d;
    // cmd stays set across number pairs, so "L 1 1 2 2" adds two points. After M it becomes L,
    // which makes the extra pairs after a move into lines.
    char cmd = 0;
    float curx = 0, cury = 0;
    bool open = false;
    while (*p) {
        if (svg_space(*p) || *p == ',') {
            p++;
            continue;
        }
        if (*p == 'Z' || *p == 'z') {
            // Z only marks the subpath closed and clears cmd, so numbers after it without a
            // command draw nothing. The current point does not go back to the subpath's start.
            if (open) sh.closed[sh.n_sub] = 1;
            cmd = 0;
            p++;
            continue;
        }
        if (svg_letter(*p)) cmd = *p++;
        float x = 0, y = 0;
        if (!svg_number(&p, &x)) {
            // Step over the unreadable character, but never over the end.
            if (*p) p++;
            continue;
        }
        // A missing y reads as 0, so "M 5" puts a point at (5, 0).
        svg_number(&p, &y);
        if (cmd == 'M') {
            // The first M opens subpath 0 at start[0], which the reset set to 0. Each later M
            // records where the next subpath starts.
            if (open) {
                // A 17th subpath ends the reading; the 16 before it stay.
                if (sh.n_sub + 1 >= SVG_MAX_SUBPATHS) break;
                sh.n_sub++;
                sh.start[sh.n_sub] = g_npts;
            }
            open = true;
            sh.closed[sh.n_sub] = 0;
            svg_point(x, y);
            cmd = 'L';
        } else if (cmd == 'L') {
            svg_point(x, y);
        } else if (cmd == 'Q') {
            float ex = 0, ey = 0;
            svg_number(&p, &ex);
            svg_number(&p, &ey);
            for (int i = 1; i <= 12; i++) {
                float t = i / 12.0f, u = 1 - t;
                if (i == 12)
                    svg_point(ex, ey);
                else
                    svg_point(u * u * curx + 2 * t * u * x + t * t * ex, u * u * cury + 2 * t * u * y + t * t * ey);
            }
            x = ex;
            y = ey;
        }
        // Every command, unknown ones included, leaves its last pair as the current point that the
        // next Q starts from.
        curx = x;
        cury = y;
    }
    // start ends with n_sub + 1 entries, so subpath i spans start[i] to start[i+1]. A path with no
    // M leaves n_sub at 0, and svg_shape does not draw it.
    if (open) {
        sh.n_sub++;
        sh.start[sh.n_sub] = g_npts;
    }
}

// Reads up to three numbers after "rotate(" (missing ones are 0).
static void svg_rotation(const char *transform) {
    // Only the first "rotate(" counts. The centre turns by the angle about the given point, and
    // the angle is kept for the fill test. Example: centre (10, 0) with rotate(90) about the
    // origin moves to about (0, 10).
    const char *r = strstr(transform, "rotate(");
    if (!r) return;
    const char *p = r + 7;
    float v[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++)
        if (!svg_number(&p, &v[i])) break;
    float a = v[0] * 3.14159265358979f / 180.0f;
    float dx = sh.cx - v[1], dy = sh.cy - v[2];
    sh.angle = a;
    sh.cx = dx * cosf(a) - dy * sinf(a) + v[1];
    sh.cy = dx * sinf(a) + dy * cosf(a) + v[2];
}

// Number of points of subpath i (0 for a subpath whose points were all dropped).
static int svg_sub_points(int i) { return sh.start[i + 1] - sh.start[i]; }

static bool svg_in_fill(float sx, float sy) {
    switch (sh.kind) {
        case SVG_PATH: {
            // Even-odd rule over all subpaths together, so an inner subpath cuts a hole. Each
            // subpath is closed for filling even without Z.
            bool in = false;
            for (int i = 0; i < sh.n_sub; i++) {
                int a0 = sh.start[i], n = svg_sub_points(i);
                if (n <= 0) continue;
                for (int k = 0; k < n; k++) {
                    const float *a = sh.pts[a0 + k];
                    const float *b = sh.pts[a0 + (k + 1) % n];
                    // A ray towards +x toggles in at each edge it crosses; the strict comparisons
                    // skip horizontal edges, so the division never meets b[1] == a[1]. Example:
                    // square 0..10 with point (5, 5) crosses x = 0 and x = 10, only x = 10 is to
                    // the right, so the point is in.
                    if ((a[1] > sy) != (b[1] > sy)) {
                        float x = a[0] + (sy - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
                        if (x > sx) in = !in;
                    }
                }
            }
            return in;
        }
        case SVG_CIRCLE: {
            float dx = sx - sh.cx, dy = sy - sh.cy;
            return sqrtf(dx * dx + dy * dy) <= sh.r;
        }
        case SVG_ELLIPSE: {
            if (!(sh.r > 0) || !(sh.ry > 0)) return false;
            float dx = sx - sh.cx, dy = sy - sh.cy;
            // Turns the offset by minus the angle into the ellipse's own axes, where rx runs along
            // u and ry along v.
            float c = cosf(sh.angle), s = sinf(sh.angle);
            float u = dx * c + dy * s, v = -dx * s + dy * c;
            return u * u / (sh.r * sh.r) + v * v / (sh.ry * sh.ry) <= 1;
        }
        default: {
            if (!(sx >= sh.x && sx <= sh.x + sh.w && sy >= sh.y && sy <= sh.y + sh.h)) return false;
            float dx = fminf(sx - sh.x, sh.x + sh.w - sx), dy = fminf(sy - sh.y, sh.y + sh.h - sy);
            // dx and dy are the distances to the nearest edges. Outside the corner squares the box
            // test suffices; inside one, the point must lie within rx of the corner circle's
            // centre. Example: rect 0..10 with rx 2 and point (0.5, 0.5) gives a distance of about
            // 2.12, which is outside. ry is not read.
            if (sh.rx <= dx || sh.rx <= dy) return true;
            float ox = sh.rx - dx, oy = sh.rx - dy;
            return sqrtf(ox * ox + oy * oy) <= sh.rx;
        }
    }
}

static bool svg_in_stroke(float sx, float sy) {
    // The outline is centred on the edge with half the width on each side. The negated tests
    // reject NaN, and a negative width gives no outline.
    float h = sh.style.width / 2;
    if (sh.kind == SVG_CIRCLE) {
        float dx = sx - sh.cx, dy = sy - sh.cy;
        float dist = sqrtf(dx * dx + dy * dy);
        if (!(fabsf(dist - sh.r) <= h)) return false;
        // Dashes run along the arc from the +x axis towards +y, measured on radius r. Example: r
        // 10, dash 5, gap 5: angle 0.3 gives arc 3 (painted), and angle 0.7 gives arc 7 (in the
        // gap).
        if (sh.style.dash > 0) {
            float ang = atan2f(dy, dx);
            if (ang < 0) ang += 2 * 3.14159265358979f;
            return fmodf(ang * sh.r, sh.style.dash + sh.style.gap) < sh.style.dash;
        }
        return true;
    }
    if (sh.kind != SVG_PATH) return false;  // ellipses and rectangles have no outline
    for (int i = 0; i < sh.n_sub; i++) {
        int a0 = sh.start[i], n = svg_sub_points(i);
        bool closed = sh.closed[i];
        // A closed subpath adds the segment from its last point back to its first. An open subpath
        // with one point has no segment.
        int segs = closed ? n : n - 1;
        if (n <= 0 || segs <= 0) continue;
        bool caps = closed || sh.style.round_cap;
        for (int k = 0; k < segs; k++) {
            const float *a = sh.pts[a0 + k];
            const float *b = sh.pts[a0 + (k + 1) % n];
            float ex = b[0] - a[0], ey = b[1] - a[1];
            float len2 = ex * ex + ey * ey;
            // Clamping the projection t to 0..1 gives the nearest point on the segment, so joins
            // between segments are always round. A closed single point draws a dot.
            float t = len2 > 0 ? ((sx - a[0]) * ex + (sy - a[1]) * ey) / len2 : 0;
            float tc = t < 0 ? 0 : (t > 1 ? 1 : t);
            float nx = a[0] + tc * ex - sx, ny = a[1] + tc * ey - sy;
            if (!(sqrtf(nx * nx + ny * ny) <= h)) continue;
            // Butt caps: the ends of an open subpath stop flat at its first
            // and last points.
            if (!caps && ((k == 0 && t < 0) || (k == segs - 1 && t > 1))) continue;
            return true;
        }
    }
    return false;
}

// One paint laid over a pixel with coverage c (0..1].
static void svg_blend(unsigned char *px, SvgPaint paint, float c) {
    // Non-premultiplied over: the paint is opaque and the coverage acts as its alpha. Example: a
    // clear pixel painted red with c 0.5 gets na 0.5, red 255 and alpha 127.
    float a = px[3] / 255.0f;
    float na = a * (1 - c) + c;
    if (!(na > 0)) return;
    float pc[3] = {(float)((paint >> 8) & 255), (float)((paint >> 16) & 255), (float)((paint >> 24) & 255)};
    for (int k = 0; k < 3; k++) px[k] = (unsigned char)((px[k] * a * (1 - c) + pc[k] * c) / na);
    px[3] = (unsigned char)(na * 255);
}

// The shape's extent in user units, stroke included; pixels outside it get
// no sample and are not visited. False when there is nothing to bound.
static bool svg_bounds(float b[4]) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    switch (sh.kind) {
        case SVG_PATH:
            for (int i = 0; i < g_npts; i++) {
                for (int k = 0; k < 2; k++) {
                    lo[k] = fminf(lo[k], sh.pts[i][k]);
                    hi[k] = fmaxf(hi[k], sh.pts[i][k]);
                }
            }
            break;
        case SVG_CIRCLE:
        case SVG_ELLIPSE: {
            // Ellipses use the larger radius in both directions, which gives a square that holds
            // the ellipse at any rotation.
            float r = sh.kind == SVG_CIRCLE ? fabsf(sh.r) : fmaxf(fabsf(sh.r), fabsf(sh.ry));
            lo[0] = sh.cx - r, hi[0] = sh.cx + r;
            lo[1] = sh.cy - r, hi[1] = sh.cy + r;
            break;
        }
        default:
            lo[0] = sh.x, hi[0] = sh.x + sh.w;
            lo[1] = sh.y, hi[1] = sh.y + sh.h;
            break;
    }
    float h = sh.style.stroke ? fabsf(sh.style.width) / 2 : 0;
    b[0] = lo[0] - h, b[1] = lo[1] - h, b[2] = hi[0] + h, b[3] = hi[1] + h;
    return b[0] <= b[2] && b[1] <= b[3];
}

// Pixel range [*a, *b) covering user coordinates lo..hi, one pixel of margin.
static void svg_span(float lo, float hi, float unit, int size, int *a, int *b) {
    // Example: unit 0.5, lo 3.2 and hi 7.9 give pa 5 and pb 17, so pixels 5 to 16. Both ends are
    // then clamped to 0..size, and a NaN becomes 0.
    float pa = floorf(lo / unit) - 1, pb = ceilf(hi / unit) + 1;
    *a = pa > 0 ? (pa < size ? (int)pa : size) : 0;
    *b = pb > 0 ? (pb < size ? (int)pb : size) : 0;
}

static void svg_draw(Image *im) {
    bool fill = sh.style.fill != 0, stroke = sh.style.stroke != 0;
    if (!fill && !stroke) return;
    // Rectangles and ellipses have no outline test, so a stroke without a fill leaves nothing to
    // paint.
    if (stroke && sh.kind != SVG_PATH && sh.kind != SVG_CIRCLE && !fill) return;
    int size = im->width;
    // User units per pixel: SVG_USER units span the width of the size by size image.
    float unit = (float)SVG_USER / (float)size;
    float b[4];
    if (!svg_bounds(b)) return;
    int x0, x1, y0, y1;
    svg_span(b[0], b[2], unit, size, &x0, &x1);
    svg_span(b[1], b[3], unit, size, &y0, &y1);
    unsigned char *data = (unsigned char *)im->data;
    for (int py = y0; py < y1; py++) {
        for (int px = x0; px < x1; px++) {
            int nf = 0, ns = 0;
            // Takes 4 by 4 samples at 0.125, 0.375, 0.625 and 0.875 of the pixel. Coverage is the
            // share that hits, so 6 hits give 0.375.
            for (int j = 0; j < 4; j++) {
                float sy = (py + (j + 0.5f) * 0.25f) * unit;
                for (int i = 0; i < 4; i++) {
                    float sx = (px + (i + 0.5f) * 0.25f) * unit;
                    if (fill && svg_in_fill(sx, sy)) nf++;
                    if (stroke && svg_in_stroke(sx, sy)) ns++;
                }
            }
            // Pixels are 4 bytes each, in rows of size. The fill goes down first and the stroke
            // over it.
            unsigned char *p = data + ((size_t)py * size + px) * 4;
            if (nf > 0) svg_blend(p, sh.style.fill, nf / 16.0f);
            if (ns > 0) svg_blend(p, sh.style.stroke, ns / 16.0f);
        }
    }
}

// Reads the shape element between s and e (kind already chosen) and draws it.
static void svg_shape(Image *im, const char *s, const char *e) {
    // One static buffer sized for long path data and transforms. Short attributes pass
    // SVG_ATTR_CAP, so at most that much is copied.
    static char v[SVG_LONG_ATTR_CAP];
    switch (sh.kind) {
        case SVG_PATH:
            if (!attr(s, e, "d", v, sizeof v)) return;
            svg_path(v);
            if (sh.n_sub == 0) return;
            break;
        case SVG_CIRCLE:
            if (attr(s, e, "cx", v, SVG_ATTR_CAP)) sh.cx = svg_value(v);
            if (attr(s, e, "cy", v, SVG_ATTR_CAP)) sh.cy = svg_value(v);
            if (attr(s, e, "r", v, SVG_ATTR_CAP)) sh.r = svg_value(v);
            break;
        case SVG_ELLIPSE:
            // A missing rx or ry defaults to 1 for an ellipse, while circle and rectangle values
            // stay 0 from the reset.
            sh.r = 1;
            sh.ry = 1;
            if (attr(s, e, "cx", v, SVG_ATTR_CAP)) sh.cx = svg_value(v);
            if (attr(s, e, "cy", v, SVG_ATTR_CAP)) sh.cy = svg_value(v);
            if (attr(s, e, "rx", v, SVG_ATTR_CAP)) sh.r = svg_value(v);
            if (attr(s, e, "ry", v, SVG_ATTR_CAP)) sh.ry = svg_value(v);
            // Read after cx and cy, because the rotation moves the centre just read.
            if (attr(s, e, "transform", v, sizeof v)) svg_rotation(v);
            break;
        default:
            if (attr(s, e, "x", v, SVG_ATTR_CAP)) sh.x = svg_value(v);
            if (attr(s, e, "y", v, SVG_ATTR_CAP)) sh.y = svg_value(v);
            if (attr(s, e, "width", v, SVG_ATTR_CAP)) sh.w = svg_value(v);
            if (attr(s, e, "height", v, SVG_ATTR_CAP)) sh.h = svg_value(v);
            if (attr(s, e, "rx", v, SVG_ATTR_CAP)) sh.rx = svg_value(v);
            break;
    }
    svg_draw(im);
}

Image svg_render(const char *text, int size) {
    Image im = GenImageColor(size, size, Color{0, 0, 0, 0});
    if (!im.data || !text) return im;
    g_depth = 0;
    g_stack[0] = SvgStyle{1, 0, 1, 0, 0, 0};
    const char *p = text;
    for (;;) {
        const char *s = strchr(p, '<');
        if (!s) break;
        const char *e = strchr(s, '>');
        if (!e) break;
        p = e + 1;
        // A closing tag of any name pops one style level, never below the root.
        if (s[1] == '/') {
            if (g_depth > 0) g_depth--;
            continue;
        }
        char name[SVG_NAME_MAX + 1];
        int n = 0;
        // Only leading letters form the name, so "<?xml" and "<!--" give an empty name and are
        // skipped.
        while (n < SVG_NAME_MAX && s + 1 + n < e && svg_letter(s[1 + n])) {
            name[n] = s[1 + n];
            n++;
        }
        name[n] = 0;
        SvgStyle st = g_stack[g_depth];
        svg_style(s, e, &st);
        if (strcmp(name, "g") == 0) {
            if (e[-1] == '/') continue;  // an empty group hands nothing down
            // Past SVG_MAX_DEPTH - 1 the group's style is not pushed, and its children take the
            // deepest pushed style.
            if (g_depth < SVG_MAX_DEPTH - 1) g_stack[++g_depth] = st;
            continue;
        }
        memset(&sh, 0, sizeof sh);
        g_npts = 0;
        sh.style = st;
        if (strcmp(name, "path") == 0)
            sh.kind = SVG_PATH;
        else if (strcmp(name, "circle") == 0)
            sh.kind = SVG_CIRCLE;
        else if (strcmp(name, "ellipse") == 0)
            sh.kind = SVG_ELLIPSE;
        else if (strcmp(name, "rect") == 0)
            sh.kind = SVG_RECT;
        else
            continue;
        // Each shape is drawn as soon as its tag is read, so later elements paint over earlier
        // ones.
        svg_shape(&im, s, e);
    }
    return im;
}
