// The launcher shell and its screen. Every frame is painted from scratch
// from a whole copy of the update status, taken once per frame; nothing here
// allocates while the loop runs.
#include "launcher/main.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/hud.h"
#include "client/hudbar.h"
#include "client/icon.h"
#include "client/settings.h"
#include "platform/gfx.h"

#ifndef VIRELDA_GAME_HOST
#define VIRELDA_GAME_HOST "play.virelda.example"
#endif
#ifndef VIRELDA_HOMEPAGE
#define VIRELDA_HOMEPAGE "https://virelda.example/"
#endif

char g_nick[LAUNCHER_NICK_CAP];
char g_msg[LAUNCHER_MSG_CAP];
char g_server[LAUNCHER_SERVER_CAP];
float g_notes_scroll;

const char* const LAUNCHER_HOMEPAGE = VIRELDA_HOMEPAGE;

// The frame's copy of U (large: kept out of the stack and the heap), and
// the idle loop's newer copy to compare it with.
static UpdStatus g_snap;
static UpdStatus g_poll;
static UpdStatus g_drawn;
// The painted backdrop of the current window, at the size it was painted.
static Texture2D g_backdrop;

static const Color CREAM = {243, 227, 198, 255};
static const Color DIM_CREAM = {243, 227, 198, 150};
static const Color GOLD_TEXT = {255, 222, 140, 255};
static const Color AMBER = {230, 190, 110, 255};

static void copy_text(char* dst, size_t cap, const char* src) {
    size_t n = strlen(src);
    if (n >= cap) n = cap - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// ---------------------------------------------------------------- command line

void launcher_scan_args(int argc, char** argv, LaunchOptions* out) {
    out->check = false;
    out->shot = nullptr;
    out->url = nullptr;
    out->help = false;
    out->version = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        bool has_value = i + 1 < argc;
        if (strcmp(a, "--url") == 0) {
            if (has_value) out->url = argv[++i];
        } else if (strcmp(a, "--check") == 0) {
            out->check = true;
        } else if (strcmp(a, "--shot") == 0) {
            if (!has_value) break;
            out->shot = argv[++i];
        } else if (strcmp(a, "--server") == 0) {
            if (!has_value) break;
            copy_text(g_server, sizeof g_server, argv[++i]);
        } else if (strcmp(a, "--help") == 0) {
            out->help = true;
        } else if (strcmp(a, "--version") == 0) {
            out->version = true;
        }
    }
}

void launcher_usage(FILE* out) {
    fprintf(out,
            "usage: virelda-launcher [--url URL] [--server HOST[:PORT]] [--check | --shot FILE.png]\n"
            "\n"
            "Opens the launcher window: checks for and installs the newest version of\n"
            "the game, then starts it when you press Play.\n"
            "\n"
            "  --url URL             fetch releases below URL instead of the built-in address\n"
            "  --server HOST[:PORT]  start the game on this server instead of the release's\n"
            "  --check               no window: check for and install updates, print one\n"
            "                        line and exit (0 when the newest version is installed)\n"
            "  --shot FILE.png       save a picture of the screen 3 s after start, then exit\n"
            "                        (needs no display)\n"
            "  --help                print this text and exit\n"
            "  --version             print the launcher's version and exit\n"
            "\n"
            "Without a display the window cannot open: use --check or --shot there.\n");
}

bool launcher_shot_path_ok(const char* path, char* why, size_t cap) {
    size_t n = strlen(path);
    if (n < 4 || strcasecmp(path + n - 4, ".png") != 0) {
        snprintf(why, cap, "the file name must end in .png");
        return false;
    }
    char dir[4096];
    const char* slash = strrchr(path, '/');
    if (!slash) snprintf(dir, sizeof dir, ".");
    else if (slash == path) snprintf(dir, sizeof dir, "/");
    else snprintf(dir, sizeof dir, "%.*s", (int)(slash - path), path);
    struct stat st;
    if (stat(dir, &st) != 0) {
        snprintf(why, cap, "the folder %s does not exist", dir);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        snprintf(why, cap, "%s is not a folder", dir);
        return false;
    }
    if (access(dir, W_OK) != 0) {
        snprintf(why, cap, "the folder %s cannot be written to", dir);
        return false;
    }
    return true;
}

