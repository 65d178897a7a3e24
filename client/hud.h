// UI kit text layer: eight font slots over three embedded typefaces, and the
// text helpers shared by the launcher screen and the in-game HUD (plain and
// shadowed text, width, panels, key caps, rich text with wrapping).
#pragma once
#include "platform/gfx.h"
#include "platform/types.h"

enum { UI_SLOTS = 8, UI_GLYPHS = 230 };

// The kit's bright gold (HUD texts, ornaments).
constexpr Color C_GOLD = {255, 214, 90, 255};

// Nominal pixel size of each slot. Glyphs are rasterised at twice this size
// and drawn at it.
extern const float SIZES[UI_SLOTS];
// Code points every slot holds: U+0020..U+00FF and six typographic marks.
// The list names U+00B7 twice; the font loader ignores the repeat.
extern const int UI_CODEPOINTS[UI_GLYPHS];
extern Font g_font[UI_SLOTS];

// Loads all eight slots; call once after the window exists.
void ui_init();
// Loads only the slots whose bit is set (bit n: slot n); the others stay
// empty and draw nothing. For a program that never uses some sizes, whose
// atlases would only take memory.
void ui_init_slots(unsigned mask);
// Releases the fonts (window teardown, tests).
void ui_shutdown();
Font ui_font(int slot);
float ui_size(int slot);

// Text at whole-pixel positions (floor of x and y), spacing 0.
void ui_text(int slot, const char* text, float x, float y, Color colour);
// The same over a black shadow at (+1, +2) with 65 % of the colour's alpha.
void ui_text_shadow(int slot, const char* text, float x, float y, Color colour);
float ui_width(int slot, const char* text);
// Dark rounded panel (12 px corners) with a shadow; alpha 0..1.
void ui_panel(Rectangle rect, float alpha);
// A keyboard-key cap with its label, top-left at (x, y).
void ui_kbd(const char* text, float x, float y);
float ui_kbd_w(const char* text);

// Rich text, one line: "**" toggles bold, "[label]" is a key cap. Draws when
// draw is set; returns the width.
float ui_rich(const char* text, float x, float y, Color colour, bool draw);
// Rich text word-wrapped to lines of at most 262 px, 21 px apart. Returns
// the height used.
float rich_wrap(const char* text, float x, float y, Color colour, bool draw);

constexpr int RICH_WRAP_WIDTH = 262;
constexpr int RICH_LINE_HEIGHT = 21;
constexpr int RICH_WORD_MAX = 120;
constexpr int RICH_LINE_MAX = 255;

// ---------------------------------------------------------------- item icons

struct Content;

// Frees every icon texture held, then renders one 72 x 72 texture per item
// of the catalogue (at most 40). Needs the window's GL context.
void ui_icons(const Content* content);
// The item's icon, or a texture of id 0 when the number is outside 0-39 or
// no icon is loaded for it.
Texture2D ui_icon(int item);

// ---------------------------------------------------------------- game HUD

// What the game host fills each frame for the HUD.
struct HudState {
    float food;       // food meter value; below 0 the meter is empty
    float sick;       // above 0: green food meter and a pulsing vignette
    float bow_draw;   // bow draw 0..1
    float bow_hold;   // seconds the drawn bow has been held
    bool cheat;       // cheat banner
    float fade;       // fade-to-dark timer, seconds; 0 off
    uint8_t goals;    // tutorial progress bits HUD_GOAL_*
    float gauge;      // central diamond gauge fill; below 0 none
    int home;         // structure number of the home camp; negative none
    const char* hint; // context hint (rich text) or null
    bool build;       // building mode
    int build_kind;   // 0 campfire, 1 tent, 2 workbench
    const char* build_problem;  // why it cannot be placed here, or null
    double time;      // running seconds, for animations
    int fps;
    unsigned frame_ms;
    bool show_fps;
    bool help;
    bool goals_off;
    bool help_block;  // suppresses the help panel (a menu is open)
};

enum {
    HUD_GOAL_TOOLS = 0x01,  // twine, sharp stone, stone axe
    HUD_GOAL_FELL = 0x02,
    HUD_GOAL_DRAG = 0x04,
    HUD_GOAL_TENT = 0x08,
    HUD_GOAL_BENCH = 0x10,
    HUD_GOAL_HUNT = 0x20,
    HUD_GOALS_ALL = 0x3F,
};

// The HUD reads the client world (W and its queries) itself and projects
// world points with the last rendered frame's camera (render_project). The
// scene's aiming state comes through these functions, which the game host
// points at scene_focus_mark and scene_bow_k; a null member leaves out what
// needs it (the focus mark, the bow sight).
struct HudHooks {
    float (*focus_mark)(Vector3* point);  // strength 0..1 and the point
    float (*bow_k)(void);                 // bow sight visibility 0..1
};

// Sets the hooks (copied); null clears them.
void hud_hooks(const HudHooks* hooks);

// The whole HUD over the rendered frame, width x height pixels.
void hud_draw(const HudState* state, int width, int height);
void hud_focus_mark(int width, int height, double time);
void hud_bow_sight(int width, int height, float draw, float hold, double time);

// ---- the decisions behind the pictures

// The tutorial goal for the progress bits and the player's per-item totals
// (indexed by item number); writes "" and returns 0 when every goal is met.
int hud_goal_text(const Content* c, const uint16_t* totals, int goals, char* out, int cap);
// Alpha 0-255 of the fade overlay t seconds into the fade.
int hud_fade_alpha(float t);
// Food meter colour for a fill fraction.
Color hud_food_colour(float fraction, float sick);
// Colour of an axe's wear bar for the fraction of wear left.
Color hud_wear_colour(float fraction);

// Bow sight geometry; `shown` is false when nothing is drawn.
struct HudSight {
    float x, y;       // centre
    float radius;     // triskele size
    float line;       // line width
    float rotation;
    float s;          // smoothed draw progress 0..1
};
HudSight hud_sight_geometry(int width, int height, float draw, float hold, double time);

// The home marker's panel for a projected point and a label width.
Rectangle hud_home_panel(Vector2 projected, float text_width, int width, int height);
// Build panel line 1: "**name** - ingredients"; 0 when the kind is unknown.
int hud_build_line(const Content* c, int kind, char* out, int cap);

// ---- shared by the top strip and the bottom bar

// One carried slot's contents in a cell at (x, y) of the given size: icon,
// the count right-aligned at count_x (when above 1), and an axe's wear bar.
struct HudCell {
    float icon_x, icon_y, icon_size;
    float count_x, count_y;
    float wear_x, wear_y, wear_w;
};
void hud_cell_contents(int slot, const HudCell* cell);
// The arrow count and whether a bow sits in a back slot.
int hud_arrows(void);
bool hud_has_bow(void);
