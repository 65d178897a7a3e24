// Window, GL context, offscreen frame, 2D batch, timing, logging and the
// URL opener.
#include "platform/gfx.h"
#include "platform/gfx_private.h"
#include "platform/gl_internal.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <strings.h>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawnp in gfx_open_url, so the URL opener inherits this process's environment.
extern char **environ;

// One vertex of the 2D batch: position in pixels, texture coordinates and
// colour (normalised bytes).
struct GfxVertex {
    // Position in pixels of the current target, with (0, 0) at the top left as set by the
    // projection in gfx_flush.
    float x, y, u, v;
    // Uploaded as normalised bytes (attribute 2 with GL_TRUE), so 255 reaches the shader as 1.0.
    unsigned char r, g, b, a;
};

// Room for 16384 triangles between flushes; the text of a full screen
// fits several times over.
enum { GFX_BATCH_VERTS = 3 * 16384 };

// The one state of the layer. Most entry points return early while `ready` is false, which is how
// every call becomes a no-op without a window.
struct GfxState {
    // Set only after the window, context, 2D program and frame buffers all exist, and cleared
    // again by CloseWindow.
    bool ready;
    SDL_Window *win;
    SDL_GLContext ctx;
    int width, height;
    // Set by gfx_request_close. WindowShouldClose also reports true whenever no window is open.
    bool should_close;
    // Reset to KEY_ESCAPE by each InitWindow, so a SetExitKey made before the window opens does
    // not last.
    int exit_key;
    // True between BeginDrawing and EndDrawing.
    bool in_frame;

    // GL objects of the 2D layer.
    GLuint prog, vao, vbo, white;
    // Uniform locations of the 2D program, looked up once after linking.
    GLint loc_proj, loc_tex;
    // The frame is drawn into `fbo` (multisampled with MSAA); EndDrawing
    // resolves it into `fin_fbo`, which holds the last finished frame and
    // is what the window shows and LoadImageFromScreen reads.
    GLuint fbo, fbo_color, fbo_depth;
    GLuint fin_fbo, fin_color;
    // 4 when the multisampled draw buffer could be made, otherwise 0.
    int samples;
    GLuint target_fbo;  // 0: the frame
    // Size of the render texture; read only while target_fbo is not 0.
    int target_w, target_h;

    // Batch.
    GLuint tex;
    // Vertices queued in g_verts. gfx_flush draws them and sets this back to 0.
    int nverts;
    // Scissor box from BeginScissorMode in top-left pixel coordinates. It is only stored here and
    // applied at the next flush or clear.
    bool scissor;
    int sx, sy, sw, sh;
    // The part of the frame being drawn (gfx_frame_clip), until EndDrawing.
    bool clip;
    int cx, cy, cw, ch;

    // Timing.
    Uint64 freq, t0, last_end;
    // Seconds between the ends of the last two frames, the cap's sleep included.
    double frame_time;
    // A value of 0 or below turns off the frame cap in EndDrawing.
    int target_fps;
};

static GfxState g_gfx = {};
// Static storage, so the batch never allocates. The GL buffer is sized to this whole array.
static GfxVertex g_verts[GFX_BATCH_VERTS];
// Read by InitWindow and by gfx_make_frame (also on resize), so flags must be set before
// InitWindow to shape the window.
static unsigned int g_config_flags = 0;
static int g_log_level = LOG_INFO;
// Survives between windows. The explicit flag stops InitWindow from replacing it with the
// display's refresh rate.
static int g_fps_target_set = 60;
static bool g_fps_target_explicit = false;

// ---------------------------------------------------------------- logging

void SetTraceLogLevel(int level) { g_log_level = level; }