static bool env_set(const char* name) {
    const char* v = getenv(name);
    return v && v[0];
}

bool launcher_display_available(void) {
    return env_set("SDL_VIDEODRIVER") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

// ---------------------------------------------------------------- name field

void launcher_name_char(char* nick, int codepoint) {
    size_t n = strlen(nick);
    if (codepoint < 32 || codepoint > 126 || n >= LAUNCHER_NICK_CAP - 1) return;
    nick[n] = (char)codepoint;
    nick[n + 1] = 0;
}

void launcher_name_backspace(char* nick) {
    size_t n = strlen(nick);
    if (n > 0) nick[n - 1] = 0;
}

void launcher_name_edit(void) {
    for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) launcher_name_char(g_nick, c);
    if (IsKeyPressed(KEY_BACKSPACE) || IsKeyPressedRepeat(KEY_BACKSPACE)) launcher_name_backspace(g_nick);
}

// ---------------------------------------------------------------- Play

bool launcher_play_enabled(const UpdStatus* u, bool started) {
    return u->installed[0] != 0 && u->state >= UPD_READY && u->state <= UPD_FAILED && !started;
}

void launcher_pick_server(const char* server_arg, const UpdStatus* u, char* host, size_t host_cap, unsigned* port) {
    const char* text = VIRELDA_GAME_HOST;
    if (server_arg && server_arg[0]) text = server_arg;
    else if (u->manifest.server_host[0]) text = u->manifest.server_host;
    unsigned p = u->manifest.server_port != 0 ? (unsigned)u->manifest.server_port : LAUNCHER_DEFAULT_PORT;

    char buf[LAUNCHER_SERVER_CAP];
    copy_text(buf, sizeof buf, text);
    char* colon = strrchr(buf, ':');
    if (colon) {
        *colon = 0;
        // Only a real port replaces the chosen one: a value outside 1..65535
        // would otherwise wrap to some unrelated port.
        long v = 0;
        const char* s = colon + 1;
        bool digits = *s != 0;
        for (; *s; s++) {
            if (*s < '0' || *s > '9' || v > 65535) {
                digits = false;
                break;
            }
            v = v * 10 + (*s - '0');
        }
        if (digits && v >= 1 && v <= 65535) p = (unsigned)v;
    }
    copy_text(host, host_cap, buf);
    *port = p;
}

static void launcher_start_game(LauncherRun* run, const UpdStatus* u) {
    char host[128];
    unsigned port = 0;
    launcher_pick_server(g_server, u, host, sizeof host, &port);
    copy_text(S.nick, sizeof S.nick, g_nick);
    copy_text(S.host, sizeof S.host, host);
    S.port = (uint16_t)port;
    settings_save();  // a failed save does not stop the game
    if (upd_launch(u, host, port, g_nick, g_msg, sizeof g_msg)) {
        run->start_time = GetTime();
        run->started = true;
        copy_text(g_msg, sizeof g_msg, "Starting the game...");
    }
}

// ---------------------------------------------------------------- notes panel

static void (*g_notes_line_hook)(const char* line, float y);

void notes_set_line_hook(void (*hook)(const char* line, float y)) { g_notes_line_hook = hook; }

// Emits one line of a note: draws it and moves the pen.
static void notes_emit(const char* line, float x, float* pen, bool draw) {
    if (g_notes_line_hook) g_notes_line_hook(line, *pen);
    if (draw) ui_text(0, line, x, *pen, CREAM);
    *pen += NOTES_LINE_H;
}

