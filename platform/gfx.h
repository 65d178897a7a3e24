// Window, frame loop, input, 2D drawing, text and images over SDL2 and
// OpenGL 3.3 core. The one header the rest of the program includes for
// anything on screen.
//
// Frame model: BeginDrawing ... EndDrawing draws into an offscreen
// framebuffer; EndDrawing blits it to the window, presents, caps the loop at
// the target rate (60 by default) when vsync does not block, and then
// collects the input events for the next frame. "Pressed" therefore means
// "went down since the previous EndDrawing".
//
// Coordinates are pixels with (0, 0) at the top left of the window.
// All functions run on the thread that called InitWindow.
#pragma once
#include "platform/types.h"

#include <cstddef>

// ---------------------------------------------------------------- types

// Pixel formats an Image may carry. Drawing into images works on R8G8B8A8
// only; ImageFormat converts the others to it.
enum {
    PIXELFORMAT_UNCOMPRESSED_GRAYSCALE = 1,   // 1 byte: grey
    PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA = 2,  // 2 bytes: grey, alpha
    PIXELFORMAT_UNCOMPRESSED_R8G8B8 = 4,      // 3 bytes
    PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 = 7,    // 4 bytes, straight alpha
};

// Pixels in CPU memory, top row first. `data` comes from malloc and is
// released with UnloadImage.
struct Image {
    void *data;
    int width;
    int height;
    int mipmaps;
    int format;
};

// A GL texture. id 0 means "no texture".
struct Texture {
    unsigned int id;
    int width;
    int height;
    int mipmaps;
    int format;
};
typedef Texture Texture2D;

// One glyph of a loaded font, in pixels at the font's raster size.
// offsetX/offsetY place the glyph's box relative to the pen position at
// the top of the line; advanceX is whole pixels (truncated).
struct GlyphInfo {
    int value;      // Unicode code point
    int offsetX;
    int offsetY;
    int advanceX;
    Image image;    // unused: always empty (the glyphs live in the atlas)
};

// A font rasterised into one atlas texture at `baseSize` pixels.
// recs[i] is glyph i's box in the atlas.
struct Font {
    int baseSize;
    int glyphCount;
    int glyphPadding;
    Texture2D texture;
    Rectangle *recs;
    GlyphInfo *glyphs;
};

// ---------------------------------------------------------------- constants

// Window configuration flags for SetConfigFlags (before InitWindow).
enum {
    FLAG_VSYNC_HINT = 0x0001,
    FLAG_FULLSCREEN_MODE = 0x0002,
    FLAG_WINDOW_RESIZABLE = 0x0004,
    FLAG_WINDOW_UNDECORATED = 0x0008,
    FLAG_WINDOW_HIDDEN = 0x0010,
    FLAG_WINDOW_HIGHDPI = 0x0020,
    FLAG_MSAA_4X_HINT = 0x0040,
};

// Log levels: messages below the current level are dropped.
enum {
    LOG_ALL = 0,
    LOG_TRACE,
    LOG_DEBUG,
    LOG_INFO,
    LOG_WARNING,
    LOG_ERROR,
    LOG_FATAL,
    LOG_NONE,
};

enum {
    TEXTURE_FILTER_POINT = 0,
    TEXTURE_FILTER_BILINEAR = 1,
};

enum {
    MOUSE_BUTTON_LEFT = 0,
    MOUSE_BUTTON_RIGHT = 1,
    MOUSE_BUTTON_MIDDLE = 2,
    MOUSE_BUTTON_SIDE = 3,
    MOUSE_BUTTON_EXTRA = 4,
    MOUSE_BUTTON_COUNT = 5,
};

