// The launcher shell: process entry, command line, window and frame loop,
// name entry, Play / Quit / Homepage, and the painted launcher screen.
#pragma once
#include <cstddef>
#include <cstdio>

#include "launcher/update.h"
#include "platform/types.h"

// Process entry (the executable's main forwards here). In window mode the
// process ends through _exit, so a still-running update worker never sees
// the libraries it uses torn down.
int launcher_main(int argc, char** argv);

constexpr int LAUNCHER_NICK_CAP = 20;
constexpr int LAUNCHER_MSG_CAP = 200;
constexpr int LAUNCHER_SERVER_CAP = 140;
constexpr unsigned LAUNCHER_DEFAULT_PORT = 7979;
// The launcher's own version, as --version prints it and the screen shows it.
#define LAUNCHER_VERSION "1.2"

// Launcher globals (UI thread only).
extern char g_nick[LAUNCHER_NICK_CAP];
extern char g_msg[LAUNCHER_MSG_CAP];
extern char g_server[LAUNCHER_SERVER_CAP];
extern float g_notes_scroll;

// ---------------------------------------------------------------- command line

struct LaunchOptions {
    bool check;        // --check
    const char* shot;  // --shot PATH, or null
    const char* url;   // the last --url value, or null
    bool help;         // --help
    bool version;      // --version
};

// Scans the arguments left to right: --url VALUE, --check, --shot PATH,
// --server HOST[:PORT] (copied into g_server), --help, --version; anything
// else is skipped. --url as the last argument is skipped; --shot or
// --server as the last one ends the scan.
void launcher_scan_args(int argc, char** argv, LaunchOptions* out);
// The usage text --help prints.
void launcher_usage(FILE* out);

// Whether a screenshot can be written to path: a name ending in ".png" in a
// folder that exists and may be written. Else false with the reason.
bool launcher_shot_path_ok(const char* path, char* why, size_t cap);
// Whether a window can be shown: a display named by DISPLAY or
// WAYLAND_DISPLAY, or a video driver asked for through SDL_VIDEODRIVER.
bool launcher_display_available(void);

// ---------------------------------------------------------------- name field

// Appends one typed character (codes 32..126, at most 19 characters);
// anything else is dropped.
void launcher_name_char(char* nick, int codepoint);
// Removes the last character, if any.
void launcher_name_backspace(char* nick);
// This frame's typing: drains the character queue into g_nick and applies
// Backspace (press or auto-repeat).
void launcher_name_edit(void);

// ---------------------------------------------------------------- Play

// Play is enabled when a version is installed, the worker has finished
// (state 3, 4 or 5) and the game has not been started yet.
bool launcher_play_enabled(const UpdStatus* u, bool started);

// The server the game is started with: --server, else the manifest's host,
// else the built-in one; the manifest's port, else 7979; a "host:port" text
// is split at its last colon, and its port taken when it is 1..65535.
void launcher_pick_server(const char* server_arg, const UpdStatus* u, char* host, size_t host_cap,
                          unsigned* port);

// ---------------------------------------------------------------- header

// "installed %s   -   newest %s" with "-" for no installed version and "?"
// for a newest version not yet known.
void launcher_version_line(const UpdStatus* u, char* out, size_t cap);

// ---------------------------------------------------------------- notes panel

constexpr int NOTES_TOP = 84;
constexpr int NOTES_VIEW_H = 268;
constexpr int NOTES_WRAP_W = 312;
constexpr int NOTES_LINE_H = 16;
constexpr int NOTES_GAP = 6;

// Lays out one note (words split at spaces, lines of at most 312 px, a line
// feed breaks the line) with its first line at y. Draws the lines at text
// x when draw is set. Returns the note's height (lines * 16 + 6).
float notes_layout(const char* note, float x, float y, bool draw);
// "What's new in %s" with the newest version, or "What's new".
void notes_heading(const UpdStatus* u, char* out, size_t cap);
// What the panel shows without notes: "checking..." while the worker has not
// finished its check (states 0 and 1), else "-".
const char* notes_empty_text(int state);
// Observer of every line notes_layout emits, drawn or not (tests; null:
// none): the line's text and its y.
void notes_set_line_hook(void (*hook)(const char* line, float y));
// Sum of the heights of all notes.
float notes_total_height(const UpdStatus* u);
// Applies the wheel (30 px a step, only with the mouse over the panel) and
// clamps the offset to 0..overflow.
void notes_scroll_update(float* scroll, float overflow, bool mouse_over, float wheel);

// ---------------------------------------------------------------- screen

// Draws a secondary button; true when it was clicked this frame.
bool button(Rectangle rect, const char* label);

// The address the Homepage button opens (a build setting).
extern const char* const LAUNCHER_HOMEPAGE;

// Font slots the launcher screen draws with (bit n: slot n).
constexpr unsigned LAUNCHER_FONT_SLOTS = 0xEF;

// Window setup of normal and screenshot mode: configuration flags (hidden
// for a screenshot), log level, the 820x520 window, its icon, no exit key,
// the fonts. False when no window could be opened.
bool launcher_open_window(bool hidden);

// What lives across frames of the main loop.
struct LauncherRun {
    const char* shot;   // screenshot path, or null
    bool started;       // the game was started
    double start_time;  // GetTime() at the start
    bool shot_done;     // the screenshot was written (or tried)
    bool shot_ok;
    bool caret_shown;   // the last frame showed the caret
    bool changed;       // the last frame changed what the next one draws
    bool caret_only;    // the next frame differs from the last in the caret
                        // alone: only its place is drawn again
};

// One frame for the status u: paints the screen, handles input and Play,
// takes the screenshot. False when the loop should end.
bool launcher_frame(LauncherRun* run, const UpdStatus* u);

// How often the idle loop looks for a new worker status, in seconds.
constexpr double LAUNCHER_STATUS_POLL = 0.1;
// When the caret next shows or hides, after the running time now.
double launcher_caret_change(double now);
// Waits after a frame while drawing again would show the same screen: no
// input since that frame, nothing it changed itself, the caret not due to
// blink, and the status in source (polled every LAUNCHER_STATUS_POLL s)
// still equal to drawn, the one the frame showed. Returns as soon as any of
// these changes, the screenshot is due or the closing after a game start:
// true when the caret's blink alone ended the wait.
bool launcher_idle(const LauncherRun* run, const UpdStatus* drawn, const UpdStatus* source);
