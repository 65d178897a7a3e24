// Keyboard, text and mouse input, collected once per frame from SDL's event
// queue, and the hook that feeds synthetic events into that same queue.
#include "platform/gfx.h"
#include "platform/gfx_private.h"

#include <SDL.h>

#include <cstring>

// Per-frame capacities; characters or key presses beyond these within one poll are dropped.
enum { GFX_CHAR_QUEUE = 64, GFX_KEY_QUEUE = 32 };

// Input state shared by the poll and all queries. down and mdown persist across polls, while the
// pressed, repeated and released flags, the queues, the wheel and the motion are rebuilt by each
// poll. Keys are indexed by key code and buttons by button number.
struct GfxInput {
    unsigned char down[KEY_COUNT];
    unsigned char pressed[KEY_COUNT];
    unsigned char repeated[KEY_COUNT];
    unsigned char released[KEY_COUNT];
    int chars[GFX_CHAR_QUEUE];
    // nchars counts the code points stored this frame; char_read is the read cursor that
    // GetCharPressed advances.
    int nchars, char_read;
    int keys[GFX_KEY_QUEUE];
    int nkeys, key_read;
    unsigned char mdown[MOUSE_BUTTON_COUNT];
    unsigned char mpressed[MOUSE_BUTTON_COUNT];
    unsigned char mreleased[MOUSE_BUTTON_COUNT];
    // mouse_prev is the position when the last poll started, so GetMouseDelta spans exactly one
    // poll.
    Vector2 mouse, mouse_prev;
    Vector2 motion;  // relative motion summed over the frame's events
    float wheel;
    int events;  // collected by the last poll
};

static GfxInput g_in = {};
// Where pushed button events happen: the last pushed move, else the
// pointer as last collected.
static Vector2 g_push_pos = {0, 0};

// Scancode <-> key tables, built on first use.
static short g_key_of_scan[SDL_NUM_SCANCODES];
// Reverse table: 0 means the key has no scancode, so gfx_push_key ignores it.
static short g_scan_of_key[KEY_COUNT];
static bool g_key_tables = false;

static int gfx_key_of_scancode(int sc)
{
    // These ranges rely on SDL numbering letters, digits 1 to 9, F1 to F12 and keypad 1 to 9
    // contiguously. SDL places 0 after 9, which is why the zeros are separate cases.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return KEY_A + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return KEY_ONE + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return KEY_F1 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return KEY_KP_1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_0: return KEY_ZERO;
    case SDL_SCANCODE_SPACE: return KEY_SPACE;
    case SDL_SCANCODE_APOSTROPHE: return KEY_APOSTROPHE;
    case SDL_SCANCODE_COMMA: return KEY_COMMA;
    case SDL_SCANCODE_MINUS: return KEY_MINUS;
    case SDL_SCANCODE_PERIOD: return KEY_PERIOD;
    case SDL_SCANCODE_SLASH: return KEY_SLASH;
    case SDL_SCANCODE_SEMICOLON: return KEY_SEMICOLON;
    case SDL_SCANCODE_EQUALS: return KEY_EQUAL;
    case SDL_SCANCODE_LEFTBRACKET: return KEY_LEFT_BRACKET;
    case SDL_SCANCODE_BACKSLASH: return KEY_BACKSLASH;
    case SDL_SCANCODE_RIGHTBRACKET: return KEY_RIGHT_BRACKET;
    case SDL_SCANCODE_GRAVE: return KEY_GRAVE;
    case SDL_SCANCODE_ESCAPE: return KEY_ESCAPE;
    case SDL_SCANCODE_RETURN: return KEY_ENTER;
    case SDL_SCANCODE_TAB: return KEY_TAB;
    case SDL_SCANCODE_BACKSPACE: return KEY_BACKSPACE;
    case SDL_SCANCODE_INSERT: return KEY_INSERT;
    case SDL_SCANCODE_DELETE: return KEY_DELETE;
    case SDL_SCANCODE_RIGHT: return KEY_RIGHT;
    case SDL_SCANCODE_LEFT: return KEY_LEFT;
    case SDL_SCANCODE_DOWN: return KEY_DOWN;
    case SDL_SCANCODE_UP: return KEY_UP;
    case SDL_SCANCODE_PAGEUP: return KEY_PAGE_UP;
    case SDL_SCANCODE_PAGEDOWN: return KEY_PAGE_DOWN;
    case SDL_SCANCODE_HOME: return KEY_HOME;
    case SDL_SCANCODE_END: return KEY_END;
    case SDL_SCANCODE_CAPSLOCK: return KEY_CAPS_LOCK;
    case SDL_SCANCODE_SCROLLLOCK: return KEY_SCROLL_LOCK;
    case SDL_SCANCODE_NUMLOCKCLEAR: return KEY_NUM_LOCK;
    case SDL_SCANCODE_PRINTSCREEN: return KEY_PRINT_SCREEN;
    case SDL_SCANCODE_PAUSE: return KEY_PAUSE;
    case SDL_SCANCODE_LSHIFT: return KEY_LEFT_SHIFT;
    case SDL_SCANCODE_LCTRL: return KEY_LEFT_CONTROL;
    case SDL_SCANCODE_LALT: return KEY_LEFT_ALT;
    case SDL_SCANCODE_LGUI: return KEY_LEFT_SUPER;
    case SDL_SCANCODE_RSHIFT: return KEY_RIGHT_SHIFT;
    case SDL_SCANCODE_RCTRL: return KEY_RIGHT_CONTROL;
    case SDL_SCANCODE_RALT: return KEY_RIGHT_ALT;
    case SDL_SCANCODE_RGUI: return KEY_RIGHT_SUPER;
    case SDL_SCANCODE_KP_0: return KEY_KP_0;
    case SDL_SCANCODE_KP_PERIOD: return KEY_KP_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return KEY_KP_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return KEY_KP_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return KEY_KP_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return KEY_KP_ADD;
    case SDL_SCANCODE_KP_ENTER: return KEY_KP_ENTER;
    // Every unlisted scancode maps to KEY_NULL, which key_ok rejects.
    default: return KEY_NULL;
    }
}