// Keys by position on a US layout. Printable keys use their ASCII code
// (letters upper case); the others count up from 256.
enum {
    KEY_NULL = 0,
    KEY_SPACE = 32,
    KEY_APOSTROPHE = 39,
    KEY_COMMA = 44,
    KEY_MINUS = 45,
    KEY_PERIOD = 46,
    KEY_SLASH = 47,
    KEY_ZERO = 48, KEY_ONE, KEY_TWO, KEY_THREE, KEY_FOUR,
    KEY_FIVE, KEY_SIX, KEY_SEVEN, KEY_EIGHT, KEY_NINE,
    KEY_SEMICOLON = 59,
    KEY_EQUAL = 61,
    KEY_A = 65, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
    KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S,
    KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    KEY_LEFT_BRACKET = 91,
    KEY_BACKSLASH = 92,
    KEY_RIGHT_BRACKET = 93,
    KEY_GRAVE = 96,
    KEY_ESCAPE = 256,
    KEY_ENTER, KEY_TAB, KEY_BACKSPACE, KEY_INSERT, KEY_DELETE,
    KEY_RIGHT, KEY_LEFT, KEY_DOWN, KEY_UP,
    KEY_PAGE_UP, KEY_PAGE_DOWN, KEY_HOME, KEY_END,
    KEY_CAPS_LOCK, KEY_SCROLL_LOCK, KEY_NUM_LOCK, KEY_PRINT_SCREEN, KEY_PAUSE,
    KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6,
    KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
    KEY_LEFT_SHIFT, KEY_LEFT_CONTROL, KEY_LEFT_ALT, KEY_LEFT_SUPER,
    KEY_RIGHT_SHIFT, KEY_RIGHT_CONTROL, KEY_RIGHT_ALT, KEY_RIGHT_SUPER,
    KEY_KP_0, KEY_KP_1, KEY_KP_2, KEY_KP_3, KEY_KP_4,
    KEY_KP_5, KEY_KP_6, KEY_KP_7, KEY_KP_8, KEY_KP_9,
    KEY_KP_DECIMAL, KEY_KP_DIVIDE, KEY_KP_MULTIPLY, KEY_KP_SUBTRACT,
    KEY_KP_ADD, KEY_KP_ENTER,
    KEY_COUNT  // size of the key state tables
};

// ---------------------------------------------------------------- colours

#define LIGHTGRAY Color{200, 200, 200, 255}
#define GRAY Color{130, 130, 130, 255}
#define DARKGRAY Color{80, 80, 80, 255}
#define WHITE Color{255, 255, 255, 255}
#define BLACK Color{0, 0, 0, 255}
#define BLANK Color{0, 0, 0, 0}
#define RED Color{230, 41, 55, 255}
#define GREEN Color{0, 228, 48, 255}
#define BLUE Color{0, 121, 241, 255}
#define YELLOW Color{253, 249, 0, 255}
#define GOLD Color{255, 203, 0, 255}
#define MAGENTA Color{255, 0, 255, 255}
#define RAYWHITE Color{245, 245, 245, 255}

// ---------------------------------------------------------------- window

// Flags for the next InitWindow (FLAG_* or-ed together).
void SetConfigFlags(unsigned int flags);
// Opens the window with an OpenGL 3.3 core context and the offscreen frame.
// On failure logs an error; IsWindowReady() then returns false and the
// drawing functions do nothing.
void InitWindow(int width, int height, const char *title);
void CloseWindow(void);
bool IsWindowReady(void);
// True once the window was asked to close (close button, or the exit key
// pressed). The exit key is KEY_ESCAPE until SetExitKey changes it (0: none).
bool WindowShouldClose(void);
void SetExitKey(int key);
void SetWindowTitle(const char *title);
// Gives the window an icon. SDL takes one picture: of the R8G8B8A8 images
// given, the one whose width is nearest 64 px is used (the larger on a tie).
// On X11 the window then gets every square R8G8B8A8 image given, in their
// order, so that each use (title bar, task bar, switcher) picks its size.
void SetWindowIcons(Image *images, int count);
// Widths of the icons the window system holds for the window, in their
// order, at most cap of them: their number, or -1 where that cannot be read
// back (not X11).
int gfx_window_icon_sizes(int *widths, int cap);
void SetWindowIcon(Image image);
int GetScreenWidth(void);
int GetScreenHeight(void);
// Switches between the window and the whole display (desktop resolution);
// the screen size follows with the next frame's events.
void SetWindowFullscreen(bool on);
bool IsWindowFullscreen(void);

