// The sound layer on SDL's dummy driver, which mixes in real time without
// making a sound: loading and converting waves, voices and aliases, and what
// pan does to the two output channels.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

// A square wave of +-amplitude with a period of 100 frames, in every channel.
Wave square_wave(unsigned int frames, unsigned int rate, unsigned int channels, int amplitude) {
    // Samples are interleaved frame by frame. (i / 50) % 2 flips the sign every 50 frames, so
    // frames 0-49 hold +amplitude and frames 50-99 hold -amplitude. The malloc'ed buffer travels
    // in the returned Wave, and the tests release it with UnloadWave.
    int16_t *s = (int16_t *)malloc(frames * channels * sizeof(int16_t));
    for (unsigned int i = 0; i < frames; i++)
        for (unsigned int c = 0; c < channels; c++)
            s[i * channels + c] = (int16_t)((i / 50) % 2 ? -amplitude : amplitude);
    return Wave{frames, rate, 16, channels, s};
}

bool wait_quiet(Sound s) {
    // Gives up after 1000 polls of 5 ms, about 5 s, and reports false if the sound is still
    // playing.
    for (int i = 0; i < 1000 && IsSoundPlaying(s); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (IsSoundPlaying(s)) return false;
    // The last buffer this voice mixed reaches the output just after.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

struct Audio : ::testing::Test {
    // Each test opens a fresh device and turns measuring on before it loads anything. TearDown
    // closes the device, so voices never carry over between tests.
    void SetUp() override {
        InitAudioDevice();
        ASSERT_TRUE(IsAudioDeviceReady()) << "the tests run on SDL_AUDIODRIVER=dummy";
        sound_measure(true);
    }
    void TearDown() override { CloseAudioDevice(); }
};

TEST_F(Audio, WavesPlayForTheirLengthAtTheDeviceRate) {
    struct Case {
        unsigned int frames, rate, channels;
        unsigned int want;  // frames mixed at 44.1 kHz
    } cases[] = {
        {4410, 44100, 1, 4410},
        {4410, 44100, 2, 4410},
        {2205, 22050, 1, 4410},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, " << c.rate << " Hz, " << c.channels);
        Wave w = square_wave(c.frames, c.rate, c.channels, 8000);
        Sound s = LoadSoundFromWave(w);
        UnloadWave(w);  // the sound keeps a converted copy
        ASSERT_NE(s.id, 0u);
        EXPECT_EQ(s.frameCount, c.frames);
        PlaySound(s);
        EXPECT_TRUE(IsSoundPlaying(s));
        ASSERT_TRUE(wait_quiet(s));
        // 2205 frames at 22050 Hz last 0.1 s. At the 44100 Hz device rate that is 4410 frames, the
        // same as the other cases. The 8-frame tolerance leaves room for resampling at the edges.
        EXPECT_NEAR((double)sound_frames_played(s), (double)c.want, 8.0);
        UnloadSound(s);
    }
}

TEST_F(Audio, WavesItCannotPlayAreRefused) {
    Wave good = square_wave(100, 44100, 1, 1000);
    // Each case spoils one part of a good wave: 8-bit samples, three channels, zero frames, or no
    // data. All of them share good.data, so only good is unloaded.
    Wave cases[] = {
        {100, 44100, 8, 1, good.data},
        {100, 44100, 16, 3, good.data},
        {0, 44100, 16, 1, good.data},
        {100, 44100, 16, 1, nullptr},
    };
    for (const Wave &w : cases) EXPECT_EQ(LoadSoundFromWave(w).id, 0u);
    UnloadWave(good);
}

TEST_F(Audio, PanIsABalanceWithZeroOnTheLeft) {
    struct Case {
        float pan;
        double left, right;  // output amplitude per side
    } cases[] = {
        {0.5f, 1.0, 1.0}, {0.0f, 1.0, 0.0}, {1.0f, 0.0, 1.0}, {0.25f, 1.0, 0.5}, {0.85f, 0.3, 1.0},
    };
    Wave w = square_wave(4410, 44100, 1, 8000);
    Sound s = LoadSoundFromWave(w);
    UnloadWave(w);
    ASSERT_NE(s.id, 0u);
    // One side at full volume receives 8000 squared per frame over 4410 frames. sqrt(energy /
    // full) is therefore that side's amplitude as a fraction: pan 0.25 gives 1.0 on the left and
    // 0.5 on the right.
    double full = 8000.0 * 8000.0 * 4410;  // energy of the wave at full volume
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pan);
        // Taken with nulls before every play, so the energy read afterwards covers that play
        // alone.
        sound_take_output_energy(nullptr, nullptr);
        SetSoundPan(s, c.pan);
        PlaySound(s);
        ASSERT_TRUE(wait_quiet(s));
        double l, r;
        sound_take_output_energy(&l, &r);
        EXPECT_NEAR(std::sqrt(l / full), c.left, 0.01);
        EXPECT_NEAR(std::sqrt(r / full), c.right, 0.01);
    }
    // Volume scales both sides; later plays keep it.
    SetSoundVolume(s, 0.5f);
    SetSoundPan(s, 0.5f);
    // Played twice to show that a volume set once still applies on the second play. Amplitude 0.5
    // means a quarter of the full energy on each side.
    for (int i = 0; i < 2; i++) {
        sound_take_output_energy(nullptr, nullptr);
        PlaySound(s);
        ASSERT_TRUE(wait_quiet(s));
        double l, r;
        sound_take_output_energy(&l, &r);
        EXPECT_NEAR(std::sqrt(l / full), 0.5, 0.01);
        EXPECT_NEAR(std::sqrt(r / full), 0.5, 0.01);
    }
}

