// The game's command line and its input scripts: what each option becomes,
// what is refused with which message, and the environment's stand-ins for
// --shot and --replay (the launcher can pass only host, port and name).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/render.h"
#include "game/args.h"
#include "game/keys.h"
#include "game/replay.h"
#include "tests/support/test_server.h"

namespace {

// Everything one args_parse call leaves behind: its return value, the filled-in GameArgs and
// whatever message it wrote into the error buffer.
struct Parsed {
    int ok;
    GameArgs a;
    std::string err;
};

// The list is taken by value, so putting the program name in front changes only this copy, and
// args_parse sees the options from argv[1] on, as in a real command line.
Parsed parse(std::vector<const char *> argv) {
    argv.insert(argv.begin(), "virelda");
    Parsed p;
    // The buffer starts empty, so p.err stays "" unless args_parse writes a message; the tests
    // compare it either to "" or to an exact text.
    char err[300] = "";
    // The cast only fits the vector of const strings to the char ** parameter.
    p.ok = args_parse((int)argv.size(), const_cast<char **>(argv.data()), &p.a, err, sizeof err);
    p.err = err;
    return p;
}

// args_parse also reads these three variables. Each test therefore starts with them unset, so a
// value left by an earlier test, or by the shell running the suite, cannot change what a later
// test sees.
class Args : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VIRELDA_GAME_SHOT");
        unsetenv("VIRELDA_GAME_REPLAY");
        unsetenv("VIRELDA_GAME_QUALITY");
    }
    // Clearing again afterwards also covers a test that sets a variable and then stops at a failed
    // ASSERT.
    void TearDown() override { SetUp(); }
};

TEST_F(Args, TheLaunchersCommandLineAndTheDefaults) {
    // The name with quotes and a backslash must come back byte for byte, neither escaped nor
    // unquoted.
    Parsed p = parse({"--host", "play.test", "--port", "7000", "--nick", "Ann \"Q\" \\x"});
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_STREQ(p.a.host, "play.test");
    EXPECT_EQ(p.a.port, 7000);
    EXPECT_STREQ(p.a.nick, "Ann \"Q\" \\x");
    EXPECT_FALSE(p.a.offline);
    EXPECT_EQ(p.a.seed, ARGS_DEFAULT_SEED);
    // A negative day means no time of day was given; any day that is given lies from 0 to 1.
    EXPECT_LT(p.a.day, 0.0f);
    EXPECT_EQ(p.a.frames, 0);
    EXPECT_FALSE(p.a.net_set);
    EXPECT_FALSE(p.a.stats);
    EXPECT_EQ(p.a.quality, -1);  // the game picks its own level
    // A name longer than the settings file keeps is cut like it.
    p = parse({"--nick", "abcdefghijklmnopqrstuvwxyz"});
    ASSERT_EQ(p.ok, 1);
    EXPECT_STREQ(p.a.nick, "abcdefghijklmnopqrs");
}

TEST_F(Args, ScriptedRunOptions) {
    // -42 starts with a dash but follows --seed, so it is taken as the seed's value, not as an
    // option.
    Parsed p = parse({"--offline", "--seed", "-42", "--day", "0.75", "--shot", "/tmp/x.png", "--net", "150,40.5,5",
                      "--stats"});
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_TRUE(p.a.offline);
    EXPECT_EQ(p.a.seed, -42);
    EXPECT_FLOAT_EQ(p.a.day, 0.75f);
    EXPECT_STREQ(p.a.shot, "/tmp/x.png");
    EXPECT_EQ(p.a.frames, ARGS_SHOT_FRAMES);  // a shot without --frames
    EXPECT_TRUE(p.a.net_set);
    EXPECT_FLOAT_EQ(p.a.latency_ms, 150.0f);
    EXPECT_FLOAT_EQ(p.a.jitter_ms, 40.5f);
    EXPECT_FLOAT_EQ(p.a.loss_pct, 5.0f);
    EXPECT_TRUE(p.a.stats);

    // A script sets the length itself, unless --frames says otherwise.
    p = parse({"--replay", "walk.txt", "--shot", "a.png"});
    // With a script, --shot alone leaves frames at 0 rather than ARGS_SHOT_FRAMES, because the
    // script's length ends the run.
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.a.frames, 0);
    p = parse({"--replay", "walk.txt", "--frames", "12"});
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.a.frames, 12);
    // frames_set tells an explicit --frames apart from a count the parser filled in itself.
    EXPECT_TRUE(p.a.frames_set);
    // --day 1 is the same midnight as 0.
    p = parse({"--day", "1"});
    ASSERT_EQ(p.ok, 1);
    // The result is exactly 0, not merely near it: 1 is mapped onto 0 rather than kept.
    EXPECT_EQ(p.a.day, 0.0f);
    // A drawing level by its name.
    const struct {
        const char *name;
        int level;
    } levels[] = {{"high", QUALITY_HIGH}, {"medium", QUALITY_MEDIUM}, {"low", QUALITY_LOW}, {"lowest", QUALITY_LOWEST}};
    // Each of the four names maps to its own constant; any other name is refused in the next test.
    for (const auto &l : levels) {
        p = parse({"--replay", "walk.txt", "--quality", l.name});
        ASSERT_EQ(p.ok, 1) << p.err;
        EXPECT_EQ(p.a.quality, l.level) << l.name;
    }
}

