// Sound: the audio half of the graphics layer, over SDL2_mixer. Sounds are
// made from 16-bit PCM waves held in memory and played on voices of their
// own: a Sound and each of its aliases is one voice that plays one instance
// at a time, and playing a voice that is still sounding restarts it.
//
// Without a device (no audio driver, or none that opens) the device is not
// ready and every call below does nothing; the dummy driver counts as a
// device that plays silently. All functions run on one thread; the mixing
// itself runs on SDL's audio thread.
#pragma once

// PCM samples in memory. data comes from malloc and is released by
// UnloadWave. Only 16-bit samples are supported.
struct Wave {
    unsigned int frameCount;  // samples per channel
    unsigned int sampleRate;  // Hz
    unsigned int sampleSize;  // bits per sample
    unsigned int channels;    // 1 or 2 (interleaved)
    void *data;
};

// One voice. id 0 means "no sound".
struct Sound {
    unsigned int id;
    unsigned int frameCount;
};

// Most voices (sounds and aliases together) loaded at once.
enum { AUDIO_MAX_VOICES = 256 };

// Opens the default output device at 44.1 kHz stereo. On failure logs at
// LOG_INFO and leaves the device not ready.
void InitAudioDevice(void);
// Stops everything and closes the device; voices still loaded are freed.
void CloseAudioDevice(void);
bool IsAudioDeviceReady(void);

void UnloadWave(Wave wave);

// Converts the wave to the device's format once and makes a voice of it
// (volume 1, pan 0.5). id 0 when the device is not ready, the wave is not
// 16-bit or all voices are in use.
Sound LoadSoundFromWave(Wave wave);
// Another voice sharing the sound's samples. Unload aliases before the
// sound they alias.
Sound LoadSoundAlias(Sound source);
void UnloadSoundAlias(Sound alias);
void UnloadSound(Sound sound);

// Volume 0..1 and pan (0 full left, 0.5 centre, 1 full right) for the
// voice's next PlaySound. Pan is a balance: the far side fades out while the
// near side keeps the full volume.
void SetSoundVolume(Sound sound, float volume);
void SetSoundPan(Sound sound, float pan);
// Starts the voice from its first sample, cutting off what it was playing.
void PlaySound(Sound sound);
void StopSound(Sound sound);
bool IsSoundPlaying(Sound sound);

// Test hooks. While measuring is on (it is off after InitAudioDevice), each
// PlaySound counts the frames its voice mixes, and the output is summed as
// squared left and right samples; both are taken on the audio thread. Off by
// default: the frame count is a mixer effect, which costs the mixer a small
// allocation on every play.
void sound_measure(bool on);
// Frames the voice has mixed since its last PlaySound under measuring.
unsigned int sound_frames_played(Sound sound);
// The output sums since the previous call.
void sound_take_output_energy(double *left, double *right);
