// Window icon: the emblem drawn on a canvas eight times the target size and
// box-filtered down, which gives smooth edges without an anti-aliasing
// rasteriser.
#include "client/icon.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

const int ICON_SIZES[ICON_SIZE_COUNT] = {256, 64, 48, 40, 32, 24, 20, 16};

static const Color I_GOLD = {226, 182, 82, 255};
static const Color I_BODY = {20, 24, 22, 255};
static const Color I_RING = {8, 32, 36, 255};

// Diamond corners from the top, clockwise.
static const float X[4] = {0, 1, 0, -1};
static const float Y[4] = {-1, 0, 1, 0};

static const int ICON_SS = 8;  // canvas pixels per icon pixel, each way
static const float ICON_PI = 3.14159265358979f;
// The canvas is drawn one band of icon rows at a time, so the 256 px icon
// needs 2 MiB of canvas instead of 16 MiB at start-up. g_band_y is the band's
// first canvas row; every shape is drawn moved up by it. Moving by a whole
// number of pixels is exact in float, so the bands join to the same pixels a
// whole canvas gives.
static const int ICON_BAND = 32;  // icon rows per band
static int g_band_y;

void band(Image *image, float outer, float inner, Color colour) {
  float w = (float)image->width;
  for (int k = 0; k < 4; k++) {
    int n = (k + 1) & 3;
    float y0 = (float)g_band_y;
    Vector2 o0 = {(0.5f + outer * X[k]) * w, (0.5f + outer * Y[k]) * w - y0};
    Vector2 o1 = {(0.5f + outer * X[n]) * w, (0.5f + outer * Y[n]) * w - y0};
    Vector2 i0 = {(0.5f + inner * X[k]) * w, (0.5f + inner * Y[k]) * w - y0};
    Vector2 i1 = {(0.5f + inner * X[n]) * w, (0.5f + inner * Y[n]) * w - y0};
    ImageDrawTriangle(image, o0, o1, i1, colour);
    ImageDrawTriangle(image, o0, i1, i0, colour);
  }
}

static void tri(Image *img, float ax, float ay, float bx, float by, float cx, float cy, Color c) {
  float w = (float)img->width;
  float y0 = (float)g_band_y;
  ImageDrawTriangle(img, Vector2{ax * w, ay * w - y0}, Vector2{bx * w, by * w - y0}, Vector2{cx * w, cy * w - y0}, c);
}

// Detail weight: thicker lines at small sizes.
static float icon_weight(int size) {
  if (size <= 20) return 1.9f;
  if (size <= 32) return 1.45f;
  if (size <= 48) return 1.15f;
  return 1.0f;
}

// A stroke from a to b (unit coordinates) as a row of discs.
static void disc_row(Image *img, float ax, float ay, float bx, float by, float h) {
  float w = (float)img->width;
  float dx = bx - ax, dy = by - ay;
  int n = (int)floorf(sqrtf(dx * dx + dy * dy) / (0.25f * h));
  float r = 0.5f * h * w;
  if (r < 1) r = 1;
  for (int k = 0; k <= n + 1; k++) {
    float t = (float)k / (float)(n + 1);
    ImageDrawCircle(img, (int)((ax + dx * t) * w), (int)((ay + dy * t) * w) - g_band_y, (int)r, I_GOLD);
  }
}

// Each output pixel averages its block with premultiplied alpha, so a half
// covered gold block stays gold at half alpha instead of darkening. Integer
// sums make the rounding exact: alpha = sum(A)/64, colour = sum(C*A)/sum(A).
void icon_downsample(const Image *canvas, Image *out) {
  const uint8_t *src = (const uint8_t *)canvas->data;
  uint8_t *dst = (uint8_t *)out->data;
  int cw = canvas->width;
  for (int y = 0; y < out->height; y++) {
    for (int x = 0; x < out->width; x++) {
      uint32_t sa = 0, sc[3] = {0, 0, 0};
      for (int by = 0; by < ICON_SS; by++) {
        const uint8_t *p = src + ((size_t)(y * ICON_SS + by) * cw + (size_t)x * ICON_SS) * 4;
        for (int bx = 0; bx < ICON_SS; bx++, p += 4) {
          sa += p[3];
          sc[0] += (uint32_t)p[0] * p[3];
          sc[1] += (uint32_t)p[1] * p[3];
          sc[2] += (uint32_t)p[2] * p[3];
        }
      }
      uint8_t *q = dst + ((size_t)y * out->width + x) * 4;
      if (sa == 0) {
        q[0] = q[1] = q[2] = q[3] = 0;
        continue;
      }
      for (int c = 0; c < 3; c++) q[c] = (uint8_t)((2 * (uint64_t)sc[c] + sa) / (2 * (uint64_t)sa));
      q[3] = (uint8_t)((sa + 32) / 64);
    }
  }
}