TEST_F(Args, RefusedWithAMessage) {
    // Each case is a command line that must fail, with the exact message it must give. The port
    // must lie from 1 to 65535 with no trailing characters. A seed of 2^32 is refused even though
    // it is written as a whole number. The day must be a number from 0 to 1, so nan fails. --net
    // takes exactly three values, none negative, with loss at most 100.
    struct Case {
        std::vector<const char *> argv;
        const char *message;
    } cases[] = {
        {{"--port", "0"}, "--port: not a port number: 0"},
        {{"--port", "65536"}, "--port: not a port number: 65536"},
        {{"--port", "12ab"}, "--port: not a port number: 12ab"},
        {{"--seed", "4294967296"}, "--seed: not a whole number: 4294967296"},
        {{"--day", "1.5"}, "--day: not a time of day from 0 to 1: 1.5"},
        {{"--day", "nan"}, "--day: not a time of day from 0 to 1: nan"},
        {{"--frames", "0"}, "--frames: not a positive count: 0"},
        {{"--net", "100,20"}, "--net: expected LATENCY_MS,JITTER_MS,LOSS_PCT, got 100,20"},
        {{"--net", "100,20,5,1"}, "--net: expected LATENCY_MS,JITTER_MS,LOSS_PCT, got 100,20,5,1"},
        {{"--net", "100,20,101"}, "--net: expected LATENCY_MS,JITTER_MS,LOSS_PCT, got 100,20,101"},
        {{"--net", "-1,0,0"}, "--net: expected LATENCY_MS,JITTER_MS,LOSS_PCT, got -1,0,0"},
        {{"--quality", "ultra"}, "--quality: not high, medium, low or lowest: ultra"},
        {{"--quality"}, "--quality needs a value"},
        {{"--host"}, "--host needs a value"},
        {{"--fast"}, "unknown option --fast"},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.argv);
        // Streaming the message makes a failing case name itself in the output.
        EXPECT_EQ(p.ok, 0) << c.message;
        EXPECT_EQ(p.err, c.message);
    }
    // For an over-long host only the refusal is checked, not the message text.
    std::string long_host(200, 'h');
    Parsed p = parse({"--host", long_host.c_str()});
    EXPECT_EQ(p.ok, 0);
}

// Only the shot and replay paths come from the environment; host, port and nick still come from
// the command line, as the launcher passes them.
TEST_F(Args, EnvironmentStandsInForShotAndReplayOnly) {
    setenv("VIRELDA_GAME_SHOT", "/tmp/env.png", 1);
    setenv("VIRELDA_GAME_REPLAY", "/tmp/env.txt", 1);
    Parsed p = parse({"--host", "h", "--port", "1", "--nick", "n"});
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_STREQ(p.a.shot, "/tmp/env.png");
    EXPECT_STREQ(p.a.replay, "/tmp/env.txt");
    // A replay path from the environment leaves frames at 0, just as --replay does.
    EXPECT_EQ(p.a.frames, 0);  // the script decides the length
    // The command line wins over the environment.
    p = parse({"--shot", "/tmp/cmd.png"});
    // Both variables are still set: --shot replaces the environment's shot, while the replay path
    // still comes from the environment.
    ASSERT_EQ(p.ok, 1);
    EXPECT_STREQ(p.a.shot, "/tmp/cmd.png");
    EXPECT_STREQ(p.a.replay, "/tmp/env.txt");
    // An empty variable is no path.
    setenv("VIRELDA_GAME_SHOT", "", 1);
    // With the shot variable set but empty, shot stays "" and frames stays 0, so an empty value
    // does not set the ARGS_SHOT_FRAMES default that a real shot path would.
    unsetenv("VIRELDA_GAME_REPLAY");
    p = parse({});
    ASSERT_EQ(p.ok, 1);
    EXPECT_STREQ(p.a.shot, "");
    EXPECT_EQ(p.a.frames, 0);
}

TEST_F(Args, EnvironmentGivesTheDrawingLevelUnlessTheCommandLineDoes) {
    setenv("VIRELDA_GAME_QUALITY", "lowest", 1);
    Parsed p = parse({"--host", "h", "--port", "1", "--nick", "n"});
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_EQ(p.a.quality, QUALITY_LOWEST);
    p = parse({"--quality", "medium"});
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_EQ(p.a.quality, QUALITY_MEDIUM);
    setenv("VIRELDA_GAME_QUALITY", "fast", 1);
    p = parse({});
    // An unknown name in the variable fails the whole parse, and the message names the variable in
    // place of an option.
    EXPECT_EQ(p.ok, 0);
    EXPECT_EQ(p.err, "VIRELDA_GAME_QUALITY: not high, medium, low or lowest: fast");
    setenv("VIRELDA_GAME_QUALITY", "", 1);
    p = parse({});
    ASSERT_EQ(p.ok, 1);
    // An empty variable counts as unset and leaves -1, the same as giving no level at all.
    EXPECT_EQ(p.a.quality, -1);
}

