// The small in-game menu Esc opens: volume, full screen, resume and quit.
// The decisions are kept apart from the drawing so they can be checked
// without a window.
#pragma once
#include "platform/types.h"

enum { MENU_VOLUME = 0, MENU_FULLSCREEN, MENU_RESUME, MENU_QUIT, MENU_ITEMS };

// What a menu action asks the host to do.
enum { MENU_NOTHING = 0, MENU_CLOSE, MENU_EXIT, MENU_SET_VOLUME, MENU_SET_FULLSCREEN };

struct Menu {
    bool open;
    int selected;  // MENU_*
    float volume;  // 0-1, in steps of 0.1
    bool fullscreen;
};

// Opens the menu with the current volume and window mode.
void menu_open(Menu *m, float volume, bool fullscreen);
// One key press while open (KEY_UP/DOWN select, LEFT/RIGHT change the
// volume, ENTER/SPACE activate, ESCAPE closes). Returns MENU_* action; the
// new value is in *m.
int menu_key(Menu *m, int key);
// A click at (x, y) on a width x height screen.
int menu_click(Menu *m, float x, float y, int width, int height);
// The menu's box on the screen and the box of item i.
Rectangle menu_box(int width, int height);
Rectangle menu_item_box(int i, int width, int height);
void menu_draw(const Menu *m, int width, int height);