// Draws the emblem of an icon of the given size onto the canvas band that
// starts at canvas row g_band_y.
static void icon_draw(Image *cv, int size) {
  int cw = cv->width;
  float b = icon_weight(size);

  tri(cv, 0.5f, 0.02f, 0.98f, 0.5f, 0.5f, 0.98f, I_BODY);
  tri(cv, 0.5f, 0.02f, 0.5f, 0.98f, 0.02f, 0.5f, I_BODY);
  band(cv, 0.4575f, 0.3525f, I_RING);
  band(cv, 0.477f, 0.477f - 0.027f * b, I_GOLD);
  if (size > 20) band(cv, 0.36f, 0.36f - 0.0195f * b, I_GOLD);

  // Triskele: three arms, each a 1.3-turn spiral around its eye.
  const float cx = 0.5f, cy = 0.515f;
  float h = 0.036f * b;
  float g = size > 20 ? 0.2976f : 0.321408f;
  for (int i = 0; i < 3; i++) {
    float th = (float)i * 2.0f * ICON_PI / 3.0f - ICON_PI / 2.0f;
    float ex = cx + g / 2 * cosf(th), ey = cy + g / 2 * sinf(th);
    float px = cx, py = cy;
    for (int j = 1; j <= 48; j++) {
      float f = (float)j / 48.0f;
      float r = g / 2 * (1.0f - 0.78f * f);
      float phi = th + ICON_PI + f * 2.0f * ICON_PI * 1.3f;
      float nx = ex + r * cosf(phi), ny = ey + r * sinf(phi);
      disc_row(cv, px, py, nx, ny, h);
      px = nx;
      py = ny;
    }
  }
  float dot = 0.8f * h * (float)cw;
  if (dot < 1) dot = 1;
  ImageDrawCircle(cv, (int)(cx * (float)cw), (int)(cy * (float)cw) - g_band_y, (int)dot, I_GOLD);
}

Image icon_image(int size) {
  Image none = {NULL, 0, 0, 0, 0};
  if (size < 1 || size > 512) return none;
  int cw = size * ICON_SS;
  int band_rows = size < ICON_BAND ? size : ICON_BAND;
  Image cv = GenImageColor(cw, band_rows * ICON_SS, Color{0, 0, 0, 0});
  Image out = GenImageColor(size, size, Color{0, 0, 0, 0});
  if (!cv.data || !out.data) {
    UnloadImage(cv);
    UnloadImage(out);
    return none;
  }
  ImageFormat(&cv, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  ImageFormat(&out, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  for (int row = 0; row < size; row += band_rows) {
    int rows = size - row < band_rows ? size - row : band_rows;
    memset(cv.data, 0, (size_t)cw * (size_t)cv.height * 4);
    g_band_y = row * ICON_SS;
    icon_draw(&cv, size);
    // The band's rows of the icon, downsampled from the band's canvas.
    Image dst = out;
    dst.data = (uint8_t *)out.data + (size_t)row * (size_t)size * 4;
    dst.height = rows;
    icon_downsample(&cv, &dst);
  }
  g_band_y = 0;
  UnloadImage(cv);
  return out;
}

void icon_set_window(void) {
  Image imgs[ICON_SIZE_COUNT];
  int n = 0;
  for (int i = 0; i < ICON_SIZE_COUNT; i++) {
    imgs[n] = icon_image(ICON_SIZES[i]);
    if (imgs[n].data) n++;
  }
  if (n) SetWindowIcons(imgs, n);
  for (int i = 0; i < n; i++) UnloadImage(imgs[i]);
}