TEST_F(Audio, AliasesAreVoicesOfTheirOwn) {
    Wave w = square_wave(44100, 44100, 1, 1000);
    Sound s = LoadSoundFromWave(w);
    UnloadWave(w);
    Sound a = LoadSoundAlias(s), b = LoadSoundAlias(s);
    ASSERT_NE(a.id, 0u);
    ASSERT_NE(b.id, a.id);
    EXPECT_EQ(a.frameCount, s.frameCount);
    PlaySound(s);
    PlaySound(a);
    EXPECT_TRUE(IsSoundPlaying(s));
    EXPECT_TRUE(IsSoundPlaying(a));
    // b was never played, so an alias does not start just because its source or a sibling alias
    // did.
    EXPECT_FALSE(IsSoundPlaying(b));
    StopSound(a);
    EXPECT_FALSE(IsSoundPlaying(a));
    EXPECT_TRUE(IsSoundPlaying(s));
    // Unloading a sound takes its remaining aliases with it.
    UnloadSoundAlias(a);
    PlaySound(b);
    // Unloading s stops b, and a later PlaySound on b stays silent.
    UnloadSound(s);
    EXPECT_FALSE(IsSoundPlaying(b));
    PlaySound(b);
    EXPECT_FALSE(IsSoundPlaying(b));
}

TEST_F(Audio, VoicesRunOutAndComeBack) {
    Wave w = square_wave(100, 44100, 1, 1000);
    Sound first = LoadSoundFromWave(w);
    ASSERT_NE(first.id, 0u);
    int made = 1;
    while (made < AUDIO_MAX_VOICES && LoadSoundAlias(first).id != 0) made++;
    EXPECT_EQ(made, AUDIO_MAX_VOICES);
    EXPECT_EQ(LoadSoundAlias(first).id, 0u);
    EXPECT_EQ(LoadSoundFromWave(w).id, 0u);
    // Unloading first also releases all of its aliases, which frees room for the next load.
    UnloadSound(first);
    Sound again = LoadSoundFromWave(w);
    EXPECT_NE(again.id, 0u);
    UnloadWave(w);
}

// There is no fixture here, so no device is open. Loading gives id 0, playing and panning do
// nothing, and even a made-up Sound{1, 100} reports 0 frames played.
TEST(AudioOff, WithoutADeviceNothingLoadsOrPlays) {
    ASSERT_FALSE(IsAudioDeviceReady());
    Wave w = square_wave(100, 44100, 1, 1000);
    Sound s = LoadSoundFromWave(w);
    EXPECT_EQ(s.id, 0u);
    PlaySound(s);
    SetSoundPan(s, 0.2f);
    EXPECT_FALSE(IsSoundPlaying(s));
    EXPECT_EQ(sound_frames_played(Sound{1, 100}), 0u);
    UnloadWave(w);
    CloseAudioDevice();
}

}  // namespace