static void gfx_key_tables(void)
{
    // Built once and then reused; the poll and push paths call this themselves, so no setup order
    // is required.
    if (g_key_tables) return;
    memset(g_scan_of_key, 0, sizeof g_scan_of_key);
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        int k = gfx_key_of_scancode(sc);
        g_key_of_scan[sc] = (short)k;
        // The reverse table keeps the first scancode found for each key.
        if (k > 0 && k < KEY_COUNT && g_scan_of_key[k] == 0) g_scan_of_key[k] = (short)sc;
    }
    g_key_tables = true;
}

static bool key_ok(int key) { return key > 0 && key < KEY_COUNT; }
static bool button_ok(int b) { return b >= 0 && b < MOUSE_BUTTON_COUNT; }

static int gfx_button_of_sdl(int b)
{
    switch (b) {
    case SDL_BUTTON_LEFT: return MOUSE_BUTTON_LEFT;
    case SDL_BUTTON_RIGHT: return MOUSE_BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE: return MOUSE_BUTTON_MIDDLE;
    case SDL_BUTTON_X1: return MOUSE_BUTTON_SIDE;
    case SDL_BUTTON_X2: return MOUSE_BUTTON_EXTRA;
    // Other SDL buttons map to -1, which the poll ignores apart from updating the position.
    default: return -1;
    }
}

static int gfx_sdl_of_button(int b)
{
    static const int SDL_BUTTONS[MOUSE_BUTTON_COUNT] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                                        SDL_BUTTON_X1, SDL_BUTTON_X2};
    // The table is indexed without a bounds check, so the caller must pass a value that button_ok
    // accepts, as gfx_push_mouse_button does.
    return SDL_BUTTONS[b];
}

void gfx_input_reset(void)
{
    // Clears held keys, held buttons and the pointer, which otherwise carry over between polls.
    memset(&g_in, 0, sizeof g_in);
    g_push_pos = Vector2{0, 0};
    gfx_key_tables();
}

// Appends the code points of a UTF-8 text to this frame's character queue.
static void gfx_queue_text(const char *text)
{
    const char *p = text;
    while (*p) {
        int n = 1;
        // The walk advances by the byte count reported for each code point; once the queue is
        // full, the rest of the text is still walked but dropped.
        int cp = GetCodepointNext(p, &n);
        p += n;
        if (g_in.nchars < GFX_CHAR_QUEUE) g_in.chars[g_in.nchars++] = cp;
    }
}

