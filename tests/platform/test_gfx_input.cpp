// Input as a frame sees it: synthetic events pushed through the test hook go
// through SDL's queue and are collected by EndDrawing like real ones.
#include "tests/platform/gfx_window.h"

#include <string>
#include <vector>

namespace {

// A fresh window per test: closing it is the only way to clear a close
// request, and several tests make one.
class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTraceLogLevel(LOG_WARNING);
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        InitWindow(TEST_W, TEST_H, "input test");
        ASSERT_TRUE(IsWindowReady());
    }
    void TearDown() override { CloseWindow(); }

    // One empty frame: the events pushed before it become this frame's input.
    static void frame()
    {
        BeginDrawing();
        EndDrawing();
    }
    static std::vector<int> drain_chars()
    {
        std::vector<int> out;
        for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) out.push_back(c);
        return out;
    }
};

TEST_F(Input, TypedTextArrivesAsCodePointsForOneFrame)
{
    struct Case {
        const char *name;
        std::string text;
        std::vector<int> want;
    } cases[] = {
        {"ascii", "Ab 1", {'A', 'b', ' ', '1'}},
        {"latin-1 and beyond", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xb2", {0xE9, 0x20AC, 0x1F332}},
        {"longer than one event carries", std::string(45, 'q') + "z", {}},
        {"quotes and brackets", "\"'[]", {'"', '\'', '[', ']'}},
    };
    cases[2].want.assign(45, 'q');
    cases[2].want.push_back('z');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gfx_push_text(c.text.c_str());
        EXPECT_TRUE(drain_chars().empty());  // not before the frame ends
        frame();
        EXPECT_EQ(drain_chars(), c.want);
        EXPECT_EQ(GetCharPressed(), 0);  // a drained queue stays empty
        frame();
        EXPECT_TRUE(drain_chars().empty());  // and the next frame starts empty
    }
}

TEST_F(Input, KeyPressRepeatAndRelease)
{
    // Each step pushes one event, runs a frame and reads the key's state.
    struct Step {
        const char *what;
        bool down, repeat;
        bool pressed, repeated, is_down, released;
    } steps[] = {
        {"press", true, false, true, false, true, false},
        {"auto-repeat", true, true, false, true, true, false},
        {"second repeat", true, true, false, true, true, false},
        {"release", false, false, false, false, false, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        gfx_push_key(KEY_BACKSPACE, s.down, s.repeat);
        frame();
        EXPECT_EQ(IsKeyPressed(KEY_BACKSPACE), s.pressed);
        EXPECT_EQ(IsKeyPressedRepeat(KEY_BACKSPACE), s.repeated);
        EXPECT_EQ(IsKeyDown(KEY_BACKSPACE), s.is_down);
        EXPECT_EQ(IsKeyUp(KEY_BACKSPACE), !s.is_down);
        EXPECT_EQ(IsKeyReleased(KEY_BACKSPACE), s.released);
        EXPECT_FALSE(IsKeyPressed(KEY_ENTER));
    }
    // Edges last one frame; a held key stays down without new events.
    gfx_push_key(KEY_ENTER, true, false);
    frame();
    EXPECT_EQ(GetKeyPressed(), KEY_ENTER);
    EXPECT_EQ(GetKeyPressed(), 0);
    frame();
    EXPECT_FALSE(IsKeyPressed(KEY_ENTER));
    EXPECT_TRUE(IsKeyDown(KEY_ENTER));
    EXPECT_FALSE(IsKeyReleased(KEY_BACKSPACE));
}

TEST_F(Input, MouseButtonsPositionAndWheel)
{
    gfx_push_mouse_move(30, 40);
    gfx_push_mouse_button(MOUSE_BUTTON_LEFT, true);
    frame();
    EXPECT_EQ(GetMousePosition().x, 30);
    EXPECT_EQ(GetMousePosition().y, 40);
    EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_LEFT));
    EXPECT_FALSE(IsMouseButtonReleased(MOUSE_BUTTON_LEFT));
    EXPECT_FALSE(IsMouseButtonPressed(MOUSE_BUTTON_RIGHT));

    gfx_push_mouse_move(35, 38);
    gfx_push_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_push_wheel(-2);
    gfx_push_wheel(0.5f);
    frame();
    EXPECT_EQ(GetMouseX(), 35);
    EXPECT_EQ(GetMouseY(), 38);
    EXPECT_EQ(GetMouseDelta().x, 5);
    EXPECT_EQ(GetMouseDelta().y, -2);
    EXPECT_FALSE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(IsMouseButtonReleased(MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(IsMouseButtonUp(MOUSE_BUTTON_LEFT));
    EXPECT_FLOAT_EQ(GetMouseWheelMove(), -1.5f);  // the frame's steps add up

    frame();
    EXPECT_FALSE(IsMouseButtonReleased(MOUSE_BUTTON_LEFT));
    EXPECT_EQ(GetMouseWheelMove(), 0);
    EXPECT_EQ(GetMouseDelta().x, 0);
    EXPECT_EQ(GetMousePosition().x, 35);  // the pointer stays where it was
}

TEST_F(Input, MotionSumsTheFramesStepsAndStartsAgainEachFrame)
{
    gfx_push_mouse_move(100, 100);
    frame();
    // Three steps in one frame: the motion is their sum, not only the last.
    gfx_push_mouse_move(110, 96);
    gfx_push_mouse_move(104, 90);
    gfx_push_mouse_move(107, 91);
    frame();
    EXPECT_EQ(GetMouseMotion().x, 7);
    EXPECT_EQ(GetMouseMotion().y, -9);
    frame();
    EXPECT_EQ(GetMouseMotion().x, 0);
    EXPECT_EQ(GetMouseMotion().y, 0);
}

TEST_F(Input, ExitKeyDecidesWhetherAKeyClosesTheWindow)
{
    struct Case {
        const char *name;
        int exit_key;  // -1: leave the default
        int key;
        bool closes;
    } cases[] = {
        {"Escape by default", -1, KEY_ESCAPE, true},
        {"no exit key: Escape stays open", 0, KEY_ESCAPE, false},
        {"another exit key", KEY_Q, KEY_ESCAPE, false},
        {"that key closes", KEY_Q, KEY_Q, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloseWindow();
        InitWindow(TEST_W, TEST_H, "input test");
        ASSERT_TRUE(IsWindowReady());
        if (c.exit_key >= 0) SetExitKey(c.exit_key);
        frame();
        EXPECT_FALSE(WindowShouldClose());
        gfx_push_key(c.key, true, false);
        frame();
        EXPECT_EQ(WindowShouldClose(), c.closes);
    }
}

TEST_F(Input, QuitRequestClosesTheWindow)
{
    SetExitKey(0);
    frame();
    EXPECT_FALSE(WindowShouldClose());
    gfx_push_quit();
    frame();
    EXPECT_TRUE(WindowShouldClose());
}

}  // namespace
