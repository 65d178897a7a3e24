// Sound effects: 28 effects synthesised at start-up from fixed recipes (no
// sound files), played positionally around a listener on the ground plane or
// plainly for the UI. Each effect has four voices, used in turn, so up to
// four instances overlap and a fifth restarts the oldest.
//
// Without an audio device every call is a silent no-op. Effect numbers
// outside 0..27 are ignored. Main thread only.
#pragma once
#include "platform/audio.h"
#include "platform/types.h"

#include <cstdint>

enum {
    AUDIO_EFFECTS = 28,
    AUDIO_VOICES = 4,
    AUDIO_RATE = 44100,      // samples per second, mono
    AUDIO_PCM_PEAK = 32000,  // full scale of the 16-bit samples
};

// Opens the audio device and, when it is ready, synthesises and loads every
// effect. Call once, after the window exists.
void audio_init(void);
// Unloads the effects and closes the device.
void audio_shutdown(void);
// Where the listener stands (x and z are used) and which way it faces (yaw 0
// faces +Z; its left is then +X).
void audio_listener(Vector3 position, float yaw);
// Master volume, clamped to 0..1 (0.8 at start). Affects later plays only.
void audio_set_volume(float volume);
float audio_volume(void);
// Plays an effect at a world position: quieter with distance (half at 14 m,
// silent beyond 70 m) and panned toward the side it is on.
void audio_play(int effect, Vector3 position);
// Plays an effect centred at 0.8 of the master volume.
void audio_play_ui(int effect);
// The Sound of one voice of an effect (id 0 when not loaded), so tests can
// watch it play.
Sound audio_voice(int effect, int voice);

// ---- Synthesis and mixing rules, usable without a device ----

// The synthesised effects as 16-bit mono PCM at AUDIO_RATE: effect e is
// count[e] samples from pcm + start[e]. pcm is one heap block.
struct AudioBank {
    int16_t *pcm;
    int start[AUDIO_EFFECTS];
    int count[AUDIO_EFFECTS];
    int total;
};

// Synthesises all effects. The noise generator runs through the recipes in
// table order from a fixed seed, so every call gives the same samples.
// 1 on success, 0 when out of memory (the bank is then empty).
int audio_synth(AudioBank *bank);
void audio_bank_free(AudioBank *bank);
// One synthesised value to a sample: beyond +-1 clips to +-AUDIO_PCM_PEAK,
// otherwise v * AUDIO_PCM_PEAK truncated toward zero.
int16_t audio_pcm16(float v);
// Gain (0..1, 0 beyond 70 m) and pan (0 left, 0.5 centre, 1 right) of a
// sound at `position` for the current listener.
void audio_gain_pan(Vector3 position, float *gain, float *pan);
