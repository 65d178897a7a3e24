// Shared between the modules of the 2D layer only.
#pragma once
#include "platform/types.h"

// Batch: makes room for `vertices` more vertices drawn with texture `tex`
// (0: the white texture), flushing first when the texture changes or the
// buffer is full. False when nothing can be drawn (no window, too many).
bool gfx_batch_begin(unsigned int tex, int vertices);
// Appends one vertex; only after a successful gfx_batch_begin, and no more
// than it made room for.
void gfx_batch_vertex(float x, float y, float u, float v, Color c);

// Input: clears all state / collects this frame's events.
void gfx_input_reset(void);
void gfx_input_poll(void);

// Window events the input module hands back to the core.
void gfx_window_resized(int w, int h);
void gfx_request_close(void);
int gfx_exit_key(void);

// Reaps finished URL openers that have no reaper thread.
void gfx_url_reap(void);

// X11 window bits (gfx_x11.cpp); window is an SDL_Window. Sets the icon
// property to every icon given (square RGBA pixels of the given sizes, in
// their order); false where that is not possible (not X11, too large).
bool gfx_x11_set_icons(void *window, const unsigned char *const *pixels, const int *sizes, int count);
// Widths of the icons in the window's icon property (at most cap of them):
// their number, or -1 when the window is not an X11 one.
int gfx_x11_icon_sizes(void *window, int *widths, int cap);
