// GL internals of the 2D layer shared with the other GL code of the
// platform (meshes, shaders, render targets). Not for use outside platform/.
//
// Rules for GL code other than the 2D batch:
// - call gfx_flush() before issuing any GL draw or state change, so queued
//   2D shapes land first and in order;
// - draw into gfx_target_fbo() (the current frame, or whatever target was
//   set with gfx_set_target); the frame has a depth/stencil attachment;
// - change any GL state freely: every 2D flush binds its own program,
//   vertex array, texture, blending, viewport and framebuffer, and turns
//   depth test and face culling off;
// - call gfx_gl_touch() in any function that changes GL state (bindings,
//   enables, programs, framebuffers): the 3D layer remembers the state it
//   set and sets only what changed, until the next touch.
#pragma once

// True while a window with its GL context exists.
bool gfx_gl_ready(void);
// Draws and empties the queued 2D vertices.
void gfx_flush(void);
// Framebuffer object the frame is drawn into, and its size in pixels.
unsigned int gfx_frame_fbo(void);
int gfx_frame_width(void);
int gfx_frame_height(void);
// Current 2D target: the frame unless gfx_set_target chose another.
unsigned int gfx_target_fbo(void);
int gfx_target_width(void);
int gfx_target_height(void);
// Sends 2D drawing to another framebuffer (for example a render texture)
// of the given size; fbo 0 with size 0 goes back to the frame. Flushes
// first.
void gfx_set_target(unsigned int fbo, int width, int height);
// GL state changed behind the 3D layer's back; the epoch counts the
// changes (the 3D layer compares it with the one it last saw).
void gfx_gl_touch(void);
unsigned int gfx_gl_epoch(void);
// The 1x1 white texture untextured shapes use.
unsigned int gfx_white_texture(void);
// Compiles one shader stage; 0 (with the compiler's log written to the
// layer's log) when it does not compile. `kind` is a GL shader type.
unsigned int gfx_compile(unsigned int kind, const char *src);
// Forgets the 3D layer's GL objects when the context goes away (called by
// CloseWindow), so a window opened again makes them afresh.
void gfx3d_forget(void);
