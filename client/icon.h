// The program's icon: the emblem (dark diamond, teal ring, gold outlines,
// gold triskele) rendered as a square RGBA image at any size.
#pragma once
#include "platform/gfx.h"

// Sizes the window and the desktop get, largest first.
#define ICON_SIZE_COUNT 8
extern const int ICON_SIZES[ICON_SIZE_COUNT];

// A size x size R8G8B8A8 image, owned by the caller (UnloadImage). Small
// sizes get heavier lines so the emblem stays legible. An empty image (data
// null) for a size below 1 or above 512.
Image icon_image(int size);

// Reduces a canvas to out (out's size times eight in each direction, both
// R8G8B8A8) by averaging 8x8 blocks with premultiplied alpha: a half covered
// block keeps its colour at half alpha instead of darkening.
void icon_downsample(const Image *canvas, Image *out);

// Gives the open window the icon images. Call once after InitWindow.
void icon_set_window(void);

// Fills the diamond ring between two half-diagonals (fractions of the image
// width) centred at (0.5, 0.5).
void band(Image *image, float outer, float inner, Color colour);