// Frame rate cap. The loop sleeps after presenting so that frames are at
// least 1/fps apart (0 or less: no cap). Unless set, the cap is 60, or the
// display's refresh rate when that is higher and the window was opened with
// FLAG_VSYNC_HINT. With a blocking vsync the sleep is zero.
void SetTargetFPS(int fps);
int GetFPS(void);
// Duration of the last full frame in seconds.
float GetFrameTime(void);
// Seconds since InitWindow.
double GetTime(void);
void WaitTime(double seconds);

// ---------------------------------------------------------------- logging

// Writes "LEVEL: message" lines to stderr for levels at or above the
// current one (LOG_INFO at start).
void SetTraceLogLevel(int level);
void TraceLog(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------- frame

void BeginDrawing(void);
void EndDrawing(void);
void ClearBackground(Color color);
// Clips drawing to the rectangle (pixels, top-left origin) until
// EndScissorMode. Not nested.
void BeginScissorMode(int x, int y, int width, int height);
void EndScissorMode(void);
// Limits the frame being drawn to a rectangle, for a frame that changes
// only there: until EndDrawing, 2D drawing outside it is dropped (scissor
// boxes are cut to it), and EndDrawing takes only that part of the window
// from this frame; the rest shows the last frame unchanged. Call after
// BeginDrawing.
void gfx_frame_clip(int x, int y, int width, int height);

// ---------------------------------------------------------------- shapes

void DrawPixel(int x, int y, Color color);
void DrawLine(int startX, int startY, int endX, int endY, Color color);
void DrawLineV(Vector2 start, Vector2 end, Color color);
// A line of the given thickness, centred on the segment.
void DrawLineEx(Vector2 start, Vector2 end, float thick, Color color);
void DrawRectangle(int x, int y, int width, int height, Color color);
void DrawRectangleV(Vector2 position, Vector2 size, Color color);
void DrawRectangleRec(Rectangle rec, Color color);
// Vertical gradient: `top` along the top edge, `bottom` along the bottom.
void DrawRectangleGradientV(int x, int y, int width, int height, Color top, Color bottom);
void DrawRectangleGradientH(int x, int y, int width, int height, Color left, Color right);
// Corner colours: top-left, bottom-left, bottom-right, top-right.
void DrawRectangleGradientEx(Rectangle rec, Color topLeft, Color bottomLeft,
                             Color bottomRight, Color topRight);
void DrawRectangleLines(int x, int y, int width, int height, Color color);
// Outline of thickness `lineThick` inside the rectangle.
void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color);
// Corner radius = clamp(roundness, 0, 1) * min(width, height) / 2, each
// corner arc made of `segments` pieces (less than 1: chosen from the radius).
void DrawRectangleRounded(Rectangle rec, float roundness, int segments, Color color);
// Outline of the same rounded rectangle, `lineThick` wide, lying entirely
// outside it (the rectangle itself stays uncovered).
void DrawRectangleRoundedLinesEx(Rectangle rec, float roundness, int segments,
                                 float lineThick, Color color);
// Filled triangle. Only triangles given counter-clockwise as seen on screen
// (with y growing downward: negative signed area) are drawn; clockwise and
// degenerate ones are skipped.
void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color);
void DrawCircle(int centerX, int centerY, float radius, Color color);
void DrawCircleV(Vector2 center, float radius, Color color);
// Disc fading from `inner` at the centre to `outer` at the rim.
void DrawCircleGradient(int centerX, int centerY, float radius, Color inner, Color outer);
void DrawCircleLines(int centerX, int centerY, float radius, Color color);

// ---------------------------------------------------------------- textures