float notes_layout(const char* note, float x, float y, bool draw) {
    char line[400];
    char word[200];
    size_t line_len = 0;
    line[0] = 0;
    // Widths add up exactly (whole-pixel advances at half the raster size,
    // no kerning), so a candidate's width is the line's plus a space plus
    // the word's: each word is measured once instead of the whole line again.
    float line_w = 0;
    const float space_w = ui_width(0, " ");
    float pen = y;
    const char* p = note;
    for (;;) {
        // One word: up to the next space, line feed or the end.
        const char* e = p;
        while (*e && *e != ' ' && *e != '\n') e++;
        size_t n = (size_t)(e - p);
        if (n > sizeof word - 1) {
            n = sizeof word - 1;
            while (n > 1 && ((unsigned char)p[n] & 0xC0) == 0x80) n--;  // whole characters
        }
        memcpy(word, p, n);
        word[n] = 0;
        float word_w = ui_width(0, word);
        if (line_len && line_len + 1 + n >= sizeof line) {
            // The line cannot grow: wrap as if it had become too wide.
            notes_emit(line, x, &pen, draw);
            line_len = 0;
        }
        if (line_len && line_w + space_w + word_w > NOTES_WRAP_W) {
            notes_emit(line, x, &pen, draw);
            line_len = 0;
        }
        if (line_len) {
            line[line_len++] = ' ';
            line_w += space_w + word_w;
        } else {
            line_w = word_w;
        }
        memcpy(line + line_len, word, n + 1);
        line_len += n;
        if (*e == '\n') {
            // An explicit break ends the line here, even an empty one.
            notes_emit(line, x, &pen, draw);
            line[0] = 0;
            line_len = 0;
            p = e + 1;
            continue;
        }
        if (!*e) break;
        p = e + 1;
    }
    if (line_len) notes_emit(line, x, &pen, draw);
    return pen - y + NOTES_GAP;
}

void notes_heading(const UpdStatus* u, char* out, size_t cap) {
    if (u->manifest.version[0]) snprintf(out, cap, "What's new in %s", u->manifest.version);
    else snprintf(out, cap, "What's new");
}

const char* notes_empty_text(int state) {
    // Before the worker has read anything the panel is still waiting.
    return (state == UPD_IDLE || state == UPD_CHECKING) ? "checking..." : "-";
}

// Heights of the notes from this frame's measuring pass.
static float g_note_h[UPD_MAX_NOTES];

float notes_total_height(const UpdStatus* u) {
    float t = 0;
    int count = u->manifest.notes_count;
    if (count > UPD_MAX_NOTES) count = UPD_MAX_NOTES;
    for (int i = 0; i < count; i++) {
        g_note_h[i] = notes_layout(u->manifest.notes[i], 0, 0, false);
        t += g_note_h[i];
    }
    return t;
}

void notes_scroll_update(float* scroll, float overflow, bool mouse_over, float wheel) {
    if (mouse_over) *scroll -= 30 * wheel;
    if (!(*scroll > 0)) *scroll = 0;
    if (*scroll > overflow) *scroll = overflow;
}

// ---------------------------------------------------------------- screen

// A note's bullet: its centre below the note's top, radius, lowest point.
static const float BULLET_Y = 8, BULLET_R = 2.2f, BULLET_BOTTOM = BULLET_Y + BULLET_R;

static void draw_backdrop(int w, int h) {
    DrawRectangleGradientV(0, 0, w, h, Color{22, 34, 44, 255}, Color{52, 58, 46, 255});
    DrawCircleGradient(w / 2, h + 60, 0.7f * (float)w, Color{255, 170, 80, 60}, Color{255, 170, 80, 0});

    static const float BASE[3] = {0.62f, 0.74f, 0.86f};
    static const Color TRUNK[3] = {{15, 25, 22, 255}, {11, 19, 16, 255}, {7, 13, 11, 255}};
    static const Color CROWN[3] = {{30, 50, 44, 255}, {22, 38, 32, 255}, {14, 26, 22, 255}};
    static const float H1[3] = {26, 30, 34}, H2[3] = {18, 21, 24};
    for (int v = 0; v < 3; v++) {
        float b = BASE[v] * (float)h;
        for (int i = 0; i < 13; i++) {
            // The tree tables follow one rule (C's % keeps the dividend's sign).
            float x = (float)(37 * v - 78 + 78 * i + 6 * ((3 * v - 7 + 7 * i) % 5));
            float t = (float)(90 + 14 * v + 16 * ((29 * v - 13 + 13 * i) % 5));
            DrawRectangle((int)x - 3, (int)(b - 16), 6, 18, TRUNK[v]);
            DrawTriangle(Vector2{x, b - t}, Vector2{x - H1[v], b - 14}, Vector2{x + H1[v], b - 14}, CROWN[v]);
            DrawTriangle(Vector2{x, b - 1.25f * t}, Vector2{x - H2[v], b - 0.55f * t}, Vector2{x + H2[v], b - 0.55f * t},
                         CROWN[v]);
        }
        DrawRectangle(0, (int)b - 2, w, h, CROWN[v]);
    }
    DrawRectangleGradientV(0, 0, w, h / 3, Color{0, 0, 0, 60}, Color{0, 0, 0, 0});
}

