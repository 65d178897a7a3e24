// The Esc menu's decisions: what each key and click changes and asks of the
// host.
#include <gtest/gtest.h>

#include "game/menu.h"
#include "platform/gfx.h"

namespace {

TEST(Menu, KeysChangeVolumeInTenthsAndSwitchFullScreen) {
    Menu m = {};
    menu_open(&m, 0.84f, false);
    EXPECT_TRUE(m.open);
    EXPECT_FLOAT_EQ(m.volume, 0.8f);  // shown in tenths
    EXPECT_EQ(m.selected, MENU_RESUME);
    EXPECT_EQ(menu_key(&m, KEY_LEFT), MENU_NOTHING);  // only on the volume row
    EXPECT_EQ(menu_key(&m, KEY_UP), MENU_NOTHING);
    EXPECT_EQ(menu_key(&m, KEY_UP), MENU_NOTHING);
    ASSERT_EQ(m.selected, MENU_VOLUME);
    EXPECT_EQ(menu_key(&m, KEY_RIGHT), MENU_SET_VOLUME);
    EXPECT_FLOAT_EQ(m.volume, 0.9f);
    EXPECT_EQ(menu_key(&m, KEY_RIGHT), MENU_SET_VOLUME);
    EXPECT_EQ(menu_key(&m, KEY_RIGHT), MENU_NOTHING);  // already full
    EXPECT_FLOAT_EQ(m.volume, 1.0f);
    EXPECT_EQ(menu_key(&m, KEY_ENTER), MENU_SET_VOLUME);  // Enter past the top wraps to silence
    EXPECT_FLOAT_EQ(m.volume, 0.0f);
    EXPECT_EQ(menu_key(&m, KEY_LEFT), MENU_NOTHING);

    EXPECT_EQ(menu_key(&m, KEY_DOWN), MENU_NOTHING);
    EXPECT_EQ(menu_key(&m, KEY_ENTER), MENU_SET_FULLSCREEN);
    EXPECT_TRUE(m.fullscreen);
    EXPECT_EQ(menu_key(&m, KEY_SPACE), MENU_SET_FULLSCREEN);
    EXPECT_FALSE(m.fullscreen);
    EXPECT_EQ(menu_key(&m, KEY_DOWN), MENU_NOTHING);
    EXPECT_EQ(menu_key(&m, KEY_DOWN), MENU_NOTHING);
    EXPECT_EQ(menu_key(&m, KEY_ENTER), MENU_EXIT);
    EXPECT_EQ(menu_key(&m, KEY_DOWN), MENU_NOTHING);  // wraps to the top
    EXPECT_EQ(m.selected, MENU_VOLUME);
    EXPECT_EQ(menu_key(&m, KEY_ESCAPE), MENU_CLOSE);
    EXPECT_FALSE(m.open);
    EXPECT_EQ(menu_key(&m, KEY_ENTER), MENU_NOTHING);  // closed: keys do nothing
}

TEST(Menu, ClicksOnTheRows) {
    const int W = 960, H = 540;
    Menu m = {};
    menu_open(&m, 0.5f, true);
    Rectangle v = menu_item_box(MENU_VOLUME, W, H);
    EXPECT_EQ(menu_click(&m, v.x + 5, v.y + 5, W, H), MENU_SET_VOLUME);  // left half turns down
    EXPECT_FLOAT_EQ(m.volume, 0.4f);
    EXPECT_EQ(menu_click(&m, v.x + v.width - 5, v.y + 5, W, H), MENU_SET_VOLUME);
    EXPECT_FLOAT_EQ(m.volume, 0.5f);
    Rectangle f = menu_item_box(MENU_FULLSCREEN, W, H);
    EXPECT_EQ(menu_click(&m, f.x + f.width / 2, f.y + f.height / 2, W, H), MENU_SET_FULLSCREEN);
    EXPECT_FALSE(m.fullscreen);
    Rectangle b = menu_box(W, H);
    EXPECT_EQ(menu_click(&m, b.x - 10, b.y - 10, W, H), MENU_NOTHING);  // outside
    Rectangle q = menu_item_box(MENU_QUIT, W, H);
    EXPECT_EQ(menu_click(&m, q.x + 1, q.y + 1, W, H), MENU_EXIT);
    Rectangle r = menu_item_box(MENU_RESUME, W, H);
    EXPECT_EQ(menu_click(&m, r.x + 1, r.y + 1, W, H), MENU_CLOSE);
    EXPECT_FALSE(m.open);
    // The rows lie inside the box and do not overlap.
    for (int i = 0; i + 1 < MENU_ITEMS; i++) {
        Rectangle a = menu_item_box(i, W, H), c = menu_item_box(i + 1, W, H);
        EXPECT_LE(a.y + a.height, c.y);
        EXPECT_GE(a.x, b.x);
        EXPECT_LE(c.y + c.height, b.y + b.height);
    }
}

}  // namespace