// Uploads an image (any format ImageFormat accepts) as an RGBA texture.
// Returns a texture with id 0 on failure.
Texture2D LoadTextureFromImage(Image image);
void UnloadTexture(Texture2D texture);
// TEXTURE_FILTER_POINT or TEXTURE_FILTER_BILINEAR.
void SetTextureFilter(Texture2D texture, int filter);
void DrawTexture(Texture2D texture, int x, int y, Color tint);
void DrawTextureV(Texture2D texture, Vector2 position, Color tint);
// Scaled by `scale` and rotated by `rotation` degrees about `position`.
void DrawTextureEx(Texture2D texture, Vector2 position, float rotation, float scale, Color tint);
// Part `source` of the texture at `position`, unscaled. A negative source
// width or height mirrors the picture.
void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint);
// Part `source` into `dest`, rotated by `rotation` degrees about `origin`
// (relative to dest's top-left corner).
void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest,
                    Vector2 origin, float rotation, Color tint);
// What has been drawn into the current frame so far, multisampling
// resolved, as a new texture of the window's size (top row first, like a
// loaded image): a picture that is costly to paint is painted once and then
// drawn each frame as one quad. id 0 when there is no window or no frame.
Texture2D gfx_frame_to_texture(void);

// ---------------------------------------------------------------- text

// Rasterises a TrueType font (fileType ".ttf" or ".otf") at fontSize pixels
// into an atlas texture: the given code points (duplicates ignored), or
// ASCII 32..126 when `codepoints` is null. "?" is always included, as the
// stand-in for code points outside the set. The data is only read during
// the call. Without a window the glyph metrics still load (texture id 0):
// such a font measures but draws nothing. On failure returns an empty font
// (glyphCount 0), which draws nothing and measures as zero.
Font LoadFontFromMemory(const char *fileType, const unsigned char *fileData, int dataSize,
                        int fontSize, const int *codepoints, int codepointCount);
void UnloadFont(Font font);
bool IsFontValid(Font font);
// UTF-8 text scaled to `fontSize` (glyphs are scaled by fontSize/baseSize),
// `spacing` extra pixels between glyphs, '\n' starts a new line.
void DrawTextEx(Font font, const char *text, Vector2 position, float fontSize, float spacing,
                Color tint);
void DrawTextCodepoint(Font font, int codepoint, Vector2 position, float fontSize, Color tint);
// Size of the text as DrawTextEx draws it: width is the widest line, each
// line being sum(advance * fontSize/baseSize) + (glyphs - 1) * spacing;
// height is fontSize for one line and grows by fontSize + GFX_LINE_GAP per
// further line. Empty text measures (0, 0).
Vector2 MeasureTextEx(Font font, const char *text, float fontSize, float spacing);
enum { GFX_LINE_GAP = 2 };
// Index of the glyph for a code point; the "?" glyph when absent.
int GetGlyphIndex(Font font, int codepoint);
// Decodes one UTF-8 code point at `text`, storing its byte length in
// *codepointSize. Malformed or truncated sequences decode as '?' (0x3f)
// of length 1; the terminating NUL decodes as 0 of length 1 (loops stop on
// the 0 themselves).
int GetCodepointNext(const char *text, int *codepointSize);
int GetCodepoint(const char *text, int *codepointSize);
// Number of code points in a UTF-8 string.
int GetCodepointCount(const char *text);

// ---------------------------------------------------------------- images