// The backdrop depends on the window size alone: painted once into a
// texture, then each frame drawn as one quad.
static void paint_backdrop(int w, int h) {
    if (g_backdrop.id && g_backdrop.width == w && g_backdrop.height == h) {
        DrawTexture(g_backdrop, 0, 0, WHITE);
        return;
    }
    UnloadTexture(g_backdrop);
    draw_backdrop(w, h);
    // Nothing else is drawn yet: the frame so far is the backdrop.
    g_backdrop = gfx_frame_to_texture();
}

static void draw_header(const UpdStatus* u) {
    hud_emblem(70, 62, 32);
    Font title = ui_font(5);
    float size = 2 * ui_size(5);
    DrawTextEx(title, "Virelda", Vector2{118, 30}, size, 2, Color{0, 0, 0, 120});
    DrawTextEx(title, "Virelda", Vector2{116, 27}, size, 2, GOLD_TEXT);
    char line[96];
    launcher_version_line(u, line, sizeof line);
    ui_text(0, line, 120, 88, DIM_CREAM);
}

void launcher_version_line(const UpdStatus* u, char* out, size_t cap) {
    snprintf(out, cap, "installed %s   -   newest %s", u->installed[0] ? u->installed : "-",
             u->manifest.version[0] ? u->manifest.version : "?");
}

static void draw_notes(int w, const UpdStatus* u) {
    float px = (float)(w - 392);
    Rectangle panel = {px, 34, 360, 330};
    DrawRectangleRounded(Rectangle{px, 38, 360, 330}, 0.06f, 8, Color{0, 0, 0, 100});
    DrawRectangleRounded(panel, 0.06f, 8, Color{20, 16, 11, 225});
    DrawRectangleRoundedLinesEx(panel, 0.06f, 8, 1.2f, Color{170, 130, 70, 200});

    char heading[64];
    notes_heading(u, heading, sizeof heading);
    ui_text(6, heading, px + 18, 48, AMBER);
    DrawLineEx(Vector2{px + 18, 76}, Vector2{px + 342, 76}, 1.0f, Color{170, 130, 70, 120});

    float tx = px + 14;
    int count = u->manifest.notes_count;
    if (count > UPD_MAX_NOTES) count = UPD_MAX_NOTES;
    if (count < 0) count = 0;
    float total = notes_total_height(u);
    float overflow = total > NOTES_VIEW_H ? total - NOTES_VIEW_H : 0;
    notes_scroll_update(&g_notes_scroll, overflow, CheckCollisionPointRec(GetMousePosition(), panel),
                        GetMouseWheelMove());

    if (count == 0) {
        ui_text(0, notes_empty_text(u->state), tx, NOTES_TOP, DIM_CREAM);
        return;
    }
    BeginScissorMode((int)tx, NOTES_TOP, 326, NOTES_VIEW_H);
    float y = NOTES_TOP - g_notes_scroll;
    for (int i = 0; i < count; i++) {
        // A note wholly outside the text area would only be clipped away:
        // step over it with its measured height. Its bullet reaches lower
        // than an empty note's height, so that counts too.
        float bottom = g_note_h[i] > BULLET_BOTTOM ? g_note_h[i] : BULLET_BOTTOM;
        if (y + bottom <= NOTES_TOP || y >= NOTES_TOP + NOTES_VIEW_H) {
            y += g_note_h[i];
            continue;
        }
        DrawCircleV(Vector2{tx + 5, y + BULLET_Y}, BULLET_R, AMBER);
        y += notes_layout(u->manifest.notes[i], tx + 14, y, true);
    }
    EndScissorMode();
    if (overflow > 0) {
        DrawRectangleRounded(Rectangle{px + 348, NOTES_TOP, 4, NOTES_VIEW_H}, 1.0f, 4, Color{255, 255, 255, 30});
        float k = (float)NOTES_VIEW_H * NOTES_VIEW_H / total;
        float ty = NOTES_TOP + (NOTES_VIEW_H - k) * g_notes_scroll / overflow;
        DrawRectangleRounded(Rectangle{px + 348, ty, 4, k}, 1.0f, 4, AMBER);
    }
}

