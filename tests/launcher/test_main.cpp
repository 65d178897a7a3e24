// The launcher shell: command line, name field, when Play is enabled and what
// it does, the notes panel's layout and scrolling with the real fonts, and
// the screen as drawn in a hidden window driven by synthetic input.
#include "launcher/main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/hud.h"
#include "client/settings.h"
#include "platform/gfx.h"
#include "tests/launcher/upd_test_util.h"

namespace {

// ---------------------------------------------------------------- command line

TEST(LauncherArgs, ScanTable) {
    // A 200-character server name; the table expects g_server to keep only its first 139
    // characters.
    std::string long_server(200, 's');
    // Each case gives the arguments after the program name, then the check flag, shot, url and
    // g_server text expected after the scan. help and version default to false, so only the cases
    // that test them have to name them.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the program name
        bool check;
        const char* shot;
        const char* url;
        std::string server;
        bool help = false, version = false;
    } cases[] = {
        {"none", {}, false, nullptr, nullptr, ""},
        {"url", {"--url", "http://127.0.0.1:9/r/"}, false, nullptr, "http://127.0.0.1:9/r/", ""},
        {"url as the last argument is skipped", {"--check", "--url"}, true, nullptr, nullptr, ""},
        {"url takes the next argument whatever it is", {"--url", "--check"}, false, nullptr, "--check", ""},
        {"the last url wins", {"--url", "a/", "--url", "b/"}, false, nullptr, "b/", ""},
        {"check anywhere", {"x", "--check", "y"}, true, nullptr, nullptr, ""},
        {"shot", {"--shot", "out.png"}, false, "out.png", nullptr, ""},
        {"shot as the last argument ends the scan", {"--server", "h", "--shot"}, false, nullptr, nullptr, "h"},
        {"server with port", {"--server", "srv.example:5000", "--check"}, true, nullptr, nullptr, "srv.example:5000"},
        {"server as the last argument ends the scan", {"--url", "u/", "--server"}, false, nullptr, "u/", ""},
        {"a missing value stops before a later check", {"--shot", "a.png", "--server"}, false, "a.png", nullptr, ""},
        {"server cut to 139 characters", {"--server", long_server}, false, nullptr, nullptr, long_server.substr(0, 139)},
        {"unknown and differently spelt options skipped", {"-check", "--CHECK", "--check=1", "check"}, false, nullptr,
         nullptr, ""},
        {"everything", {"--server", "h:1", "--shot", "s.png", "--url", "u/", "--check"}, true, "s.png", "u/", "h:1"},
        {"help and version anywhere", {"x", "--version", "--check", "--help"}, true, nullptr, nullptr, "", true, true},
        {"help as a value is a value", {"--url", "--help", "--server", "--version"}, false, nullptr, "--help",
         "--version"},
        {"no short or spelt-out forms", {"-h", "-v", "--HELP", "--help=1", "version"}, false, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds an argv as main would receive it: the program name, the case's arguments, then a
        // null entry. The pointers point into store, so store must not be resized or destroyed
        // before the scan returns.
        std::vector<std::string> store = {"virelda-launcher"};
        store.insert(store.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : store) argv.push_back(s.data());
        argv.push_back(nullptr);
        // Every field starts with a value that no case expects where its option is absent (true
        // flags, "stale" strings, a cleared global server), so a case passes only if the scan
        // writes each field itself.
        g_server[0] = 0;
        LaunchOptions o = {true, "stale", "stale", true, true};
        launcher_scan_args((int)store.size(), argv.data(), &o);
        EXPECT_EQ(o.check, c.check);
        EXPECT_STREQ(o.shot, c.shot);
        EXPECT_STREQ(o.url, c.url);
        EXPECT_EQ(std::string(g_server), c.server);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
    }
    // g_server is a process-wide global, so it is left empty for the tests that follow.
    g_server[0] = 0;
}

// ---------------------------------------------------------------- Play

std::unique_ptr<UpdStatus> status(int state, const char* installed) {
    // Starts from a value-initialised UpdStatus, so every field except state and installed holds
    // its UpdStatus{} value. snprintf with "%s" cuts an over-long version to the buffer.
    auto u = std::make_unique<UpdStatus>();
    *u = UpdStatus{};
    u->state = state;
    snprintf(u->installed, sizeof u->installed, "%s", installed);
    return u;
}

// The table expects Play to be enabled only for READY, FALLBACK and FAILED, only with a non-empty
// installed version, and only before a start. The raw values 6 and -1 must also leave it disabled.
TEST(LauncherPlay, EnabledOnlyWhenInstalledFinishedAndNotStarted) {
    struct Case {
        int state;
        const char* installed;
        bool started;
        bool enabled;
    } cases[] = {
        {UPD_IDLE, "0.2.9", false, false},     {UPD_CHECKING, "0.2.9", false, false},
        {UPD_INSTALLING, "0.2.9", false, false}, {UPD_READY, "0.3.0", false, true},
        {UPD_FALLBACK, "0.2.9", false, true},  {UPD_FAILED, "0.2.9", false, true},
        {UPD_READY, "", false, false},         {UPD_FALLBACK, "", false, false},
        {UPD_FAILED, "", false, false},        {UPD_READY, "0.3.0", true, false},
        {UPD_FALLBACK, "0.2.9", true, false},  {6, "0.3.0", false, false},
        {-1, "0.3.0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " installed '" << c.installed << "' started "
                                        << c.started);
        auto u = status(c.state, c.installed);
        EXPECT_EQ(launcher_play_enabled(u.get(), c.started), c.enabled);
    }
}

TEST(LauncherPlay, ServerChoiceTable) {
    // settings_reset puts S back to its defaults, so S.host holds the host chosen when neither
    // --server nor the manifest names one.
    settings_reset();
    const std::string builtin = S.host;  // the built-in game server host
    ASSERT_FALSE(builtin.empty());
    // The host comes from --server, else the manifest, else the built-in host. The port comes from
    // that text after its last colon, else the manifest port, else 7979. For example, "[::1]:4000"
    // splits into host "[::1]" and port 4000. Port text that is 0, above 65535, letters or empty
    // is ignored, and the port chosen without it stays.
    struct Case {
        const char* name;
        const char* server_arg;
        const char* manifest_host;
        int manifest_port;
        std::string host;
        unsigned port;
    } cases[] = {
        {"--server with port beats the manifest port", "srv.example:5000", "m.example", 7000, "srv.example", 5000},
        {"--server without port, no manifest port", "srv.example", "", 0, "srv.example", 7979},
        {"--server without port takes the manifest port", "srv.example", "m.example", 7000, "srv.example", 7000},
        {"manifest host and port", "", "m.example", 7000, "m.example", 7000},
        {"manifest host with its own port", "", "m.example:6000", 7000, "m.example", 6000},
        {"nothing named: built-in host", "", "", 0, builtin, 7979},
        {"the last colon splits", "[::1]:4000", "", 0, "[::1]", 4000},
        {"port out of range keeps the chosen one", "srv.example:70000", "", 7000, "srv.example", 7000},
        {"port zero keeps the chosen one", "srv.example:0", "", 0, "srv.example", 7979},
        {"letters keep the chosen one", "srv.example:abc", "", 7000, "srv.example", 7000},
        {"empty port keeps the chosen one", "srv.example:", "", 0, "srv.example", 7979},
        {"highest port", "srv.example:65535", "", 0, "srv.example", 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = status(UPD_READY, "0.3.0");
        snprintf(u->manifest.server_host, sizeof u->manifest.server_host, "%s", c.manifest_host);
        u->manifest.server_port = c.manifest_port;
        char host[128];
        // port starts at 1, which no case expects, so each case shows that the call wrote it.
        unsigned port = 1;
        launcher_pick_server(c.server_arg, u.get(), host, sizeof host, &port);
        EXPECT_EQ(std::string(host), c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(LauncherTexts, HeaderAndPanelTexts) {
    struct Case {
        int state;
        const char* installed;
        const char* newest;
        const char* version_line;
        const char* heading;
        // An empty installed version prints as "-" and an empty newest version as "?". The heading
        // adds "in <version>" only when the manifest names one. The empty-panel text is
        // "checking..." for IDLE and CHECKING and "-" otherwise.
        const char* empty;
    } cases[] = {
        {UPD_IDLE, "", "", "installed -   -   newest ?", "What's new", "checking..."},
        {UPD_CHECKING, "0.2.9", "", "installed 0.2.9   -   newest ?", "What's new", "checking..."},
        {UPD_INSTALLING, "0.2.9", "0.3.0", "installed 0.2.9   -   newest 0.3.0", "What's new in 0.3.0", "-"},
        {UPD_READY, "0.3.0", "0.3.0", "installed 0.3.0   -   newest 0.3.0", "What's new in 0.3.0", "-"},
        {UPD_FAILED, "", "", "installed -   -   newest ?", "What's new", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version_line);
        auto u = status(c.state, c.installed);
        snprintf(u->manifest.version, sizeof u->manifest.version, "%s", c.newest);
        char line[96], heading[64];
        launcher_version_line(u.get(), line, sizeof line);
        notes_heading(u.get(), heading, sizeof heading);
        EXPECT_STREQ(line, c.version_line);
        EXPECT_STREQ(heading, c.heading);
        EXPECT_STREQ(notes_empty_text(c.state), c.empty);
    }
}

// Each wheel notch moves the scroll 30 px, and a negative wheel scrolls down. From 0, wheel -1
// gives 30; from 30, wheel -2 gives 90. The result is clamped to 0..overflow even when the pointer
// is off the panel or the wheel is 0, and a NaN scroll becomes 0.
TEST(LauncherNotes, ScrollUpdateTable) {
    struct Case {
        const char* name;
        float scroll, overflow;
        bool over;
        float wheel;
        float want;
    } cases[] = {
        {"wheel down over the panel", 0, 500, true, -1, 30},
        {"two steps", 30, 500, true, -2, 90},
        {"wheel up", 90, 500, true, 1, 60},
        {"not over the panel", 60, 500, false, -3, 60},
        {"stops at the top", 20, 500, true, 1, 0},
        {"stops at the last line", 480, 500, true, -1, 500},
        {"clamped without wheel", 700, 500, false, 0, 500},
        {"no overflow", 0, 0, true, -4, 0},
        {"overflow shrank", 300, 120, false, 0, 120},
        {"negative kept at 0", -5, 500, false, 0, 0},
        {"NaN becomes 0", NAN, 500, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float s = c.scroll;
        notes_scroll_update(&s, c.overflow, c.over, c.wheel);
        EXPECT_FLOAT_EQ(s, c.want);
    }
}

// ---------------------------------------------------------------- the window

struct Line {
    std::string text;
    float y;
};
// The hook is a plain function pointer with no context, so it appends to this global. Each test
// clears it before the layout it inspects.
std::vector<Line> g_lines;
void record_line(const char* line, float y) { g_lines.push_back({line, y}); }

// Words of release notes, cycled to make notes of any length.
std::string words_note(size_t first, size_t count, size_t max_len = 399) {
    static const char* const W[] = {"Fixed", "the", "axe", "swing", "so", "logs", "split", "cleanly;", "wolves",
                                    "now", "circle", "before", "they", "bite,", "and", "the", "village", "well",
                                    "gives", "water", "again.", "Quicker", "start", "on", "older", "machines."};
    std::string s;
    for (size_t i = 0; i < count; i++) {
        std::string w = W[(first + i) % (sizeof W / sizeof W[0])];
        // The joining space counts only when s already holds a word, so the first word needs just
        // its own length.
        if (s.size() + (s.empty() ? 0 : 1) + w.size() > max_len) break;
        if (!s.empty()) s += ' ';
        s += w;
    }
    return s;
}

// Splits on each single space, so "a  b" gives "a", "" and "b", and an empty string gives one
// empty word. Joining the parts with single spaces rebuilds the input.
std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        size_t e = s.find(' ', i);
        out.push_back(s.substr(i, e == std::string::npos ? std::string::npos : e - i));
        if (e == std::string::npos) break;
        i = e + 1;
    }
    return out;
}

// The amber the scroll thumb, bullets and progress fill are checked against, always with a
// tolerance.
const Color AMBER = {230, 190, 110, 255};

// One hidden window is shared by the whole suite. SetUp resets the globals that launcher_frame
// reads, so each test starts from the same screen.
class LauncherWindow : public ::testing::Test {
protected:
    static std::string root;

    static void SetUpTestSuite() {
        // XDG config and data point into a fresh temporary tree before the window opens. The
        // client.cfg that Play writes then lands under root/config, where
        // PlayStoresNameAndServerBeforeStarting reads it.
        root = make_temp_dir("launcher-main");
        mkdir((root + "/config").c_str(), 0700);
        mkdir((root + "/data").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        // SetTargetFPS(0) lifts raylib's frame cap, so frames run back to back.
        if (launcher_open_window(true)) SetTargetFPS(0);
    }
    static void TearDownTestSuite() {
        // ui_shutdown and CloseWindow run only if the window ever opened.
        if (IsWindowReady()) {
            ui_shutdown();
            CloseWindow();
        }
        // Clears any test's URL opener script before its directory is removed.
        gfx_set_url_opener(nullptr);
        rm_tree(root);
    }
    void SetUp() override {
        // Clears the name, message, server, scroll, settings and line hook, so no test sees
        // another's state.
        ASSERT_TRUE(IsWindowReady()) << "no window (SDL_VIDEODRIVER=offscreen expected)";
        g_nick[0] = g_msg[0] = g_server[0] = 0;
        g_notes_scroll = 0;
        settings_reset();
        notes_set_line_hook(nullptr);
        g_lines.clear();
        // Park the pointer on an empty spot of the screen.
        gfx_push_mouse_move(400, 500);
        // A fresh run and a CHECKING status with nothing installed, so Play starts disabled. One
        // frame draws that screen before the test begins.
        run = LauncherRun{};
        u = status(UPD_CHECKING, "");
        frame();
    }
    void TearDown() override { notes_set_line_hook(nullptr); }

    LauncherRun run = {};
    std::unique_ptr<UpdStatus> u;

    // launcher_frame's result; the tests read false as the loop ending.
    bool frame() { return launcher_frame(&run, u.get()); }
    // Events pushed now are collected at the end of the next frame and acted
    // on in the frame after it.
    bool frames_after_input() {
        // The second frame's result is returned, so a caller sees whether acting on the input
        // ended the loop.
        frame();
        return frame();
    }
    // Reads the whole screen. If the capture fails it returns {1, 2, 3, 4}, which matches no
    // expected colour, so the check fails instead of reading null data.
    static Color pixel(int x, int y) {
        Image im = LoadImageFromScreen();
        Color c = im.data ? GetImageColor(im, x, y) : Color{1, 2, 3, 4};
        UnloadImage(im);
        return c;
    }
    // Compares only red, green and blue, ignoring alpha. A tolerance of 0 demands an exact match.
    static bool near(Color a, Color b, int tol) {
        return abs(a.r - b.r) <= tol && abs(a.g - b.g) <= tol && abs(a.b - b.b) <= tol;
    }
    // Note i starts three words further along the list than note i - 1, so neighbouring notes
    // differ. len caps each note's length, and notes_count is set after the texts are written.
    void fill_notes(int count, size_t len) {
        for (int i = 0; i < count; i++) {
            std::string n = words_note((size_t)i * 3, 400, len);
            snprintf(u->manifest.notes[i], sizeof u->manifest.notes[i], "%s", n.c_str());
        }
        u->manifest.notes_count = count;
    }
};
std::string LauncherWindow::root;

TEST_F(LauncherWindow, NameEditingFromTheCharacterQueue) {
    struct Step {
        // Step: what is typed and whether Backspace is pressed in one frame.
        const char* text;  // typed this frame (null: none)
        int backspace;     // 0 none, 1 press, 2 auto-repeat
    };
    struct Case {
        const char* name;
        const char* start;
        std::vector<Step> steps;
        const char* want;
    } cases[] = {
        {"typing", "", {{"Ann", 0}}, "Ann"},
        {"over several frames", "", {{"An", 0}, {"n", 0}, {"a", 0}}, "Anna"},
        {"a 20th character is dropped", "", {{"abcdefghijklmnopqrstuvwxy", 0}}, "abcdefghijklmnopqrs"},
        {"full name takes nothing more", "abcdefghijklmnopqrs", {{"z", 0}}, "abcdefghijklmnopqrs"},
        {"characters above 126 are dropped", "", {{"Bj\xc3\xb6rn \xe2\x80\x94 \xc3\xa9", 0}}, "Bjrn  "},
        {"control characters are dropped", "", {{"a\tb\x7f" "c", 0}}, "abc"},
        {"space and every kind of quote", "", {{" \"q'`~!{}", 0}}, " \"q'`~!{}"},
        {"backspace removes the last", "Anna", {{nullptr, 1}}, "Ann"},
        {"auto-repeat removes one more each", "Anna", {{nullptr, 1}, {nullptr, 2}, {nullptr, 2}}, "A"},
        {"backspace on an empty name", "", {{nullptr, 1}, {nullptr, 2}}, ""},
        {"typed then erased in one frame", "", {{"ab", 1}}, "a"},
        {"erase then retype at the limit", "abcdefghijklmnopqrs", {{nullptr, 1}, {"Z", 0}}, "abcdefghijklmnopqrZ"},
    };
    // Each case starts the name from c.start. A Backspace release is pushed after the frame that
    // saw the press, so the press and release fall in different frames.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snprintf(g_nick, sizeof g_nick, "%s", c.start);
        for (const Step& s : c.steps) {
            if (s.text) gfx_push_text(s.text);
            if (s.backspace) {
                gfx_push_key(KEY_BACKSPACE, true, s.backspace == 2);
            }
            frame();
            if (s.backspace) gfx_push_key(KEY_BACKSPACE, false, false);
        }
        // Lets the last step's input be collected and read before the name is checked.
        frames_after_input();
        EXPECT_STREQ(g_nick, c.want);
        EXPECT_STREQ(g_msg, "");  // Play is disabled while checking
    }
}

TEST_F(LauncherWindow, TypedTextShowsFromTheFrameAfterItIsRead) {
    // Brightest pixel of a stretch of the name field right of the caret's
    // place for an empty name.
    auto field_light = [&] {
        Image im = LoadImageFromScreen();
        int best = 0;
        // The rows and columns sampled lie inside the name field, right of where the caret sits
        // for an empty name.
        for (int y = 182; y < 200; y++)
            for (int x = 60; x < 100; x++) {
                Color c = GetImageColor(im, x, y);
                best = std::max(best, c.r + c.g + c.b);
            }
        UnloadImage(im);
        return best;
    };
    gfx_push_text("WWW");
    frame();  // collects the typing
    frame();  // reads it, after the field was drawn
    EXPECT_STREQ(g_nick, "WWW");
    // After the reading frame the field still shows the empty name: dark, under 200 of a possible
    // 765. The next frame draws "WWW", and the same box passes 500.
    EXPECT_LT(field_light(), 200);
    frame();
    EXPECT_GT(field_light(), 500);
}

TEST_F(LauncherWindow, StatusLinesAppearOnlyWithTheirText) {
    // Brightest pixel in a box of the screen.
    auto light = [&](int x0, int y0, int x1, int y1) {
        Image im = LoadImageFromScreen();
        int best = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                Color c = GetImageColor(im, x, y);
                best = std::max(best, c.r + c.g + c.b);
            }
        UnloadImage(im);
        return best;
    };
    struct Case {
        const char* name;
        const char* message;  // the worker's status line
        const char* msg;      // the launcher's message line
        bool updated;
    } cases[] = {
        {"nothing", "", "", false},
        {"status only", "Checking for updates...", "", false},
        {"message line", "", "Type your name first", false},
        {"launcher updated", "", "", true},
    };
    // Each case sets the worker's status line, the launcher's message and the launcher-updated
    // flag. It then checks each line's box separately, so a line drawn without its text fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snprintf(u->message, sizeof u->message, "%s", c.message);
        snprintf(g_msg, sizeof g_msg, "%s", c.msg);
        u->launcher_updated = c.updated;
        frame();
        // Status at (40, H - 70) in 16 px, message at (40, H - 46) in 14 px,
        // the note at (380, H - 44) in 12 px.
        EXPECT_EQ(light(40, 452, 300, 468) > 500, c.message[0] != 0);
        EXPECT_EQ(light(40, 476, 300, 490) > 500, c.msg[0] != 0);
        EXPECT_EQ(light(380, 478, 700, 490) > 500, c.updated);
    }
}

TEST_F(LauncherWindow, NoteLayoutTable) {
    // x250 is longer than the 199 characters a word keeps; x199 is what remains of it.
    std::string x250(250, 'x'), x199(199, 'x');
    struct Case {
        const char* name;
        std::string note;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty note: no line, only the gap", "", {}},
        {"one word", "Fixes", {"Fixes"}},
        {"a line feed breaks the line", "first\nsecond", {"first", "second"}},
        {"an empty line between", "one\n\ntwo", {"one", "", "two"}},
        {"a trailing line feed adds nothing", "last\n", {"last"}},
        {"two spaces give an empty word", "a  b", {"a  b"}},
        {"a word keeps its first 199 characters", x250, {x199}},
        {"a cut word still wraps what follows", x250 + " tail", {x199, "tail"}},
    };
    notes_set_line_hook(record_line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        // Measures only, at y 100. Each line takes 16 px and the note adds a 6 px gap. For
        // example, "first\nsecond" gives 2 lines, height 38, at y 100 and 116; an empty note gives
        // just 6.
        float h = notes_layout(c.note.c_str(), 0, 100, false);
        EXPECT_FLOAT_EQ(h, 16.0f * c.lines.size() + 6);
        ASSERT_EQ(g_lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); i++) {
            EXPECT_EQ(g_lines[i].text, c.lines[i]);
            EXPECT_FLOAT_EQ(g_lines[i].y, 100 + 16.0f * i);
        }
    }
}

TEST_F(LauncherWindow, NotesWrapGreedilyWithinTheTextWidth) {
    // Notes of 60 short words, and of 399 characters, in the real 12 px face.
    std::vector<std::string> notes = {words_note(0, 60), words_note(5, 400), words_note(11, 400)};
    ASSERT_EQ(split_words(notes[0]).size(), 60u);
    ASSERT_GE(notes[1].size(), 390u);
    notes_set_line_hook(record_line);
    for (const std::string& note : notes) {
        SCOPED_TRACE(note);
        g_lines.clear();
        float h = notes_layout(note.c_str(), 0, 0, false);
        ASSERT_GE(g_lines.size(), 3u);
        EXPECT_FLOAT_EQ(h, 16.0f * g_lines.size() + 6);
        std::string joined;
        for (size_t i = 0; i < g_lines.size(); i++) {
            const std::string& l = g_lines[i].text;
            // 312 px is the widest a line may be in face 0. Each line must fit, and adding the
            // next line's first word must not fit.
            EXPECT_LE(ui_width(0, l.c_str()), 312) << l;
            EXPECT_FLOAT_EQ(g_lines[i].y, 16.0f * i);
            // Greedy: the next line's first word would not have fitted.
            if (i + 1 < g_lines.size()) {
                std::string more = l + " " + split_words(g_lines[i + 1].text)[0];
                EXPECT_GT(ui_width(0, more.c_str()), 312) << more;
            }
            joined += (i ? " " : "") + l;
        }
        // Joining the lines with single spaces must rebuild the note, so wrapping only turns
        // spaces into breaks.
        EXPECT_EQ(joined, note);  // nothing lost, nothing added
    }
    // Drawing lays the note out exactly as measuring does.
    g_lines.clear();
    notes_layout(notes[0].c_str(), 0, 0, false);
    std::vector<Line> measured = g_lines;
    g_lines.clear();
    BeginDrawing();
    // Drawing at (442, 84) must report the same lines, each moved 84 px down, so the hook gets
    // screen y when drawing.
    notes_layout(notes[0].c_str(), 442, 84, true);
    EndDrawing();
    ASSERT_EQ(g_lines.size(), measured.size());
    for (size_t i = 0; i < measured.size(); i++) {
        EXPECT_EQ(g_lines[i].text, measured[i].text);
        EXPECT_FLOAT_EQ(g_lines[i].y, measured[i].y + 84);
    }
}

TEST_F(LauncherWindow, PanelScrollsWithTheWheelOnlyOverItAndStopsAtTheEnds) {
    u->state = UPD_READY;
    // 40 notes of up to 399 characters are far taller than the 268 px text area. overflow is
    // therefore the largest scroll.
    fill_notes(40, 399);
    float total = notes_total_height(u.get());
    ASSERT_GT(total, 268);
    float overflow = total - 268;
    // over is inside the notes panel and outside is left of it. Each step starts from the scroll
    // the previous step left.
    const Vector2 over = {600, 200}, outside = {200, 400};
    struct Step {
        const char* name;
        Vector2 mouse;
        float wheel;
        float want;
    } steps[] = {
        {"outside the panel nothing moves", outside, -1, 0},
        {"one step down", over, -1, 30},
        {"two more", over, -2, 90},
        {"one up", over, 1, 60},
        {"outside again", outside, -5, 60},
        {"far up stops at the top", over, 10, 0},
        {"far down stops at the last line", over, -1000, overflow},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        gfx_push_mouse_move(s.mouse.x, s.mouse.y);
        gfx_push_wheel(s.wheel);
        frames_after_input();
        EXPECT_FLOAT_EQ(g_notes_scroll, s.want);
    }
    // Scrolled to the end, the last line ends a gap above the bottom of the
    // text area (84 + 268).
    notes_set_line_hook(record_line);
    g_lines.clear();
    frame();
    ASSERT_FALSE(g_lines.empty());
    // The last line's top plus 16 px for the line and 6 px for the gap lands on 352, the text
    // area's bottom.
    EXPECT_FLOAT_EQ(g_lines.back().y + 16 + 6, 84 + 268);
    // The scroll bar's thumb sits at the bottom of its track: amber there,
    // not at the top.
    Color bottom = pixel(777, 84 + 268 - 3), top = pixel(777, 86);
    EXPECT_TRUE(near(bottom, AMBER, 40)) << (int)bottom.r << "," << (int)bottom.g << "," << (int)bottom.b;
    EXPECT_FALSE(near(top, AMBER, 40));
}

TEST_F(LauncherWindow, EveryLineInViewIsDrawnAtItsPlace) {
    u->state = UPD_READY;
    fill_notes(40, 399);
    float overflow = notes_total_height(u.get()) - 268;
    // Where note k starts in the notes' own coordinates.
    auto start_of = [&](int k) {
        float t = 0;
        for (int i = 0; i < k; i++) t += notes_layout(u->manifest.notes[i], 0, 0, false);
        return t;
    };
    notes_set_line_hook(record_line);
    // Besides plain positions: note 1's last line just reaching into view at
    // the top (its bottom, 6 px below that line, 10 px into the area), and
    // note 10 starting on the area's last pixel row.
    const float scrolls[] = {0, 137, 1500, overflow, start_of(2) - 10, start_of(10) - 267};
    for (float scroll : scrolls) {
        SCOPED_TRACE(scroll);
        g_notes_scroll = scroll;
        g_lines.clear();
        frame();
        std::vector<Line> seen = g_lines;
        // The measuring pass lays out every note from 0; the drawing pass
        // follows it. Where each line must land on screen:
        std::vector<Line> want;
        size_t i = 0;
        float note_top = 84 - scroll;
        for (int k = 0; k < 40; k++) {
            size_t first = i;
            // A note's height less the 6 px gap, divided by 16, is its line count; for example, 70
            // gives (70 - 6) / 16 = 4. i therefore counts the lines the measuring pass reported,
            // and every record after them comes from drawing.
            i += (size_t)((notes_layout(u->manifest.notes[k], 0, 0, false) - 6) / 16);
            ASSERT_LE(i, seen.size());
            for (size_t j = first; j < i; j++) {
                float y = note_top + seen[j].y;
                // A line is expected when any of its 16 rows overlaps the area from y 84 to 352.
                if (y + 16 > 84 && y < 84 + 268) want.push_back({seen[j].text, y});
            }
            note_top += 16.0f * (float)(i - first) + 6;
        }
        std::vector<Line> drawn(seen.begin() + (long)i, seen.end());
        ASSERT_FALSE(want.empty());
        for (const Line& w : want) {
            bool found = false;
            // Text and y must both match exactly, so a line drawn a fraction off its place counts
            // as missing.
            for (const Line& d : drawn) found = found || (d.text == w.text && d.y == w.y);
            EXPECT_TRUE(found) << "line at " << w.y << ": " << w.text;
        }
        // Notes far out of view are not laid out again.
        EXPECT_LT(drawn.size(), i / 2);
    }
}

TEST_F(LauncherWindow, EveryBulletInViewIsDrawn) {
    // An empty first note (6 px high, its bullet's centre 8 px below its
    // top, radius 2.2), then notes long enough to scroll.
    u->state = UPD_READY;
    fill_notes(12, 399);
    // Clearing the first byte turns note 0 into an empty note: no text lines, only its bullet and
    // 6 px gap.
    u->manifest.notes[0][0] = 0;
    // Brightest pixel of the bullet column (x 445..449) in rows of the text
    // area: amber is far brighter than the panel.
    auto bullet_light = [&](int y0, int y1) {
        Image im = LoadImageFromScreen();
        int best = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 445; x < 450; x++) {
                Color c = GetImageColor(im, x, y);
                best = std::max(best, c.r + c.g + c.b);
            }
        UnloadImage(im);
        return best;
    };
    // The empty note's dot spans 84 - scroll + 5.8 .. 84 - scroll + 10.2;
    // the next note's dot starts 6 px lower. A partly covered pixel still
    // shows well above the dark panel.
    struct Case {
        const char* name;
        float scroll;
        int y0, y1;  // rows looked at
        bool drawn;
    } cases[] = {
        {"whole dot in view", 0, 90, 94, true},
        {"the dot's centre on the clip edge", 8, 84, 85, true},
        {"the dot's lower edge 0.7 px inside", 9.5f, 84, 85, true},
        {"the dot wholly above, the next one not yet in the row", 10.8f, 84, 85, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_notes_scroll = c.scroll;
        frame();
        // The frame must leave the scroll where the case set it, so the position tested is the one
        // intended.
        ASSERT_EQ(g_notes_scroll, c.scroll);
        EXPECT_EQ(bullet_light(c.y0, c.y1) > 150, c.drawn) << bullet_light(c.y0, c.y1);
    }
}

TEST_F(LauncherWindow, IdleWaitsForTheCaretAndWakesForInputStatusAndTyping) {
    static UpdStatus drawn;
    // What ended the wait is told apart by the result (true: the caret's
    // blink alone), not by the clock, so slow frames do not matter.
    struct Case {
        const char* name;
        std::function<void()> act;  // after the frame, before waiting
        bool blink;
    } cases[] = {
        {"nothing happens: sleeps until the caret blinks", [] {}, true},
        {"a key", [] { gfx_push_key(KEY_A, true, false); }, false},
        {"the pointer moves", [] { gfx_push_mouse_move(300, 300); }, false},
        {"the wheel", [] { gfx_push_wheel(-1); }, false},
        {"a new status", [&] { u->progress = 0.5f; }, false},
        {"a new message", [&] { snprintf(u->message, sizeof u->message, "Downloading"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame reads the clock after this, so its caret blinks no
        // sooner than this time's does (a slow frame may see it blink).
        double blink = launcher_caret_change(GetTime());
        frame();
        // The status as this frame drew it. launcher_idle compares it with u to notice a new
        // status or message.
        drawn = *u;
        // A frame that took no typing leaves nothing changed for the next frame to show.
        EXPECT_FALSE(run.changed);
        c.act();
        // launcher_idle returns true only when the caret's blink ended the wait; any input or
        // status change returns false.
        EXPECT_EQ(launcher_idle(&run, &drawn, u.get()), c.blink);
        if (c.blink) {
            EXPECT_GE(GetTime(), blink - 0.001);  // the caret's test rounds the clock to float
        }
        // Releases A, pressed only in the key case, and lets the frames consume all pushed input,
        // so the next case starts with an empty queue.
        gfx_push_key(KEY_A, false, false);
        frames_after_input();
    }
    // A frame that takes typing in changes what the next one shows: no wait.
    gfx_push_text("x");
    frame();  // collects the text
    drawn = *u;
    frame();  // reads it into the name after drawing the field
    EXPECT_TRUE(run.changed);
    EXPECT_FALSE(launcher_idle(&run, &drawn, u.get()));
    EXPECT_STREQ(g_nick, "x");
    // The frame after it changes nothing more.
    frame();
    EXPECT_FALSE(run.changed);
}

TEST_F(LauncherWindow, ShortNotesNeitherScrollNorShowABar) {
    u->state = UPD_READY;
    // Three notes of at most 60 characters fit in the 268 px area, so there is nothing to scroll.
    fill_notes(3, 60);
    ASSERT_LE(notes_total_height(u.get()), 268);
    gfx_push_mouse_move(600, 200);
    gfx_push_wheel(-3);
    frames_after_input();
    EXPECT_EQ(g_notes_scroll, 0);
    // Where the bar's track would be, the panel looks as it does without
    // any notes; with many notes the track shows there.
    Color track = pixel(777, 300);
    u->manifest.notes_count = 0;
    frame();
    Color plain = pixel(777, 300);
    // Where the track would be, the pixel must exactly match the panel with no notes. With 40 long
    // notes it must differ by more than 4, so a faint track is still detected.
    EXPECT_TRUE(near(track, plain, 0));
    fill_notes(40, 399);
    frame();
    Color with_bar = pixel(777, 300);
    EXPECT_FALSE(near(with_bar, plain, 4));
}

TEST_F(LauncherWindow, PlayFaceFollowsItsState) {
    struct Case {
        const char* name;
        int state;
        const char* installed;
        Vector2 mouse;
        Color face;
    } cases[] = {
        {"disabled while checking", UPD_CHECKING, "0.2.9", {400, 500}, {70, 60, 48, 255}},
        {"disabled and hovered", UPD_FAILED, "", {60, 266}, {70, 60, 48, 255}},
        {"enabled", UPD_READY, "0.3.0", {400, 500}, {214, 166, 74, 255}},
        {"enabled and hovered", UPD_FALLBACK, "0.2.9", {60, 266}, {232, 186, 96, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u = status(c.state, c.installed);
        gfx_push_mouse_move(c.mouse.x, c.mouse.y);
        frames_after_input();
        Color got = pixel(52, 266);
        EXPECT_TRUE(near(got, c.face, 0)) << (int)got.r << "," << (int)got.g << "," << (int)got.b;
    }
}

TEST_F(LauncherWindow, PlayClicksAndEnter) {
    const Vector2 play = {140, 266};
    struct Case {
        const char* name;
        int state;
        const char* installed;
        const char* nick;
        bool click;  // else Enter
        const char* msg;
    } cases[] = {
        {"disabled Play ignores a click", UPD_CHECKING, "0.2.9", "", true, ""},
        {"disabled Play ignores Enter", UPD_INSTALLING, "0.2.9", "Ann", false, ""},
        {"a click without a name asks for one", UPD_READY, "0.3.0", "", true, "Type your name first"},
        {"Enter without a name does nothing", UPD_READY, "0.3.0", "", false, ""},
        {"a start that fails shows why", UPD_READY, "0.3.0", "Ann", true, "The game is not installed yet"},
        {"Enter starts too", UPD_FALLBACK, "0.2.9", "Ann", false, "The game is not installed yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u = status(c.state, c.installed);
        g_msg[0] = 0;
        snprintf(g_nick, sizeof g_nick, "%s", c.nick);
        // The press and release each get two frames, so the click completes over Play before the
        // result is checked.
        if (c.click) {
            gfx_push_mouse_move(play.x, play.y);
            gfx_push_mouse_button(MOUSE_BUTTON_LEFT, true);
            frames_after_input();
            gfx_push_mouse_button(MOUSE_BUTTON_LEFT, false);
        } else {
            gfx_push_key(KEY_ENTER, true, false);
            frames_after_input();
            gfx_push_key(KEY_ENTER, false, false);
        }
        // The loop keeps running in every case. Nothing is installed here, so a start always fails
        // with its message and started stays false.
        EXPECT_TRUE(frames_after_input());
        EXPECT_STREQ(g_msg, c.msg);
        EXPECT_FALSE(run.started);
        // Moves the pointer off Play so the next case does not begin hovering it.
        gfx_push_mouse_move(400, 500);
        frames_after_input();
    }
}

TEST_F(LauncherWindow, PlayStoresNameAndServerBeforeStarting) {
    u = status(UPD_READY, "0.3.0");
    snprintf(u->manifest.server_host, sizeof u->manifest.server_host, "m.example");
    u->manifest.server_port = 7000;
    // The --server port 5000 must win over the manifest's 7000, and the quotes in the name must be
    // stored as typed.
    snprintf(g_server, sizeof g_server, "srv.example:5000");
    snprintf(g_nick, sizeof g_nick, "Ann \"Q\"");
    ASSERT_TRUE(settings_dir());
    gfx_push_key(KEY_ENTER, true, false);
    frames_after_input();
    EXPECT_STREQ(S.nick, "Ann \"Q\"");
    EXPECT_STREQ(S.host, "srv.example");
    EXPECT_EQ(S.port, 5000);
    // The file is read from the XDG config set in SetUpTestSuite, so it shows that settings were
    // saved before the start was attempted.
    std::string cfg = read_file(root + "/config/Quarrin/client.cfg");
    EXPECT_NE(cfg.find("nick=Ann \"Q\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("host=srv.example\nport=5000\n"), std::string::npos) << cfg;
    // The start failed (nothing installed here): Play stays available.
    EXPECT_STREQ(g_msg, "The game is not installed yet");
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(launcher_play_enabled(u.get(), run.started));
}

TEST_F(LauncherWindow, QuitHomepageAndEscape) {
    // Escape never closes the launcher.
    gfx_push_key(KEY_ESCAPE, true, false);
    EXPECT_TRUE(frames_after_input());
    EXPECT_FALSE(WindowShouldClose());
    gfx_push_key(KEY_ESCAPE, false, false);

    // Homepage opens the home page, as one argument.
    std::string opener = root + "/opener", record = root + "/opened";
    // The opener script records the argument count and the first argument. It writes a temporary
    // file and renames it, so the test never reads a half-written record.
    ASSERT_TRUE(write_file(opener, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + ".tmp'\nmv '" + record +
                                       ".tmp' '" + record + "'\n",
                           0700));
    gfx_set_url_opener(opener.c_str());
    gfx_push_mouse_move(200, 330);
    gfx_push_mouse_button(MOUSE_BUTTON_LEFT, true);
    frames_after_input();
    gfx_push_mouse_button(MOUSE_BUTTON_LEFT, false);
    EXPECT_TRUE(frames_after_input());
    // Polls up to 500 times, 10 ms apart (5 s), for the record to appear.
    for (int i = 0; i < 500 && !exists(record); i++) usleep(10000);
    EXPECT_EQ(read_file(record), std::string("1|") + LAUNCHER_HOMEPAGE);
    gfx_set_url_opener(nullptr);

    // A press on Quit that is released elsewhere does nothing; a click ends
    // the loop.
    gfx_push_mouse_move(300, 266);
    gfx_push_mouse_button(MOUSE_BUTTON_LEFT, true);
    gfx_push_mouse_move(300, 400);
    gfx_push_mouse_button(MOUSE_BUTTON_LEFT, false);
    EXPECT_TRUE(frames_after_input());
    gfx_push_mouse_move(300, 266);
    gfx_push_mouse_button(MOUSE_BUTTON_LEFT, true);
    EXPECT_TRUE(frames_after_input());
    gfx_push_mouse_button(MOUSE_BUTTON_LEFT, false);
    frame();
    // The release's frame collects it, and the frame after acts on it and returns false.
    EXPECT_FALSE(frame());
}

TEST_F(LauncherWindow, ProgressFillIsClampedAndSkippedWhenTiny) {
    // Row through the middle of the bar (y 428..440 at H = 520).
    auto row = [&](float progress) {
        u->progress = progress;
        frame();
        Image im = LoadImageFromScreen();
        std::vector<Color> out;
        for (int x = 30; x < 800; x++) out.push_back(GetImageColor(im, x, 434));
        UnloadImage(im);
        return out;
    };
    auto amber_at = [&](const std::vector<Color>& r, int x) { return near(r[(size_t)(x - 30)], AMBER, 8); };
    std::vector<Color> empty = row(0);
    EXPECT_FALSE(amber_at(empty, 60));
    struct Case {
        const char* name;
        float progress;
        bool same_as_empty;
    } cases[] = {
        {"NaN", NAN, true}, {"negative", -2, true}, {"0.5 %", 0.005f, true}, {"2 %", 0.02f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Color> r = row(c.progress);
        bool same = true;
        for (size_t i = 0; i < r.size(); i++) same = same && near(r[i], empty[i], 0);
        EXPECT_EQ(same, c.same_as_empty);
    }
    std::vector<Color> half = row(0.5f);
    EXPECT_TRUE(amber_at(half, 60));
    EXPECT_TRUE(amber_at(half, 400));
    // At 0.5 the fill covers x 60 and 400 but not 440.
    EXPECT_FALSE(amber_at(half, 440));
    // Far beyond 1 the fill still ends where the track ends (x 780).
    std::vector<Color> over = row(40);
    std::vector<Color> full = row(1);
    EXPECT_TRUE(amber_at(full, 770));
    // Progress 40 must draw exactly what progress 1 draws. ASSERT stops at the first differing
    // pixel instead of reporting hundreds.
    for (size_t i = 0; i < over.size(); i++) ASSERT_TRUE(near(over[i], full[i], 0)) << "x " << i + 30;
    EXPECT_FALSE(amber_at(over, 790));
}

}  // namespace