// A width x height R8G8B8A8 image filled with `color`.
Image GenImageColor(int width, int height, Color color);
void UnloadImage(Image image);
// Converts the image in place to `newFormat`; only conversions to
// PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 are supported (others log a warning).
void ImageFormat(Image *image, int newFormat);
Color GetImageColor(Image image, int x, int y);
// Alpha-blended ("over") drawing into R8G8B8A8 images; pixels outside the
// image are skipped.
void ImageDrawPixel(Image *dst, int x, int y, Color color);
// Filled triangle, either winding. A pixel is covered when its centre lies
// inside (top-left fill rule on edges, so triangles sharing an edge do not
// blend twice).
void ImageDrawTriangle(Image *dst, Vector2 v1, Vector2 v2, Vector2 v3, Color color);
// Filled disc: the pixels (x, y) with (x-cx)^2 + (y-cy)^2 <= radius^2.
void ImageDrawCircle(Image *dst, int centerX, int centerY, int radius, Color color);
void ImageDrawRectangle(Image *dst, int posX, int posY, int width, int height, Color color);
// The last finished frame (what EndDrawing presented), R8G8B8A8 top row
// first, alpha forced to 255. An empty image (data null) when no window.
Image LoadImageFromScreen(void);
// Writes a PNG (the only type supported: the file name must end in ".png").
// Returns true when the whole file was written.
bool ExportImage(Image image, const char *fileName);

// ---------------------------------------------------------------- input

bool IsKeyPressed(int key);        // went down since the previous frame
bool IsKeyPressedRepeat(int key);  // auto-repeat of a held key this frame
bool IsKeyDown(int key);
bool IsKeyReleased(int key);       // went up since the previous frame
bool IsKeyUp(int key);
// Next key pressed this frame (queue), 0 when none left.
int GetKeyPressed(void);
// Next Unicode character typed this frame (queue of text input), 0 when
// none left.
int GetCharPressed(void);
bool IsMouseButtonPressed(int button);
bool IsMouseButtonDown(int button);
bool IsMouseButtonReleased(int button);
bool IsMouseButtonUp(int button);
Vector2 GetMousePosition(void);
int GetMouseX(void);
int GetMouseY(void);
Vector2 GetMouseDelta(void);
// Wheel movement this frame, positive for "up" (away from the user).
float GetMouseWheelMove(void);
// Relative pointer motion this frame: the sum of the motion events' steps.
// Unlike GetMouseDelta it keeps counting while the cursor is captured.
Vector2 GetMouseMotion(void);
// Captures the pointer (hidden, confined, relative motion only) or lets it
// go again.
void DisableCursor(void);
void EnableCursor(void);
bool IsCursorHidden(void);
// Number of events the last EndDrawing (or gfx_wait_events) collected: 0
// when nothing happened, so the next frame sees the same input as the last.
int gfx_input_events(void);
// Sleeps until an event arrives or `seconds` pass, without drawing (0 or
// less: only takes what has already arrived). Events that arrive are
// collected exactly as EndDrawing collects them, for the next frame.
// Returns at once when the last collection still holds events. True when
// events are waiting for the next frame.
bool gfx_wait_events(double seconds);

// Input test hook: each call queues a synthetic SDL event (SDL_PushEvent)
// that the next EndDrawing collects exactly like real input, so the frame
// after it sees the key pressed, the text typed, and so on.
void gfx_push_key(int key, bool down, bool repeat);
void gfx_push_text(const char *utf8);
void gfx_push_mouse_move(float x, float y);
void gfx_push_mouse_button(int button, bool down);
void gfx_push_wheel(float amount);
void gfx_push_quit(void);

// ---------------------------------------------------------------- misc

// Opens an http:// or https:// URL in the desktop's browser by starting
// `xdg-open` with the URL as its only argument (no shell). Anything else
// is refused and logged.
void OpenURL(const char *url);
// The same, returning true when the opener was started.
bool gfx_open_url(const char *url);
// Test hook: the program OpenURL starts (null: back to "xdg-open").
void gfx_set_url_opener(const char *program);
// Name of the video driver the window was opened with ("x11", "wayland",
// "offscreen", ...), "" without a window.
const char *gfx_video_driver(void);

bool CheckCollisionPointRec(Vector2 point, Rectangle rec);
// The colour with its alpha replaced by alpha (0..1, clamped) * 255.
Color Fade(Color color, float alpha);
Color ColorAlpha(Color color, float alpha);