// Expected once per frame before any query. It drains the whole SDL queue, including events pushed
// by the test hook below.
void gfx_input_poll(void)
{
    gfx_key_tables();
    // Per-frame edges and queues start empty; held state carries over.
    memset(g_in.pressed, 0, sizeof g_in.pressed);
    memset(g_in.repeated, 0, sizeof g_in.repeated);
    memset(g_in.released, 0, sizeof g_in.released);
    memset(g_in.mpressed, 0, sizeof g_in.mpressed);
    memset(g_in.mreleased, 0, sizeof g_in.mreleased);
    g_in.nchars = g_in.char_read = 0;
    g_in.nkeys = g_in.key_read = 0;
    g_in.wheel = 0;
    g_in.motion = Vector2{0, 0};
    // Saved before the events are applied, so GetMouseDelta measures the change in absolute
    // position over this poll.
    g_in.mouse_prev = g_in.mouse;

    g_in.events = 0;

    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        g_in.events++;
        switch (e.type) {
        case SDL_QUIT:
            gfx_request_close();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) gfx_request_close();
            else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                gfx_window_resized(e.window.data1, e.window.data2);
            break;
        case SDL_KEYDOWN: {
            int sc = e.key.keysym.scancode;
            // Scancodes outside the table, or without a mapping, give 0 and are skipped.
            int k = (sc >= 0 && sc < SDL_NUM_SCANCODES) ? g_key_of_scan[sc] : 0;
            if (!key_ok(k)) break;
            // A repeat sets only the repeated flag; it neither counts as a new press nor enters
            // the key queue, and it cannot trigger the exit key.
            if (e.key.repeat) {
                g_in.repeated[k] = 1;
            } else {
                g_in.pressed[k] = 1;
                if (g_in.nkeys < GFX_KEY_QUEUE) g_in.keys[g_in.nkeys++] = k;
                if (k == gfx_exit_key()) gfx_request_close();
            }
            g_in.down[k] = 1;
            break;
        }
        case SDL_KEYUP: {
            int sc = e.key.keysym.scancode;
            int k = (sc >= 0 && sc < SDL_NUM_SCANCODES) ? g_key_of_scan[sc] : 0;
            if (!key_ok(k)) break;
            g_in.down[k] = 0;
            g_in.released[k] = 1;
            break;
        }
        case SDL_TEXTINPUT:
            // Forcing a terminator keeps the UTF-8 walk inside the event's fixed buffer.
            e.text.text[sizeof e.text.text - 1] = '\0';
            gfx_queue_text(e.text.text);
            break;
        case SDL_MOUSEMOTION:
            g_in.mouse = Vector2{(float)e.motion.x, (float)e.motion.y};
            g_in.motion.x += (float)e.motion.xrel;
            g_in.motion.y += (float)e.motion.yrel;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int b = gfx_button_of_sdl(e.button.button);
            // The position is taken from the button event even for unmapped buttons.
            g_in.mouse = Vector2{(float)e.button.x, (float)e.button.y};
            if (b < 0) break;
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                g_in.mdown[b] = 1;
                g_in.mpressed[b] = 1;
            } else {
                g_in.mdown[b] = 0;
                g_in.mreleased[b] = 1;
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            // The fractional value is preferred when SDL supplies one. A flipped direction is
            // negated, so the sum always uses the normal scroll direction.
            float y = e.wheel.preciseY != 0.0f ? e.wheel.preciseY : (float)e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            g_in.wheel += y;
            break;
        }
        default:
            break;
        }
    }
    // Later pushed button events land where the pointer was last collected, until a pushed move
    // changes this.
    g_push_pos = g_in.mouse;
}

bool IsKeyPressed(int key) { return key_ok(key) && g_in.pressed[key]; }
bool IsKeyPressedRepeat(int key) { return key_ok(key) && g_in.repeated[key]; }
bool IsKeyDown(int key) { return key_ok(key) && g_in.down[key]; }
bool IsKeyReleased(int key) { return key_ok(key) && g_in.released[key]; }
bool IsKeyUp(int key) { return !IsKeyDown(key); }

// Each call returns the next key first pressed this poll, in arrival order, and 0 once all have
// been read; repeats are not included.
int GetKeyPressed(void) { return g_in.key_read < g_in.nkeys ? g_in.keys[g_in.key_read++] : 0; }
int GetCharPressed(void) { return g_in.char_read < g_in.nchars ? g_in.chars[g_in.char_read++] : 0; }

bool IsMouseButtonPressed(int b) { return button_ok(b) && g_in.mpressed[b]; }
bool IsMouseButtonDown(int b) { return button_ok(b) && g_in.mdown[b]; }
bool IsMouseButtonReleased(int b) { return button_ok(b) && g_in.mreleased[b]; }
bool IsMouseButtonUp(int b) { return !IsMouseButtonDown(b); }
Vector2 GetMousePosition(void) { return g_in.mouse; }
int GetMouseX(void) { return (int)g_in.mouse.x; }
int GetMouseY(void) { return (int)g_in.mouse.y; }
// Unlike GetMouseMotion, this is the difference of absolute positions, which stays at zero when
// relative mode pins the pointer but motion is still reported.
Vector2 GetMouseDelta(void)
{
    return Vector2{g_in.mouse.x - g_in.mouse_prev.x, g_in.mouse.y - g_in.mouse_prev.y};
}
float GetMouseWheelMove(void) { return g_in.wheel; }
Vector2 GetMouseMotion(void) { return g_in.motion; }

// SDL's relative mode hides the pointer and reports motion through xrel and yrel, which
// GetMouseMotion sums.
void DisableCursor(void) { SDL_SetRelativeMouseMode(SDL_TRUE); }
void EnableCursor(void) { SDL_SetRelativeMouseMode(SDL_FALSE); }
bool IsCursorHidden(void) { return SDL_GetRelativeMouseMode() == SDL_TRUE; }