// The caret shows for the first 0.55 s of every second of running time.
static bool caret_visible(double now) { return fmodf((float)now, 1.0f) < 0.55f; }

static void draw_name_field(double now) {
    ui_text(7, "Your name", 40, 150, DIM_CREAM);
    DrawRectangleRounded(Rectangle{40, 172, 330, 40}, 0.25f, 6, Color{0, 0, 0, 90});
    DrawRectangleRounded(Rectangle{40, 170, 330, 40}, 0.25f, 6, Color{24, 18, 12, 235});
    DrawRectangleRoundedLinesEx(Rectangle{40, 170, 330, 40}, 0.25f, 6, 1.6f, AMBER);
    ui_text(3, g_nick, 52, 179, CREAM);
    if (caret_visible(now)) {
        DrawRectangle((int)(ui_width(3, g_nick) + 53), 179, 2, 22, GOLD_TEXT);
    }
}

// Label centred on a button face, in the heading face at 1.15 times.
static void draw_button_label(const char* label, Rectangle face, Color colour) {
    Font f = ui_font(6);
    float size = ui_size(6) * 1.15f;
    Vector2 m = MeasureTextEx(f, label, size, 1);
    float x = floorf((face.width - m.x) / 2 + face.x);
    float y = floorf((face.height - size) / 2 + face.y - 1);
    DrawTextEx(f, label, Vector2{x, y}, size, 1, colour);
}

bool button(Rectangle r, const char* label) {
    bool hover = CheckCollisionPointRec(GetMousePosition(), r);
    DrawRectangleRounded(Rectangle{r.x, r.y + 4, r.width, r.height}, 0.35f, 8, Color{0, 0, 0, 110});
    Rectangle face = hover ? Rectangle{r.x, r.y + 1, r.width, r.height} : r;
    DrawRectangleRounded(face, 0.35f, 8, hover ? Color{70, 52, 34, 255} : Color{48, 36, 24, 255});
    DrawRectangleRoundedLinesEx(face, 0.35f, 8, 1.2f, Color{150, 120, 80, 180});
    draw_button_label(label, face, CREAM);
    return hover && IsMouseButtonReleased(MOUSE_BUTTON_LEFT);
}

static void draw_play(LauncherRun* run, const UpdStatus* u) {
    Rectangle r = {40, 240, 200, 52};
    bool enabled = launcher_play_enabled(u, run->started);
    bool hover = CheckCollisionPointRec(GetMousePosition(), r);
    DrawRectangleRounded(Rectangle{40, 244, 200, 52}, 0.35f, 8, Color{0, 0, 0, 110});
    Rectangle face = {40, 240, 200, 52};
    Color fc = {70, 60, 48, 255};
    if (enabled && hover) {
        face.y = 241;
        fc = Color{232, 186, 96, 255};
    } else if (enabled) {
        fc = Color{214, 166, 74, 255};
    }
    DrawRectangleRounded(face, 0.35f, 8, fc);
    DrawRectangleRoundedLinesEx(face, 0.35f, 8, 1.2f, enabled ? Color{255, 236, 180, 200} : Color{150, 120, 80, 180});
    draw_button_label("Play", face, enabled ? Color{50, 32, 12, 255} : Color{140, 125, 100, 255});
    if (!enabled) return;
    if (hover && IsMouseButtonReleased(MOUSE_BUTTON_LEFT)) {
        if (g_nick[0]) launcher_start_game(run, u);
        else copy_text(g_msg, sizeof g_msg, "Type your name first");
    } else if (IsKeyPressed(KEY_ENTER) && g_nick[0]) {
        launcher_start_game(run, u);
    }
}