// Drops messages below the set level and any level from LOG_NONE up. vsnprintf cuts longer text to
// 1023 bytes.
void TraceLog(int level, const char *fmt, ...)
{
    if (level < g_log_level || level >= LOG_NONE) return;
    static const char *const NAMES[] = {"ALL", "TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    // NAMES is indexed by level, so its order must match the LOG_* values counted from 0. A
    // negative level can pass the filter only with a negative threshold, and then prints as LOG.
    const char *name = (level >= 0 && level < LOG_NONE) ? NAMES[level] : "LOG";
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fprintf(stderr, "%s: %s\n", name, line);
}

// ---------------------------------------------------------------- timing

static void gfx_clock_init(void)
{
    // Started lazily so GetTime works before any window. InitWindow sets freq to 0 to start it
    // again.
    if (g_gfx.freq == 0) {
        g_gfx.freq = SDL_GetPerformanceFrequency();
        g_gfx.t0 = SDL_GetPerformanceCounter();
        g_gfx.last_end = g_gfx.t0;
    }
}

double GetTime(void)
{
    gfx_clock_init();
    // Seconds since the clock started. For example, 3e9 ticks at a frequency of 1e9 gives 3.0.
    return (double)(SDL_GetPerformanceCounter() - g_gfx.t0) / (double)g_gfx.freq;
}

static void gfx_sleep(double seconds)
{
    // Zero or negative waits return at once.
    if (seconds <= 0) return;
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    // Splits the seconds into whole and nano parts, e.g. 1.25 becomes 1 s and 250000000 ns.
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    // When a signal interrupts the sleep, nanosleep writes the time still left into ts, so the
    // loop sleeps only the rest. Any other error ends the wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void WaitTime(double seconds) { gfx_sleep(seconds); }

// Applies to the open window at once and is remembered for the next InitWindow. Marking it
// explicit keeps InitWindow from raising it to the refresh rate.
void SetTargetFPS(int fps)
{
    g_fps_target_set = fps;
    g_fps_target_explicit = true;
    g_gfx.target_fps = fps;
}

float GetFrameTime(void) { return (float)g_gfx.frame_time; }

// Rounded reciprocal of the last frame time: 0.0167 s gives 59.88 + 0.5, which is 60. Returns 0
// before the first frame ends.
int GetFPS(void) { return g_gfx.frame_time > 0 ? (int)(1.0 / g_gfx.frame_time + 0.5) : 0; }

// ---------------------------------------------------------------- GL setup

static const char *const VS_2D =
    "#version 330 core\n"
    "layout(location = 0) in vec2 aPos;\n"
    "layout(location = 1) in vec2 aUV;\n"
    "layout(location = 2) in vec4 aCol;\n"
    "uniform mat4 uProj;\n"
    "out vec2 vUV;\n"
    "out vec4 vCol;\n"
    "void main() { vUV = aUV; vCol = aCol; gl_Position = uProj * vec4(aPos, 0.0, 1.0); }\n";

// Output is texel times vertex colour. Untextured shapes sample the 1x1 white texture, so they get
// the vertex colour unchanged.
static const char *const FS_2D =
    "#version 330 core\n"
    "in vec2 vUV;\n"
    "in vec4 vCol;\n"
    "uniform sampler2D uTex;\n"
    "out vec4 oCol;\n"
    "void main() { oCol = texture(uTex, vUV) * vCol; }\n";

// Returns the shader object, or 0 after logging the first 511 characters of the compiler log and
// deleting the object.
unsigned int gfx_compile(unsigned int kind, const char *src)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        TraceLog(LOG_ERROR, "gfx: shader does not compile: %s", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Zeroes each id after deleting it, so calling it again is harmless and gfx_make_frame starts from
// nothing. Deleting a bound framebuffer changes GL's bindings, hence the epoch bump.
static void gfx_delete_frame(void)
{
    gfx_gl_touch();
    if (g_gfx.fbo) glDeleteFramebuffers(1, &g_gfx.fbo);
    if (g_gfx.fbo_color) glDeleteRenderbuffers(1, &g_gfx.fbo_color);
    if (g_gfx.fbo_depth) glDeleteRenderbuffers(1, &g_gfx.fbo_depth);
    if (g_gfx.fin_fbo) glDeleteFramebuffers(1, &g_gfx.fin_fbo);
    if (g_gfx.fin_color) glDeleteTextures(1, &g_gfx.fin_color);
    g_gfx.fbo = g_gfx.fbo_color = g_gfx.fbo_depth = g_gfx.fin_fbo = g_gfx.fin_color = 0;
}

// Draw target with colour and depth/stencil renderbuffers (samples 0: not
// multisampled). Returns false when the framebuffer is incomplete.
static bool gfx_make_draw_fbo(int samples)
{
    // Takes its size from g_gfx.width and g_gfx.height, so these must hold the new size before the
    // call.
    gfx_gl_touch();
    int w = g_gfx.width, h = g_gfx.height;
    glGenFramebuffers(1, &g_gfx.fbo);
    glGenRenderbuffers(1, &g_gfx.fbo_color);
    glGenRenderbuffers(1, &g_gfx.fbo_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, g_gfx.fbo_color);
    // With samples 0 this is ordinary single-sample storage.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, g_gfx.fbo_depth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, g_gfx.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g_gfx.fbo_color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, g_gfx.fbo_depth);
    // On failure the ids go back to 0. That is what lets gfx_make_frame see `!g_gfx.fbo` and retry
    // without multisampling.
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!ok) {
        glDeleteFramebuffers(1, &g_gfx.fbo);
        glDeleteRenderbuffers(1, &g_gfx.fbo_color);
        glDeleteRenderbuffers(1, &g_gfx.fbo_depth);
        g_gfx.fbo = g_gfx.fbo_color = g_gfx.fbo_depth = 0;
    }
    return ok;
}

// Builds the finished-frame texture and its framebuffer, then the draw buffer, all at the window
// size. On false, InitWindow tears the layer down, while a resize only logs.
static bool gfx_make_frame(void)
{
    gfx_gl_touch();
    int w = g_gfx.width, h = g_gfx.height;
    glGenTextures(1, &g_gfx.fin_color);
    glBindTexture(GL_TEXTURE_2D, g_gfx.fin_color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Nearest filtering suits the 1:1 copies this texture takes part in.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &g_gfx.fin_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, g_gfx.fin_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_gfx.fin_color, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        TraceLog(LOG_ERROR, "gfx: the frame buffer cannot be created");
        return false;
    }
    // The finished frame starts black, so a present before any drawing shows black.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    // Reset first, so a rebuild without MSAA, or one whose MSAA attempt fails, reports 0 samples.
    g_gfx.samples = 0;
    if (g_config_flags & FLAG_MSAA_4X_HINT) {
        if (gfx_make_draw_fbo(4)) g_gfx.samples = 4;
        else TraceLog(LOG_WARNING, "gfx: 4x multisampling not available, drawing without it");
    }
    // fbo is still 0 when MSAA was not asked for or could not be made, so the single-sample buffer
    // is the fallback.
    if (!g_gfx.fbo && !gfx_make_draw_fbo(0)) {
        TraceLog(LOG_ERROR, "gfx: the draw buffer cannot be created");
        return false;
    }
    // Leaves the draw buffer bound and cleared, with depth at the far plane and stencil at 0,
    // ready for the first frame.
    glBindFramebuffer(GL_FRAMEBUFFER, g_gfx.fbo);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

// The order is: the 2D program, the vertex layout matching GfxVertex, the white texture, then the
// frame. A false return makes InitWindow free everything and give up.
static bool gfx_gl_init(void)
{
    gfx_gl_touch();
    GLuint vs = gfx_compile(GL_VERTEX_SHADER, VS_2D);
    GLuint fs = gfx_compile(GL_FRAGMENT_SHADER, FS_2D);
    // The failing stage has already logged its compiler message.
    if (!vs || !fs) return false;
    g_gfx.prog = glCreateProgram();
    glAttachShader(g_gfx.prog, vs);
    glAttachShader(g_gfx.prog, fs);
    glLinkProgram(g_gfx.prog);
    // The linked program keeps the stages, so the shader objects can go at once.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(g_gfx.prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        TraceLog(LOG_ERROR, "gfx: 2D shader does not link");
        return false;
    }
    g_gfx.loc_proj = glGetUniformLocation(g_gfx.prog, "uProj");
    g_gfx.loc_tex = glGetUniformLocation(g_gfx.prog, "uTex");

    glGenVertexArrays(1, &g_gfx.vao);
    glGenBuffers(1, &g_gfx.vbo);
    glBindVertexArray(g_gfx.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g_gfx.vbo);
    // Allocates the full batch size once. gfx_flush re-specifies the same size each time to orphan
    // the old storage.
    glBufferData(GL_ARRAY_BUFFER, sizeof g_verts, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GfxVertex), (void *)offsetof(GfxVertex, x));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(GfxVertex), (void *)offsetof(GfxVertex, u));
    glEnableVertexAttribArray(2);
    // Colour as four normalised unsigned bytes, matching the r, g, b, a fields.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GfxVertex), (void *)offsetof(GfxVertex, r));
    glBindVertexArray(0);

    // A single white texel lets untextured shapes use the textured shader, because 1.0 times the
    // vertex colour leaves the colour as it is.
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &g_gfx.white);
    glBindTexture(GL_TEXTURE_2D, g_gfx.white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return gfx_make_frame();
}

