// Sound effects: synthesis without a device, the distance and pan rules, and
// playback through the mixer on SDL's dummy driver (silent, but it mixes in
// real time, so voices play, end and can be measured).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "client/audio.h"
#include "platform/audio.h"

namespace {

const double RATE = AUDIO_RATE;

// ---------------------------------------------------------------- synthesis

uint64_t fnv1a(const void *data, size_t n) {
    // Computes the 64-bit FNV-1a hash: each byte is XORed into the state, which is then multiplied
    // by the FNV prime and wraps modulo 2^64. Changing any byte of the input changes the result.
    const unsigned char *p = (const unsigned char *)data;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Each test gets a freshly synthesised bank. SetUp asserts that synthesis succeeded, so a failed
// build stops the test before any sample is read. TearDown releases the bank. All effects share
// one buffer, bank.pcm: effect e starts at bank.start[e] and holds bank.count[e] samples.
struct Bank : ::testing::Test {
    AudioBank bank;
    void SetUp() override { ASSERT_EQ(audio_synth(&bank), 1); }
    void TearDown() override { audio_bank_free(&bank); }
    const int16_t *pcm(int e) { return bank.pcm + bank.start[e]; }
};

// Pitch of the loudest tone in a stretch of an effect, from its rising zero
// crossings.
double pitch(const int16_t *s, int from, int to) {
    // Each rising zero crossing ends one cycle, so the count divided by the stretch's length in
    // seconds gives Hz. For example, 38 rises over a 0.073 s window give about 520 Hz. The loop
    // starts at from + 1 so that every pair of neighbouring samples inside the stretch is checked.
    int rises = 0;
    for (int i = from + 1; i < to; i++)
        if (s[i - 1] < 0 && s[i] >= 0) rises++;
    return rises * RATE / (to - from);
}

TEST_F(Bank, ArpeggiosRiseNoteByNoteAndEndOnTime) {
    // A note of 0 ends the list early, so an effect with three notes fills only the first three
    // slots.
    struct Case {
        int effect;
        double seconds;
        double step;  // between note starts
        double notes[4];
    } cases[] = {
        {3, 0.62, 0.09, {523, 659, 784, 1047}},
        {13, 0.37, 0.07, {392, 523, 659, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.effect);
        // The length must match to within one sample, i.e. count / RATE must be within 1 / RATE of
        // the expected seconds.
        EXPECT_NEAR(bank.count[c.effect] / RATE, c.seconds, 1.0 / RATE);
        for (int k = 0; k < 4 && c.notes[k] > 0; k++) {
            // Past the attack, before the next note comes in.
            int from = (int)((k * c.step + 0.012) * RATE);
            int to = (int)(((k + 1) * c.step - 0.005) * RATE);
            EXPECT_NEAR(pitch(pcm(c.effect), from, to), c.notes[k], c.notes[k] * 0.08) << "note " << k;
        }
    }
}

// By these cases, audio_pcm16 scales by 32000 and truncates toward zero: 0.99999 gives 31999, and
// 1e-5 gives 0.32, which truncates to 0. Values beyond ±1 clip to ±32000, and NaN gives 0.
TEST(Synth, SamplesAreScaledTo32000AndClipThere) {
    struct Case {
        float v;
        int16_t want;
    } cases[] = {
        {0.0f, 0},          {0.5f, 16000},     {-0.5f, -16000},     {0.99999f, 31999},
        {-0.99999f, -31999}, {1.0f, 32000},    {-1.0f, -32000},     {1.0000001f, 32000},
        {7.5f, 32000},      {-3.0f, -32000},   {1e-5f, 0},          {NAN, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(audio_pcm16(c.v), c.want) << c.v;
}

// Each effect must peak above 300 (audible), must stay within AUDIO_PCM_PEAK, and must last less
// than 1.2 s.
TEST_F(Bank, EveryEffectSoundsAndStaysInRange) {
    for (int e = 0; e < AUDIO_EFFECTS; e++) {
        int peak = 0;
        for (int i = 0; i < bank.count[e]; i++) peak = std::max(peak, std::abs((int)pcm(e)[i]));
        EXPECT_GT(peak, 300) << "effect " << e << " is silent";
        EXPECT_LE(peak, AUDIO_PCM_PEAK) << "effect " << e;
        EXPECT_LT(bank.count[e], (int)(1.2 * RATE)) << "effect " << e;
    }
}

// The recorded hash holds for every build (optimised, sanitised, another
// compiler): a change means the effects sound different.
TEST_F(Bank, SamplesAreTheSameOnEveryBuildAndEveryCall) {
    // The hash covers bank.total samples, which is every effect in the shared buffer at once. The
    // second, separate synthesis must then match byte for byte, so repeated calls give the same
    // output.
    uint64_t h = fnv1a(bank.pcm, (size_t)bank.total * sizeof(int16_t));
    EXPECT_EQ(h, 0x28b86a6053fc4fcbull) << std::hex << h;
    AudioBank again;
    ASSERT_EQ(audio_synth(&again), 1);
    ASSERT_EQ(again.total, bank.total);
    EXPECT_EQ(memcmp(again.pcm, bank.pcm, (size_t)bank.total * sizeof(int16_t)), 0);
    audio_bank_free(&again);
}

// ---------------------------------------------------------------- rules

TEST(Spatial, GainFallsWithDistanceAndPanFollowsTheListenersLeft) {
    // The expected gains fit 14 / (14 + d) for horizontal distance d. d = 14 gives 0.5, d = 10
    // gives 14/24 = 0.5833333, d = 0.6 gives 0.9589041, and d = 70 gives 1/6. Just past 70 m the
    // gain is 0. A pan of 0.15 is fully left, 0.85 fully right, and 0.5 centred.
    const float PI = 3.14159265f;
    struct Case {
        Vector3 listener;
        float yaw;
        Vector3 source;
        float gain, pan;
    } cases[] = {
        {{0, 0, 0}, 0, {0, 0, 14}, 0.5f, 0.5f},             // straight ahead
        {{0, 0, 0}, 0, {14, 0, 0}, 0.5f, 0.15f},            // +X is left at yaw 0
        {{0, 0, 0}, 0, {-14, 0, 0}, 0.5f, 0.85f},
        {{0, 0, 0}, 0, {0, 0, -14}, 0.5f, 0.5f},            // behind: centred
        {{0, 0, 0}, PI / 2, {0, 0, -10}, 0.5833333f, 0.15f}, // facing +X, left is -Z
        {{0, 0, 0}, PI, {-10, 0, 0}, 0.5833333f, 0.15f},     // facing -Z, left is -X
        {{0, 0, 0}, 0, {0, 0, 70}, 1.0f / 6.0f, 0.5f},
        {{0, 0, 0}, 0, {0, 0, 70.01f}, 0.0f, 0.5f},
        {{0, 0, 0}, 0, {0.3f, 0, 0.3f}, 0.9705868f, 0.5f},   // within 0.5 m: centred
        {{0, 0, 0}, 0, {0.6f, 0, 0}, 0.9589041f, 0.15f},
        {{100, 5, -40}, 0, {100, -60, -26}, 0.5f, 0.5f},     // height is ignored
        {{0, 0, 0}, 0, {NAN, 0, 0}, 0.0f, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "yaw " << c.yaw << " source " << c.source.x << ", "
                                          << c.source.z);
        audio_listener(c.listener, c.yaw);
        // Both outputs start at -1, so a call that leaves them unwritten fails the check. Pan is
        // checked only when gain is above 0, because no pan is required for a silent source such
        // as the NaN position.
        float gain = -1, pan = -1;
        audio_gain_pan(c.source, &gain, &pan);
        EXPECT_NEAR(gain, c.gain, 1e-5f);
        if (c.gain > 0) {
            EXPECT_NEAR(pan, c.pan, 1e-5f);
        }
    }
}

// The volume is clamped to [0, 1], and NaN becomes 0. The volume is state shared across tests, so
// it is reset to 0.8 at the end, the same value Device's TearDown restores.
TEST(Spatial, MasterVolumeIsClamped) {
    struct Case {
        float in, want;
    } cases[] = {{0.3f, 0.3f}, {1.5f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {NAN, 0.0f}};
    for (const Case &c : cases) {
        audio_set_volume(c.in);
        EXPECT_EQ(audio_volume(), c.want) << c.in;
    }
    audio_set_volume(0.8f);
}

// ---------------------------------------------------------------- device

bool wait_for(bool (*done)(int), int arg, double seconds) {
    // Polls every 5 ms until done(arg) holds. It returns false at the deadline, so the caller's
    // ASSERT fails instead of the test hanging.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done(arg)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// True only when none of effect e's AUDIO_VOICES voices is playing.
bool effect_quiet(int e) {
    for (int v = 0; v < AUDIO_VOICES; v++)
        if (IsSoundPlaying(audio_voice(e, v))) return false;
    return true;
}

// audio_init runs per test. The listener is placed at the origin facing yaw 0, and the volume set
// to 1, so that positions and gains in each test start from known values.
struct Device : ::testing::Test {
    void SetUp() override {
        audio_init();
        ASSERT_TRUE(IsAudioDeviceReady()) << "the tests run on SDL_AUDIODRIVER=dummy";
        sound_measure(true);
        audio_listener({0, 0, 0}, 0);
        audio_set_volume(1.0f);
    }
    void TearDown() override {
        audio_shutdown();
        audio_set_volume(0.8f);
    }
    // Output energy (left, right) of one positional play, start to end.
    void measure(int effect, Vector3 at, double *left, double *right) {
        // The first take, with null outputs, discards energy from before this play, so the reading
        // covers only this effect. The wait allows up to 5 s for every voice of the effect to
        // stop.
        sound_take_output_energy(nullptr, nullptr);
        audio_play(effect, at);
        ASSERT_TRUE(wait_for(effect_quiet, effect, 5.0));
        // The last mixed buffer reaches the output after the voice ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sound_take_output_energy(left, right);
    }
};

// After the first play, voice 0 runs until it has played a fifth of a second. Four more plays then
// reach the fifth play overall, which must restart voice 0. That is shown by its played-frame
// count dropping below `played`. The lambda cannot capture E or `played`, so it repeats 1 and
// AUDIO_RATE / 5 literally.
TEST_F(Device, FifthOverlappingPlayRestartsTheFirstVoice) {
    const int E = 1;  // 0.65 s of noise and a late thump
    Sound first = audio_voice(E, 0);
    audio_play_ui(E);
    ASSERT_TRUE(IsSoundPlaying(first));
    const unsigned int played = AUDIO_RATE / 5;
    ASSERT_TRUE(wait_for([](int) { return sound_frames_played(audio_voice(1, 0)) >= AUDIO_RATE / 5; }, 0, 5.0));
    for (int i = 0; i < 4; i++) audio_play_ui(E);
    for (int v = 0; v < AUDIO_VOICES; v++) EXPECT_TRUE(IsSoundPlaying(audio_voice(E, v))) << v;
    EXPECT_LT(sound_frames_played(first), played) << "the first voice went on instead of starting over";
    // Another effect keeps voices of its own.
    audio_play_ui(2);
    // Playing effect 2 takes its own voice 0 and leaves effect E's voice 1 playing.
    EXPECT_TRUE(IsSoundPlaying(audio_voice(2, 0)));
    EXPECT_TRUE(IsSoundPlaying(audio_voice(E, 1)));
}

// These follow the Spatial table: +X is left at yaw 0, and -Z is left when facing +X. The louder
// channel must carry over four times the other's energy.
TEST_F(Device, LeftIsLeftAndRightIsRight) {
    struct Case {
        float yaw;
        Vector3 at;
        bool left;
    } cases[] = {
        {0.0f, {6, 0, 1}, true},
        {0.0f, {-6, 0, 1}, false},
        {1.5707964f, {0, 0, -6}, true},  // facing +X
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "yaw " << c.yaw << " at " << c.at.x << ", " << c.at.z);
        audio_listener({0, 0, 0}, c.yaw);
        double l = 0, r = 0;
        measure(0, c.at, &l, &r);
        ASSERT_GT(l + r, 0.0);
        // A centred or wrongly panned play fails here, because both sides then carry similar
        // energy.
        if (c.left) EXPECT_GT(l, 4 * r);
        else EXPECT_GT(r, 4 * l);
    }
}

// Energy grows with the square of amplitude, so sqrt of an energy ratio is a gain ratio. 14 m
// expects 0.5 and 70 m expects 1/6, as in the Spatial table, against the source at distance 0,
// where the gain is 1.
TEST_F(Device, LoudnessFollowsDistanceAndMasterVolume) {
    double l0, r0, l14, r14, l70, r70;
    measure(5, {0, 0, 0}, &l0, &r0);
    measure(5, {0, 0, 14}, &l14, &r14);
    measure(5, {0, 0, 70}, &l70, &r70);
    ASSERT_GT(l0, 0.0);
    EXPECT_NEAR(std::sqrt(l14 / l0), 0.5, 0.02);
    EXPECT_NEAR(std::sqrt(l70 / l0), 1.0 / 6.0, 0.015);
    EXPECT_NEAR(l14, r14, l14 * 0.01) << "ahead is centred";
    // Master volume 0.5 must halve the amplitude, so sqrt(lh / l0) should be 0.5.
    audio_set_volume(0.5f);
    double lh, rh;
    measure(5, {0, 0, 0}, &lh, &rh);
    EXPECT_NEAR(std::sqrt(lh / l0), 0.5, 0.02);
}

// 70.5 m is past the 70 m limit. The effect numbers AUDIO_EFFECTS and -1 lie outside the valid
// range for both play calls. An out-of-range effect also yields a voice with id 0. 69.5 m is still
// in earshot, so that last play is heard.
TEST_F(Device, OutOfRangeAndOutOfEarshotPlayNothing) {
    audio_play(4, {0, 0, 70.5f});
    audio_play(AUDIO_EFFECTS, {0, 0, 1});
    audio_play(-1, {0, 0, 1});
    audio_play_ui(AUDIO_EFFECTS);
    audio_play_ui(-1);
    for (int e = 0; e < AUDIO_EFFECTS; e++) EXPECT_TRUE(effect_quiet(e)) << e;
    EXPECT_EQ(audio_voice(AUDIO_EFFECTS, 0).id, 0u);
    audio_play(4, {0, 0, 69.5f});
    EXPECT_FALSE(effect_quiet(4));
}

// An unknown driver name makes audio_init fail. Every call after that must do nothing, and voices
// report id 0.
TEST(NoDevice, EverythingIsASilentNoOp) {
    const char *was = getenv("SDL_AUDIODRIVER");
    std::string saved = was ? was : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    audio_init();
    EXPECT_FALSE(IsAudioDeviceReady());
    audio_listener({0, 0, 0}, 0);
    audio_play(0, {1, 0, 1});
    audio_play_ui(3);
    EXPECT_EQ(audio_voice(0, 0).id, 0u);
    EXPECT_FALSE(IsSoundPlaying(audio_voice(0, 0)));
    audio_shutdown();
    // The variable is restored exactly, or removed if it was unset, so that later inits reach the
    // dummy driver again. This proves a failed init does not block a later one.
    if (was) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    // A device that appears later is still taken up.
    audio_init();
    EXPECT_TRUE(IsAudioDeviceReady());
    EXPECT_NE(audio_voice(0, 0).id, 0u);
    audio_shutdown();
    // After shutdown the device no longer reports ready.
    EXPECT_FALSE(IsAudioDeviceReady());
}

}  // namespace