static void draw_status(int w, int h, const UpdStatus* u) {
    Rectangle track = {40, (float)(h - 92), (float)(w - 80), 12};
    DrawRectangleRounded(track, 0.5f, 6, Color{12, 10, 6, 200});
    float p = u->progress;
    if (!(p > 0)) p = 0;  // also NaN
    if (p > 1) p = 1;
    if (p > 0.005f) DrawRectangleRounded(Rectangle{40, track.y, p * track.width, 12}, 0.5f, 6, AMBER);
    DrawRectangleRoundedLinesEx(track, 0.5f, 6, 1.0f, Color{170, 130, 70, 160});
    ui_text_shadow(2, u->message, 40, (float)(h - 70), CREAM);
    if (g_msg[0]) ui_text_shadow(1, g_msg, 40, (float)(h - 46), GOLD_TEXT);
    if (u->launcher_updated) {
        ui_text_shadow(0, "The launcher was updated: the new one starts next time.", 380, (float)(h - 44), GOLD_TEXT);
    }
    ui_text(0, "launcher " LAUNCHER_VERSION, (float)(w - 100), (float)(h - 22), DIM_CREAM);
}

bool launcher_frame(LauncherRun* run, const UpdStatus* u) {
    bool keep = true;
    int w = GetScreenWidth(), h = GetScreenHeight();
    // One clock reading per frame, so the saved frame (the first after the
    // 3 s mark in which the caret shows) really shows the caret.
    double now = GetTime();
    bool take_shot = run->shot && !run->shot_done && now > 3.0 && caret_visible(now);
    // What the frame may change for the next one: typing, a message, Play.
    char nick[LAUNCHER_NICK_CAP], msg[LAUNCHER_MSG_CAP];
    memcpy(nick, g_nick, sizeof nick);
    memcpy(msg, g_msg, sizeof msg);
    bool started = run->started;
    run->caret_shown = caret_visible(now);
    BeginDrawing();
    // Everything is drawn in its order all the same; only the caret's
    // place reaches the window.
    if (run->caret_only) gfx_frame_clip((int)(ui_width(3, g_nick) + 53) - 1, 178, 4, 24);
    paint_backdrop(w, h);
    draw_header(u);
    draw_notes(w, u);
    draw_name_field(now);
    launcher_name_edit();
    draw_play(run, u);
    if (button(Rectangle{256, 244, 114, 44}, "Quit")) keep = false;
    if (button(Rectangle{40, 308, 330, 40}, "Homepage")) OpenURL(LAUNCHER_HOMEPAGE);
    draw_status(w, h, u);
    EndDrawing();

    if (take_shot) {
        Image img = LoadImageFromScreen();
        run->shot_ok = img.data != nullptr && ExportImage(img, run->shot);
        UnloadImage(img);
        run->shot_done = true;
        keep = false;
    }
    if (run->started && GetTime() - run->start_time > 1.5) keep = false;
    run->changed = memcmp(nick, g_nick, sizeof nick) != 0 || memcmp(msg, g_msg, sizeof msg) != 0 ||
                   started != run->started;
    return keep;
}

double launcher_caret_change(double now) {
    double f = fmod(now, 1.0);
    return f < 0.55 ? now - f + 0.55 : now - f + 1.0;
}

bool launcher_idle(const LauncherRun* run, const UpdStatus* drawn, const UpdStatus* source) {
    if (run->changed) return false;
    const bool shot_due = run->shot && !run->shot_done;
    // Input and the status come first: the caret's blink, whenever it
    // falls, ends the wait only when nothing else has happened.
    double next_poll = GetTime();
    for (;;) {
        if (WindowShouldClose() || gfx_wait_events(0)) return false;
        double now = GetTime();
        if (now >= next_poll) {
            upd_snapshot_of(source, &g_poll);
            if (memcmp(&g_poll, drawn, sizeof g_poll) != 0) return false;
            next_poll = now + LAUNCHER_STATUS_POLL;
        }
        if (shot_due && now > 3.0) return false;
        if (run->started && now - run->start_time > 1.5) return false;
        if (caret_visible(now) != run->caret_shown) return true;
        double wake = fmin(next_poll, launcher_caret_change(now));
        if (shot_due) wake = fmin(wake, 3.0);
        if (run->started) wake = fmin(wake, run->start_time + 1.5);
        // A little past the moment, so the clock has surely reached it.
        gfx_wait_events(wake - now + 0.0005);
    }
}