// Each object is deleted only when non-zero, and then zeroed, so this also cleans up after an init
// that stopped partway.
static void gfx_gl_free(void)
{
    gfx_gl_touch();
    gfx_delete_frame();
    if (g_gfx.prog) glDeleteProgram(g_gfx.prog);
    if (g_gfx.vao) glDeleteVertexArrays(1, &g_gfx.vao);
    if (g_gfx.vbo) glDeleteBuffers(1, &g_gfx.vbo);
    if (g_gfx.white) glDeleteTextures(1, &g_gfx.white);
    g_gfx.prog = g_gfx.vao = g_gfx.vbo = g_gfx.white = 0;
}

// ---------------------------------------------------------------- window

void SetConfigFlags(unsigned int flags) { g_config_flags = flags; }

// The GL driver stays loaded for the rest of the process once a context has
// been made. Closing the window would otherwise unload it while blocks it
// never frees still point into its code, so they could no longer be told
// apart from the program's own leaks, and a window opened again would pay
// for loading and compiling the driver afresh.
enum { GFX_PIN_MAX = 8, GFX_PIN_NAME = 512 };
// Names of up to 8 driver libraries, each shorter than 512 bytes, gathered during dl_iterate_phdr.
struct GfxPinList {
    char names[GFX_PIN_MAX][GFX_PIN_NAME];
    int count;
};

// Always returns 0 so the iteration visits every object. It skips the main program (empty name),
// anything once the list is full, names that do not match, and names too long to store.
static int gfx_pin_collect(struct dl_phdr_info *info, size_t, void *data)
{
    GfxPinList *list = (GfxPinList *)data;
    const char *n = info->dlpi_name;
    if (!n || !n[0] || list->count >= GFX_PIN_MAX) return 0;
    // Keeps only Mesa's DRI drivers and its EGL and GLX vendor libraries.
    if (!strstr(n, "_dri.so") && !strstr(n, "libEGL_mesa") && !strstr(n, "libGLX_mesa")) return 0;
    size_t len = strlen(n);
    if (len >= GFX_PIN_NAME) return 0;
    memcpy(list->names[list->count++], n, len + 1);
    return 0;
}