int gfx_input_events(void) { return g_in.events; }

bool gfx_wait_events(double seconds)
{
    // Anything collected by the last poll counts as already arrived. Below this point the last
    // poll found nothing, so polling again discards no edges.
    if (g_in.events) return true;
    // Without SDL's event subsystem there is nothing to wait on, so the call just sleeps.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        WaitTime(seconds);
        return false;
    }
    // A zero or negative wait only checks the queue without blocking.
    if (seconds <= 0) {
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) gfx_input_poll();
        return g_in.events > 0;
    }
    // Whole milliseconds, rounded up so the wait never ends just short of
    // the moment asked for; at least one, as 0 would not wait at all.
    double ms = seconds * 1000.0;
    // Example: 0.0161 s gives 16.1 ms and rounds up to 17, 0.0005 s gives 1, and very long waits
    // are capped at 2e9 ms so the value fits in int.
    int timeout = ms >= 2.0e9 ? 2000000000 : (ms > 1.0 ? (int)(ms + 0.999) : 1);
    // A null event leaves what arrives in the queue for the poll.
    if (SDL_WaitEventTimeout(nullptr, timeout)) gfx_input_poll();
    return g_in.events > 0;
}

// ---------------------------------------------------------------- test hook

static Uint32 gfx_window_id(void)
{
    // Yields 0 when no GL window is current, so pushed events then name no window.
    SDL_Window *w = SDL_GL_GetCurrentWindow();
    return w ? SDL_GetWindowID(w) : 0;
}

void gfx_push_key(int key, bool down, bool repeat)
{
    gfx_key_tables();
    // Keys without a scancode in the reverse table cannot be expressed as an SDL event and are
    // ignored.
    if (!key_ok(key) || g_scan_of_key[key] == 0) return;
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    e.key.windowID = gfx_window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = (down && repeat) ? 1 : 0;
    e.key.keysym.scancode = (SDL_Scancode)g_scan_of_key[key];
    // The keycode is derived from the scancode under SDL's current layout; the poll itself reads
    // only the scancode.
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    SDL_PushEvent(&e);
}

void gfx_push_text(const char *utf8)
{
    if (!utf8) return;
    // SDL carries at most 31 bytes per event: split at code point starts.
    const char *p = utf8;
    while (*p) {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        e.text.timestamp = SDL_GetTicks();
        e.text.windowID = gfx_window_id();
        size_t n = 0;
        while (p[n]) {
            int len = 1;
            GetCodepointNext(p + n, &len);
            // Example: 40 ASCII bytes go out as one event of 31 bytes and one of 9. A multi-byte
            // code point that would cross the limit starts the next event. The memset above leaves
            // the terminator in place.
            if (n + (size_t)len > sizeof e.text.text - 1) break;
            n += (size_t)len;
        }
        memcpy(e.text.text, p, n);
        SDL_PushEvent(&e);
        p += n;
    }
}

void gfx_push_mouse_move(float x, float y)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.timestamp = SDL_GetTicks();
    e.motion.windowID = gfx_window_id();
    e.motion.x = (Sint32)x;
    e.motion.y = (Sint32)y;
    // Relative motion is measured from the last pushed or collected position, and that position is
    // then advanced, so consecutive pushes chain. Example: from (10, 10), pushing (15, 12) gives
    // xrel 5 and yrel 2. Coordinates are truncated to integers.
    e.motion.xrel = (Sint32)(x - g_push_pos.x);
    e.motion.yrel = (Sint32)(y - g_push_pos.y);
    g_push_pos = Vector2{x, y};
    SDL_PushEvent(&e);
}

void gfx_push_mouse_button(int button, bool down)
{
    if (!button_ok(button)) return;
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.timestamp = SDL_GetTicks();
    e.button.windowID = gfx_window_id();
    e.button.button = (Uint8)gfx_sdl_of_button(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    // The click lands at the last pushed move, or at the pointer as last collected if no move was
    // pushed since the poll.
    e.button.x = (Sint32)g_push_pos.x;
    e.button.y = (Sint32)g_push_pos.y;
    SDL_PushEvent(&e);
}

void gfx_push_wheel(float amount)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.timestamp = SDL_GetTicks();
    e.wheel.windowID = gfx_window_id();
    // The integer field is truncated, so 0.5 sends y = 0; the poll then uses the nonzero preciseY
    // and adds 0.5.
    e.wheel.y = (Sint32)amount;
    e.wheel.preciseY = amount;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

void gfx_push_quit(void)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    // Collected by the next poll, which requests that the window close.
    e.type = SDL_QUIT;
    e.quit.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
}