// ---------------------------------------------------------------- entry

static int launcher_check(void) {
    upd_run(&U);
    UpdStatus* s = &g_snap;
    upd_snapshot(s);
    printf("state %d, installed %s, newest %s: %s%s\n", s->state, s->installed[0] ? s->installed : "-",
           s->manifest.version, s->message, s->launcher_updated ? " (launcher updated)" : "");
    fflush(stdout);
    return s->state == UPD_READY ? 0 : 1;
}

bool launcher_open_window(bool hidden) {
    unsigned flags = FLAG_MSAA_4X_HINT | FLAG_VSYNC_HINT;
    if (hidden) flags |= FLAG_WINDOW_HIDDEN;
    SetConfigFlags(flags);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(820, 520, "Virelda - launcher");
    if (!IsWindowReady()) return false;
    g_backdrop = Texture2D{};  // one of an earlier window belongs to its context
    icon_set_window();
    SetExitKey(0);
    // Every slot but the HUD's 54 px figures, whose atlas alone would take
    // 4 MiB.
    ui_init_slots(LAUNCHER_FONT_SLOTS);
    return true;
}

static int launcher_needs_display(void) {
    fprintf(stderr,
            "virelda-launcher: the launcher needs a display to open its window on, and\n"
            "there is none. Without one, --check checks for and installs updates and\n"
            "--shot FILE.png saves a picture of the screen; --help lists the options.\n");
    return 2;
}

int launcher_main(int argc, char** argv) {
    LaunchOptions opt = {};
    if (argc > 1) launcher_scan_args(argc, argv, &opt);
    if (opt.help) {
        launcher_usage(stdout);
        return 0;
    }
    if (opt.version) {
        printf("virelda-launcher %s\n", LAUNCHER_VERSION);
        return 0;
    }
    if (opt.url) upd_set_base_url(opt.url);
    if (opt.check) return launcher_check();

    char why[300];
    if (opt.shot && !launcher_shot_path_ok(opt.shot, why, sizeof why)) {
        fprintf(stderr, "virelda-launcher: cannot save the screenshot as %s: %s\n", opt.shot, why);
        return 1;
    }
    // A screenshot needs no display (the window is hidden and any driver
    // draws it); the window itself does.
    if (!opt.shot && !launcher_display_available()) return launcher_needs_display();

    settings_load();
    copy_text(g_nick, sizeof g_nick, S.nick);
    if (!launcher_open_window(opt.shot != nullptr)) {
        fprintf(stderr, "virelda-launcher: cannot open the window\n");
        return 1;
    }
    // A display that was named but could not be reached leaves SDL on a
    // driver that shows nothing; unless that driver was asked for, nobody
    // would ever see the window.
    const char* driver = gfx_video_driver();
    if (!opt.shot && !env_set("SDL_VIDEODRIVER") && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
        CloseWindow();
        return launcher_needs_display();
    }
    upd_start(&U);

    LauncherRun run = {};
    run.shot = opt.shot;
    bool caret_only = false;
    while (!WindowShouldClose()) {
        upd_snapshot(&g_snap);
        // A status that moved on since the wait ended needs the whole screen.
        run.caret_only = caret_only && memcmp(&g_snap, &g_drawn, sizeof g_snap) == 0;
        if (!launcher_frame(&run, &g_snap)) break;
        memcpy(&g_drawn, &g_snap, sizeof g_drawn);
        caret_only = launcher_idle(&run, &g_drawn, &U);
    }
    CloseWindow();
    int code = 0;
    if (run.shot && !run.shot_ok) {
        fprintf(stderr, "virelda-launcher: the screenshot %s could not be written\n", run.shot);
        code = 1;
    }
    // The worker may still be downloading on its own thread: end without
    // exit handlers so nothing it uses is torn down under it.
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}