static void gfx_pin_driver(void)
{
    // Static, to keep 4 KB of names off the stack.
    static GfxPinList list;
    list.count = 0;
    dl_iterate_phdr(gfx_pin_collect, &list);
    // Outside the iteration: dlopen takes the loader's lock itself. The
    // handle is kept on purpose.
    for (int i = 0; i < list.count; i++) dlopen(list.names[i], RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Each failing step undoes the steps before it and returns with `ready` still false, so the later
// calls stay no-ops.
void InitWindow(int width, int height, const char *title)
{
    // The epoch is bumped even on the early returns.
    gfx_gl_touch();
    if (g_gfx.ready) {
        TraceLog(LOG_WARNING, "gfx: the window is already open");
        return;
    }
    if (width <= 0 || height <= 0) {
        TraceLog(LOG_ERROR, "gfx: window size %dx%d is not valid", width, height);
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        TraceLog(LOG_ERROR, "gfx: SDL video cannot start: %s", SDL_GetError());
        return;
    }
    // A 3.3 core context, matching the `#version 330 core` shaders of the layer.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window only receives finished frames by blit: no depth needed.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 wf = SDL_WINDOW_OPENGL;
    if (g_config_flags & FLAG_WINDOW_HIDDEN) wf |= SDL_WINDOW_HIDDEN;
    if (g_config_flags & FLAG_WINDOW_RESIZABLE) wf |= SDL_WINDOW_RESIZABLE;
    if (g_config_flags & FLAG_WINDOW_UNDECORATED) wf |= SDL_WINDOW_BORDERLESS;
    if (g_config_flags & FLAG_FULLSCREEN_MODE) wf |= SDL_WINDOW_FULLSCREEN;
    g_gfx.win = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 width, height, wf);
    if (!g_gfx.win) {
        TraceLog(LOG_ERROR, "gfx: the window cannot be created: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return;
    }
    // Fails where no 3.3 core context is available.
    g_gfx.ctx = SDL_GL_CreateContext(g_gfx.win);
    if (!g_gfx.ctx) {
        TraceLog(LOG_ERROR, "gfx: no OpenGL 3.3 core context: %s", SDL_GetError());
        SDL_DestroyWindow(g_gfx.win);
        g_gfx.win = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return;
    }
    SDL_GL_MakeCurrent(g_gfx.win, g_gfx.ctx);
    // Done once the context is current, when the driver libraries are loaded and can be found.
    gfx_pin_driver();
    // A failure here is only logged, because the frame cap in EndDrawing still paces the loop.
    if (SDL_GL_SetSwapInterval((g_config_flags & FLAG_VSYNC_HINT) ? 1 : 0) != 0)
        TraceLog(LOG_INFO, "gfx: swap interval not settable: %s", SDL_GetError());

    // The window may come out at another size than asked (full screen, for instance), so the frame
    // buffers use the real size.
    SDL_GetWindowSize(g_gfx.win, &g_gfx.width, &g_gfx.height);
    if (!gfx_gl_init()) {
        gfx_gl_free();
        SDL_GL_DeleteContext(g_gfx.ctx);
        SDL_DestroyWindow(g_gfx.win);
        g_gfx.ctx = nullptr;
        g_gfx.win = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return;
    }
    g_gfx.ready = true;
    g_gfx.should_close = false;
    g_gfx.exit_key = KEY_ESCAPE;
    g_gfx.target_fbo = 0;
    g_gfx.nverts = 0;
    g_gfx.tex = 0;
    g_gfx.scissor = false;
    g_gfx.clip = false;
    g_gfx.in_frame = false;
    // The value from the last SetTargetFPS, 60 if it was never called.
    g_gfx.target_fps = g_fps_target_set;
    // With vsync asked for, a display faster than 60 Hz sets the pace: the
    // cap only matters where the swap does not wait (virtual screens).
    if (!g_fps_target_explicit && (g_config_flags & FLAG_VSYNC_HINT)) {
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(g_gfx.win);
        // For example, on a 144 Hz display the cap becomes 144, where the default 60 would hold
        // the display to 60 frames.
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 60)
            g_gfx.target_fps = mode.refresh_rate;
    }
    // Restarts the clock, so GetTime counts from this window and the first frame_time leaves out
    // the setup.
    g_gfx.freq = 0;
    gfx_clock_init();
    g_gfx.frame_time = 0;
    gfx_input_reset();
    SDL_StartTextInput();
    TraceLog(LOG_INFO, "gfx: window %dx%d, %s on %s", g_gfx.width, g_gfx.height,
             (const char *)glGetString(GL_VERSION), (const char *)glGetString(GL_RENDERER));
}

// 3D state is forgotten and the GL objects freed while the context still exists. Only then do the
// context, window and SDL subsystems go. URL children that have already finished are reaped last.
void CloseWindow(void)
{
    if (!g_gfx.ready) return;
    SDL_StopTextInput();
    gfx3d_forget();
    gfx_gl_free();
    SDL_GL_DeleteContext(g_gfx.ctx);
    SDL_DestroyWindow(g_gfx.win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    g_gfx.ctx = nullptr;
    g_gfx.win = nullptr;
    g_gfx.ready = false;
    gfx_url_reap();
}

bool IsWindowReady(void) { return g_gfx.ready; }

// True without a window, so a loop on `!WindowShouldClose()` ends at once when headless.
bool WindowShouldClose(void) { return !g_gfx.ready || g_gfx.should_close; }

void SetExitKey(int key) { g_gfx.exit_key = key; }

void SetWindowTitle(const char *title)
{
    if (g_gfx.win) SDL_SetWindowTitle(g_gfx.win, title ? title : "");
}

int GetScreenWidth(void) { return g_gfx.width; }

void SetWindowFullscreen(bool on)
{
    if (!g_gfx.win) return;
    // Uses desktop full screen, which keeps the display mode. Passing 0 returns to a window.
    if (SDL_SetWindowFullscreen(g_gfx.win, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        TraceLog(LOG_WARNING, "gfx: full screen not switched: %s", SDL_GetError());
}

bool IsWindowFullscreen(void)
{
    // SDL sets the SDL_WINDOW_FULLSCREEN bit in both exclusive and desktop full screen, so both
    // count.
    return g_gfx.win && (SDL_GetWindowFlags(g_gfx.win) & SDL_WINDOW_FULLSCREEN) != 0;
}
int GetScreenHeight(void) { return g_gfx.height; }

static void gfx_x11_icons(Image *images, int count);

// The icon: SDL takes one picture, so of several the one nearest 64 px
// wide (what window lists and task bars show best), the larger on a tie.
void SetWindowIcons(Image *images, int count)
{
    // With count 0 or below, no image qualifies and the warning below is logged.
    if (!g_gfx.win || !images) return;
    int best = -1, best_d = 0;
    for (int i = 0; i < count; i++) {
        const Image *im = &images[i];
        if (!im->data || im->width <= 0 || im->height <= 0 ||
            im->format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8)
            continue;
        // Distance from 64 px. For widths 48, 80 and 128 the distances are 16, 16 and 64; 48 and
        // 80 tie, and the larger, 80, wins.
        int d = im->width > 64 ? im->width - 64 : 64 - im->width;
        if (best < 0 || d < best_d || (d == best_d && im->width > images[best].width)) {
            best = i;
            best_d = d;
        }
    }
    if (best < 0) {
        TraceLog(LOG_WARNING, "gfx: no usable window icon among %d images", count);
        return;
    }
    Image *im = &images[best];
    // The surface uses im->data in place. The pitch of width * 4 means rows must be tightly packed
    // RGBA.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(im->data, im->width, im->height, 32,
                                                        im->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        TraceLog(LOG_WARNING, "gfx: window icon not set: %s", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(g_gfx.win, s);
    SDL_FreeSurface(s);
    // After SDL's single icon, every square image is also handed to the X11 icon property.
    gfx_x11_icons(images, count);
}

void SetWindowIcon(Image image) { SetWindowIcons(&image, 1); }

// The icon property of X11 takes every square R8G8B8A8 image.
static void gfx_x11_icons(Image *images, int count)
{
    // At most 16 images are passed on; any more are ignored.
    enum { MAX_ICONS = 16 };
    const unsigned char *pixels[MAX_ICONS];
    int sizes[MAX_ICONS], n = 0;
    for (int i = 0; i < count && n < MAX_ICONS; i++) {
        const Image *im = &images[i];
        // Only square R8G8B8A8 images with pixel data qualify.
        if (!im->data || im->width <= 0 || im->width != im->height || im->format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8)
            continue;
        pixels[n] = (const unsigned char *)im->data;
        sizes[n++] = im->width;
    }
    if (n) gfx_x11_set_icons(g_gfx.win, pixels, sizes, n);
}

// -1 when no window is open; otherwise whatever gfx_x11_icon_sizes reports.
int gfx_window_icon_sizes(int *widths, int cap) { return g_gfx.win ? gfx_x11_icon_sizes(g_gfx.win, widths, cap) : -1; }

// Recreates the frame buffers after the window changed size.
void gfx_window_resized(int w, int h)
{
    // Ignored without a window, for non-positive sizes, or when the size did not change, so no
    // needless rebuild happens. Queued vertices, laid out for the old size, are drawn before the
    // old buffers are deleted.
    if (!g_gfx.ready || w <= 0 || h <= 0 || (w == g_gfx.width && h == g_gfx.height)) return;
    gfx_flush();
    gfx_delete_frame();
    g_gfx.width = w;
    g_gfx.height = h;
    if (!gfx_make_frame()) TraceLog(LOG_ERROR, "gfx: frame lost after resize to %dx%d", w, h);
}

void gfx_request_close(void) { g_gfx.should_close = true; }
int gfx_exit_key(void) { return g_gfx.exit_key; }

// ---------------------------------------------------------------- batch

bool gfx_gl_ready(void) { return g_gfx.ready; }
// The draw buffer, which may be multisampled, not the finished frame.
unsigned int gfx_frame_fbo(void) { return g_gfx.fbo; }
int gfx_frame_width(void) { return g_gfx.width; }
int gfx_frame_height(void) { return g_gfx.height; }
// The current target: the render texture while one is set, otherwise the frame's draw buffer.
// Width and height follow the same choice.
unsigned int gfx_target_fbo(void) { return g_gfx.target_fbo ? g_gfx.target_fbo : g_gfx.fbo; }
int gfx_target_width(void) { return g_gfx.target_fbo ? g_gfx.target_w : g_gfx.width; }
int gfx_target_height(void) { return g_gfx.target_fbo ? g_gfx.target_h : g_gfx.height; }
unsigned int gfx_white_texture(void) { return g_gfx.white; }

// Bumped by every call of this layer (and the mesh code) that changes GL
// state, so the 3D layer knows its remembered state no longer holds.
static unsigned int g_gl_epoch = 1;
// Every GL state change in the layer calls this, even calls that end up doing nothing; the 3D
// layer compares the value to decide whether its remembered state still holds.
void gfx_gl_touch(void) { g_gl_epoch++; }
unsigned int gfx_gl_epoch(void) { return g_gl_epoch; }

// Flushes first so queued shapes land in the target they were drawn for.
void gfx_set_target(unsigned int fbo, int width, int height)
{
    gfx_flush();
    g_gfx.target_fbo = fbo;
    g_gfx.target_w = width;
    g_gfx.target_h = height;
}

// Sets GL's scissor test for 2D drawing into a target h pixels high: the
// scissor rectangle, cut to the frame's clip when drawing into the frame.
static void gfx_apply_scissor(int h)
{
    gfx_gl_touch();
    bool on = g_gfx.scissor;
    int x0 = g_gfx.sx, y0 = g_gfx.sy, x1 = g_gfx.sx + g_gfx.sw, y1 = g_gfx.sy + g_gfx.sh;
    // The frame clip cuts the scissor only when drawing into the frame, never into a render
    // texture.
    if (g_gfx.clip && !g_gfx.target_fbo) {
        if (!on) {
            // Without a scissor box, a huge box stands in for it, so the clip alone sets the
            // bounds.
            x0 = y0 = -(1 << 30);
            x1 = y1 = 1 << 30;
        }
        on = true;
        if (x0 < g_gfx.cx) x0 = g_gfx.cx;
        if (y0 < g_gfx.cy) y0 = g_gfx.cy;
        if (x1 > g_gfx.cx + g_gfx.cw) x1 = g_gfx.cx + g_gfx.cw;
        if (y1 > g_gfx.cy + g_gfx.ch) y1 = g_gfx.cy + g_gfx.ch;
        // An empty intersection gives a zero-sized box, so nothing is drawn.
        if (x1 < x0) x1 = x0;
        if (y1 < y0) y1 = y0;
    }
    if (on) {
        glEnable(GL_SCISSOR_TEST);
        // GL counts y from the bottom. With h 600, sy 100 and sh 50, y1 is 150 and the box starts
        // at GL y 450, 50 high.
        glScissor(x0, h - y1, x1 - x0, y1 - y0);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

void gfx_flush(void)
{
    // Nothing queued means no GL calls at all, so the epoch is not bumped either.
    if (!g_gfx.ready || g_gfx.nverts == 0) return;
    gfx_gl_touch();
    int w = gfx_target_width(), h = gfx_target_height();
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
    glViewport(0, 0, w, h);
    // 2D shapes are drawn without depth or culling. Colour blends by source alpha, and alpha uses
    // ONE, ONE_MINUS_SRC_ALPHA, so the target's alpha builds up coverage instead of being scaled
    // down.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gfx_apply_scissor(h);
    // Pixel projection: (0, 0) top left, (w, h) bottom right.
    const float proj[16] = {2.0f / (float)w, 0, 0, 0, 0, -2.0f / (float)h, 0, 0,
                            0, 0, -1, 0, -1, 1, 0, 1};
    glUseProgram(g_gfx.prog);
    glUniformMatrix4fv(g_gfx.loc_proj, 1, GL_FALSE, proj);
    // The sampler reads unit 0, where the batch texture is bound below.
    glUniform1i(g_gfx.loc_tex, 0);
    glActiveTexture(GL_TEXTURE0);
    // tex 0 means the white texture.
    glBindTexture(GL_TEXTURE_2D, g_gfx.tex ? g_gfx.tex : g_gfx.white);
    glBindVertexArray(g_gfx.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g_gfx.vbo);
    // Orphan the old storage so the driver need not wait for the last draw.
    glBufferData(GL_ARRAY_BUFFER, sizeof g_verts, nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(g_gfx.nverts * sizeof(GfxVertex)), g_verts);
    glDrawArrays(GL_TRIANGLES, 0, g_gfx.nverts);
    glBindVertexArray(0);
    g_gfx.nverts = 0;
}

// Returns false without a window or when more vertices are asked for than the whole batch holds;
// the caller must then add none. After true, the caller adds exactly `vertices` vertices with
// gfx_batch_vertex.
bool gfx_batch_begin(unsigned int tex, int vertices)
{
    if (!g_gfx.ready || vertices > GFX_BATCH_VERTS) return false;
    // Mapping white to 0 lets white-textured and untextured shapes share one batch.
    if (tex == g_gfx.white) tex = 0;
    if (tex != g_gfx.tex) {
        gfx_flush();
        g_gfx.tex = tex;
    }
    // For example, 49000 queued plus 600 more exceeds 49152, so the queue is drawn first.
    if (g_gfx.nverts + vertices > GFX_BATCH_VERTS) gfx_flush();
    return true;
}

void gfx_batch_vertex(float x, float y, float u, float v, Color c)
{
    // Does no bounds check: it relies on gfx_batch_begin having made room for this vertex.
    GfxVertex *p = &g_verts[g_gfx.nverts++];
    p->x = x;
    p->y = y;
    p->u = u;
    p->v = v;
    p->r = c.r;
    p->g = c.g;
    p->b = c.b;
    p->a = c.a;
}

// ---------------------------------------------------------------- frame

void BeginDrawing(void)
{
    gfx_gl_touch();
    if (!g_gfx.ready) return;
    g_gfx.in_frame = true;
    // Binds the current target. 2D shapes only queue until a flush, while 3D draws go to this
    // binding directly.
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
}

void ClearBackground(Color c)
{
    gfx_gl_touch();
    if (!g_gfx.ready) return;
    // Queued shapes are drawn before the clear; otherwise they would land on top of it later.
    gfx_flush();
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
    // A clear obeys the scissor box like drawing does.
    gfx_apply_scissor(gfx_target_height());
    // glClear obeys the colour and depth write masks, and 3D drawing may have turned depth writes
    // off, so both are forced on.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Negative sizes become 0, which clips everything away. Queued shapes are flushed first so the new
// box does not apply to them.
void BeginScissorMode(int x, int y, int width, int height)
{
    gfx_flush();
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    g_gfx.scissor = true;
    g_gfx.sx = x;
    g_gfx.sy = y;
    g_gfx.sw = width;
    g_gfx.sh = height;
}

void EndScissorMode(void)
{
    gfx_flush();
    g_gfx.scissor = false;
}

// Clamped to the frame. With x -10 and width 50 on an 800-wide frame, x1 is 40, x becomes 0 and cw
// is 40.
void gfx_frame_clip(int x, int y, int width, int height)
{
    if (!g_gfx.ready) return;
    gfx_flush();
    int x1 = x + (width > 0 ? width : 0), y1 = y + (height > 0 ? height : 0);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x1 > g_gfx.width) x1 = g_gfx.width;
    if (y1 > g_gfx.height) y1 = g_gfx.height;
    g_gfx.clip = true;
    g_gfx.cx = x;
    g_gfx.cy = y;
    g_gfx.cw = x1 > x ? x1 - x : 0;
    g_gfx.ch = y1 > y ? y1 - y : 0;
}

// Order: flush, copy the draw buffer into the finished frame (the whole frame, or only the clip
// rectangle), scale the finished frame into the window, swap, bind the draw buffer again, cap the
// rate, measure the frame, then poll input and reap URL children.
void EndDrawing(void)
{
    gfx_gl_touch();
    if (!g_gfx.ready) return;
    gfx_flush();
    g_gfx.in_frame = false;
    int w = g_gfx.width, h = g_gfx.height;
    // Blits obey the scissor test: turn it off.
    glDisable(GL_SCISSOR_TEST);
    // Reading from a multisampled draw buffer resolves its samples during the copy.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gfx.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gfx.fin_fbo);
    if (g_gfx.clip) {
        // Only the clip changed: the rest of the finished frame stands.
        int y0 = h - (g_gfx.cy + g_gfx.ch), x1 = g_gfx.cx + g_gfx.cw;
        if (g_gfx.cw > 0 && g_gfx.ch > 0)
            glBlitFramebuffer(g_gfx.cx, y0, x1, y0 + g_gfx.ch, g_gfx.cx, y0, x1, y0 + g_gfx.ch, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
        g_gfx.clip = false;
    } else {
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    int dw = w, dh = h;
    // The window's drawable can differ from the frame (HiDPI, or a resize not yet handled), in
    // which case the copy scales with linear filtering.
    SDL_GL_GetDrawableSize(g_gfx.win, &dw, &dh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gfx.fin_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT,
                      (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(g_gfx.win);
    // The frame's draw buffer is bound again, not any render texture.
    glBindFramebuffer(GL_FRAMEBUFFER, g_gfx.fbo);

    // Frame cap: when the swap did not wait for the display (no vsync,
    // hidden or virtual screens) sleep out the rest of the frame.
    Uint64 now = SDL_GetPerformanceCounter();
    // Time since the previous frame ended, so all of this frame's work counts.
    double spent = (double)(now - g_gfx.last_end) / (double)g_gfx.freq;
    if (g_gfx.target_fps > 0) {
        // For example, at 60 fps the frame should take 0.01667 s. If 0.010 s was spent, the code
        // sleeps for 0.00667 s.
        double want = 1.0 / g_gfx.target_fps;
        if (spent < want) {
            gfx_sleep(want - spent);
            now = SDL_GetPerformanceCounter();
        }
    }
    // Measured after the sleep, so frame_time includes it.
    g_gfx.frame_time = (double)(now - g_gfx.last_end) / (double)g_gfx.freq;
    g_gfx.last_end = now;

    gfx_input_poll();
    gfx_url_reap();
}

// Reads the finished frame, meaning the last EndDrawing, not the drawing in progress. Returns an
// image with null data when no window is open or memory runs out; otherwise the caller owns the
// malloc'd pixels.
Image LoadImageFromScreen(void)
{
    gfx_gl_touch();
    Image im = {};
    if (!g_gfx.ready) return im;
    int w = g_gfx.width, h = g_gfx.height;
    unsigned char *px = (unsigned char *)malloc((size_t)w * h * 4);
    unsigned char *row = (unsigned char *)malloc((size_t)w * 4);
    if (!px || !row) {
        free(px);
        free(row);
        TraceLog(LOG_ERROR, "gfx: no memory for a %dx%d screen image", w, h);
        return im;
    }
    // Flushing sends queued shapes to the draw buffer, which does not change what is read here.
    gfx_flush();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gfx.fin_fbo);
    // Byte alignment keeps rows exactly w * 4 bytes apart, the stride that the flip below uses.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // The current target is bound again for the drawing that follows.
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
    // GL rows run bottom-up; images run top-down.
    size_t stride = (size_t)w * 4;
    // Swaps row y with row h-1-y. With an odd height, the middle row stays in place.
    for (int y = 0; y < h / 2; y++) {
        unsigned char *a = px + (size_t)y * stride, *b = px + (size_t)(h - 1 - y) * stride;
        memcpy(row, a, stride);
        memcpy(a, b, stride);
        memcpy(b, row, stride);
    }
    free(row);
    // The window shows every pixel opaque; so does the picture of it.
    for (size_t i = 3; i < (size_t)w * h * 4; i += 4) px[i] = 255;
    im.data = px;
    im.width = w;
    im.height = h;
    im.mipmaps = 1;
    im.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return im;
}

// Copies the draw buffer as it stands now, this frame's queued shapes included, into a new texture
// with rows top-down. The caller owns the texture; id 0 means failure.
Texture2D gfx_frame_to_texture(void)
{
    gfx_gl_touch();
    Texture2D t = {};
    if (!g_gfx.ready || !g_gfx.fbo) return t;
    gfx_flush();
    int w = g_gfx.width, h = g_gfx.height;
    GLuint tex = 0, fbo = 0, rb = 0, tmp = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    // A multisampled frame resolves only into a rectangle of the same
    // place, and GL rows run bottom-up: resolve into a plain buffer first,
    // then copy that upside down into the texture.
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glGenFramebuffers(1, &tmp);
    glBindFramebuffer(GL_FRAMEBUFFER, tmp);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        glDisable(GL_SCISSOR_TEST);  // blits obey it
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gfx.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tmp);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, tmp);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // The destination runs from y h down to 0, which turns the rows upside down.
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // The temporary objects go, but the current target is bound again first.
    glBindFramebuffer(GL_FRAMEBUFFER, gfx_target_fbo());
    glDeleteFramebuffers(1, &tmp);
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fbo);
    if (!ok) {
        glDeleteTextures(1, &tex);
        TraceLog(LOG_WARNING, "gfx: the frame cannot be copied into a texture");
        return t;
    }
    t.id = tex;
    t.width = w;
    t.height = h;
    t.mipmaps = 1;
    t.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return t;
}

const char *gfx_video_driver(void)
{
    const char *d = g_gfx.ready ? SDL_GetCurrentVideoDriver() : nullptr;
    return d ? d : "";
}

// ---------------------------------------------------------------- URLs

static const char *g_url_opener = "xdg-open";

// Null restores xdg-open. Only the pointer is kept, so the caller's string must stay valid for as
// long as it may be used.
void gfx_set_url_opener(const char *program) { g_url_opener = program ? program : "xdg-open"; }

// Children whose reaper thread could not start; reaped without waiting at
// every frame.
enum { GFX_URL_PENDING = 16 };
// A slot holding 0 is free.
static pid_t g_url_pending[GFX_URL_PENDING];
static pthread_mutex_t g_url_lock = PTHREAD_MUTEX_INITIALIZER;

// WNOHANG returns the pid once the child is reaped, or -1 on error; either clears the slot. 0
// means the child is still running, so it stays.
void gfx_url_reap(void)
{
    pthread_mutex_lock(&g_url_lock);
    for (int i = 0; i < GFX_URL_PENDING; i++) {
        if (g_url_pending[i] > 0 && waitpid(g_url_pending[i], nullptr, WNOHANG) != 0)
            g_url_pending[i] = 0;
    }
    pthread_mutex_unlock(&g_url_lock);
}

// Blocks until the child exits, retrying after signals, so the child leaves no zombie.
static void *gfx_url_wait(void *arg)
{
    pid_t pid = (pid_t)(intptr_t)arg;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

static bool gfx_url_ok(const char *url)
{
    if (!url) return false;
    size_t skip;
    if (strncasecmp(url, "http://", 7) == 0) skip = 7;
    else if (strncasecmp(url, "https://", 8) == 0) skip = 8;
    else return false;
    if (url[skip] == '\0') return false;  // a scheme alone names nothing
    for (const unsigned char *p = (const unsigned char *)url; *p; p++)
        if (*p <= 32 || *p == 127) return false;  // no spaces or control bytes
    return true;
}

bool gfx_open_url(const char *url)
{
    if (!gfx_url_ok(url)) {
        TraceLog(LOG_WARNING, "gfx: not opening \"%.200s\": only http:// and https:// addresses",
                 url ? url : "(null)");
        return false;
    }
    // The URL goes to the opener as a single argument with no shell involved, and posix_spawnp
    // looks the opener up along PATH.
    char *argv[3] = {(char *)g_url_opener, (char *)url, nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, g_url_opener, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        TraceLog(LOG_WARNING, "gfx: cannot start %s: %s", g_url_opener, strerror(rc));
        return false;
    }
    // A detached thread needs no join. Its blocking waitpid reaps the child.
    pthread_t t;
    pthread_attr_t attr;
    bool threaded = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        threaded = pthread_create(&t, &attr, gfx_url_wait, (void *)(intptr_t)pid) == 0;
        pthread_attr_destroy(&attr);
    }
    // Without a thread, the pid waits in a free slot for gfx_url_reap at the end of a later frame.
    if (!threaded) {
        pthread_mutex_lock(&g_url_lock);
        bool kept = false;
        for (int i = 0; i < GFX_URL_PENDING && !kept; i++) {
            if (g_url_pending[i] == 0) {
                g_url_pending[i] = pid;
                kept = true;
            }
        }
        pthread_mutex_unlock(&g_url_lock);
        // No room: wait for it here rather than leave a zombie behind.
        if (!kept) gfx_url_wait((void *)(intptr_t)pid);
    }
    return true;
}

void OpenURL(const char *url) { gfx_open_url(url); }

// ---------------------------------------------------------------- small helpers

bool CheckCollisionPointRec(Vector2 p, Rectangle r)
{
    // Half-open: the right and bottom edges are excluded, so x 10 with width 5 covers 10 up to,
    // but not including, 15.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

Color Fade(Color c, float alpha)
{
    // Any comparison with NaN is false, so NaN also becomes 0.
    if (!(alpha > 0.0f)) alpha = 0.0f;  // NaN too
    if (alpha > 1.0f) alpha = 1.0f;
    // Truncates instead of rounding, so 0.5 gives 127.
    c.a = (unsigned char)(255.0f * alpha);
    return c;
}

Color ColorAlpha(Color c, float alpha) { return Fade(c, alpha); }
