// libFuzzer entry over the icon rasteriser: icon texts arrive with the
// catalogue from the game server. The first byte picks the picture size
// (small, to keep the brute-force sampler quick); the rest is the SVG text,
// at most what an item's icon field holds. Besides the sanitizers it checks
// that the image is always whole and that a pixel left at alpha 0 (never
// painted: any paint brings at least 1/16 coverage) keeps colour 0.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "client/svg.h"
#include "rules/content.h"

namespace {

void must(bool cond) {
  if (!cond) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int px = 1 + data[0] % 12;
  static char text[ITEM_ICON_CAP];
  size_t n = size - 1 < sizeof text - 1 ? size - 1 : sizeof text - 1;
  memcpy(text, data + 1, n);
  text[n] = 0;
  Image im = svg_render(text, px);
  must(im.data != nullptr && im.width == px && im.height == px && im.format == PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  const unsigned char *b = (const unsigned char *)im.data;
  for (int i = 0; i < px * px; i++)
    if (b[i * 4 + 3] == 0) must(b[i * 4] == 0 && b[i * 4 + 1] == 0 && b[i * 4 + 2] == 0);
  UnloadImage(im);
  return 0;
}