// replay_line returns 1 for a step, 0 for a blank or comment line, and -1 with a message
// otherwise. Keys are lowercase names joined by '+', and '-' means no keys; the mouse motion DX
// and DY follow. Leading spaces, tabs and a trailing carriage return are accepted. An empty name
// between or after '+' is reported as "", and inf or 1e9 is refused as mouse motion.
TEST(Replay, LinesBecomeStepsOrErrors) {
    struct Case {
        const char *line;
        int result;
        uint32_t keys;
        float dx, dy;
        const char *err;
    } cases[] = {
        {"- 0 0", 1, 0, 0, 0, ""},
        {"w 3 -2", 1, GK_W, 3, -2, ""},
        {"w+shift+space 0.5 0", 1, GK_W | GK_SHIFT | GK_SPACE, 0.5f, 0, ""},
        {"  a+d+lmb+rmb\t-10   4\r", 1, GK_A | GK_D | GK_LMB | GK_RMB, -10, 4, ""},
        {"e+q+1+2+3+4+z+g+f+i+b+c+r+h+esc 0 0", 1,
         GK_E | GK_Q | GK_1 | GK_2 | GK_3 | GK_4 | GK_Z | GK_G | GK_F | GK_I | GK_B | GK_C | GK_R | GK_H | GK_ESC, 0,
         0, ""},
        {"", 0, 0, 0, 0, ""},
        {"   ", 0, 0, 0, 0, ""},
        {"# a comment w 1 2", 0, 0, 0, 0, ""},
        {"W 0 0", -1, 0, 0, 0, "unknown key \"W\""},
        {"w++s 0 0", -1, 0, 0, 0, "unknown key \"\""},
        {"w+ 0 0", -1, 0, 0, 0, "unknown key \"\""},
        {"jump 0 0", -1, 0, 0, 0, "unknown key \"jump\""},
        {"w 0", -1, 0, 0, 0, "expected KEYS DX DY"},
        {"w 0 0 0", -1, 0, 0, 0, "more than three fields"},
        {"w x 0", -1, 0, 0, 0, "mouse motion is not a number"},
        {"w 0 inf", -1, 0, 0, 0, "mouse motion is not a number"},
        {"w 1e9 0", -1, 0, 0, 0, "mouse motion is not a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The step is filled with values no line produces, so a field replay_line failed to set
        // would show up in the comparisons below.
        ReplayStep s = {0xDEAD, 99, 99};
        char err[96] = "";
        int got = replay_line(c.line, &s, err, sizeof err);
        EXPECT_EQ(got, c.result);
        // err must stay empty for results 0 and 1; only -1 writes a message.
        EXPECT_STREQ(err, c.err);
        if (got == 1) {
            EXPECT_EQ(s.keys, c.keys);
            EXPECT_EQ(s.dx, c.dx);
            EXPECT_EQ(s.dy, c.dy);
        }
    }
}

// replay_load reads a whole file, skipping comment and blank lines; its errors name the file and,
// for a bad line, the line's 1-based number.
TEST(Replay, FilesNameTheLineThatIsWrong) {
    TestDir dir;
    std::string good = dir.file("good.txt"), bad = dir.file("bad.txt"), empty = dir.file("empty.txt");
    ASSERT_TRUE(test_write_file(good, "# walk then turn\nw 0 0\n\nw+shift 5 0\n- 0 0"));
    ASSERT_TRUE(test_write_file(bad, "w 0 0\nw 0 0\nx 0 0\n"));
    ASSERT_TRUE(test_write_file(empty, "# nothing\n\n"));
    static Replay r;
    char err[300] = "";
    // Of the five lines, the comment and the blank one give no step, which leaves three.
    ASSERT_EQ(replay_load(good.c_str(), &r, err, sizeof err), 1) << err;
    ASSERT_EQ(r.count, 3);  // the last line needs no line break
    EXPECT_EQ(r.steps[1].keys, (uint32_t)(GK_W | GK_SHIFT));
    EXPECT_EQ(r.steps[1].dx, 5.0f);
    EXPECT_EQ(r.steps[2].keys, 0u);

    EXPECT_EQ(replay_load(bad.c_str(), &r, err, sizeof err), 0);
    // The third line is the first bad one; the two good lines before it do not save the load.
    EXPECT_EQ(std::string(err), bad + ":3: unknown key \"x\"");
    EXPECT_EQ(replay_load(empty.c_str(), &r, err, sizeof err), 0);
    // A file holding only comments and blank lines is refused as having no steps.
    EXPECT_EQ(std::string(err), empty + ": no steps");
    std::string missing = dir.file("missing.txt");
    EXPECT_EQ(replay_load(missing.c_str(), &r, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), missing + ": cannot be opened");
}

}  // namespace
