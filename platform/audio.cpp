// Sound over SDL2_mixer: one mixer channel per voice (the voice's slot number
// is its channel), so restarting a voice never disturbs another.
#include "platform/audio.h"
#include "platform/gfx.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

enum { DEVICE_RATE = 44100, DEVICE_CHANNELS = 2, DEVICE_BUFFER = 1024 };

// A slot is either a sound or an alias. A sound has owner equal to its own index and owns chunk
// and samples. An alias has owner set to another slot, borrows that slot's chunk, and has null
// samples. Sound.id is the slot index plus one, so id 0 means no sound.
struct Voice {
    bool used;
    int owner;            // slot holding the samples: itself for a sound
    Mix_Chunk *chunk;     // shared with the aliases
    Uint8 *samples;       // device-format samples, owned by the sound
    float volume;
    float pan;
    // This counter is atomic because count_frames adds to it on the audio thread while
    // sound_frames_played reads it on the caller's thread.
    std::atomic<unsigned int> frames;  // mixed since the last PlaySound
};

struct AudioModule {
    bool ready;
    bool measuring;  // test hooks on
    int frame_bytes;
    Voice voice[AUDIO_MAX_VOICES];
    // These are running sums of squared output samples. sound_take_output_energy reads them and
    // resets them to zero.
    std::atomic<uint64_t> energy_left, energy_right;
};
static AudioModule g_audio;

// This turns a handle into its slot. An id of 0, an id above AUDIO_MAX_VOICES, an unused slot or a
// device that is not ready all give null, so every public call quietly ignores such handles.
static Voice *voice_of(Sound s) {
    if (!g_audio.ready || s.id == 0 || s.id > AUDIO_MAX_VOICES) return nullptr;
    Voice *v = &g_audio.voice[s.id - 1];
    return v->used ? v : nullptr;
}

// The pointer difference is the slot index, which is also the mixer channel.
static int slot_of(const Voice *v) { return (int)(v - g_audio.voice); }

static float clamp01(float x, float fallback) {
    // x != x holds only for NaN, which gets the fallback. Any other value is clamped to [0, 1].
    if (x != x) return fallback;
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

void InitAudioDevice(void) {
    if (g_audio.ready) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        TraceLog(LOG_INFO, "AUDIO: no audio driver (%s); sound is off", SDL_GetError());
        return;
    }
    // Each frame is 16-bit samples times 2 channels, which is 4 bytes. count_frames divides byte
    // counts by this.
    g_audio.frame_bytes = 2 * DEVICE_CHANNELS;
    // No format changes allowed: SDL converts to whatever the hardware
    // wants, so the mixer always sees 16-bit stereo at 44.1 kHz.
    if (Mix_OpenAudioDevice(DEVICE_RATE, AUDIO_S16SYS, DEVICE_CHANNELS, DEVICE_BUFFER, nullptr, 0) != 0) {
        TraceLog(LOG_INFO, "AUDIO: no audio device (%s); sound is off", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // There is one channel per slot, so a slot index can be passed straight to the mixer as a
    // channel number.
    Mix_AllocateChannels(AUDIO_MAX_VOICES);
    g_audio.ready = true;
}

static void free_voice(Voice *v) {
    // Halting first stops the mixer from reading the chunk before the owner frees it. Aliases only
    // drop their borrowed pointers.
    Mix_HaltChannel(slot_of(v));
    if (v->owner == slot_of(v)) {
        Mix_FreeChunk(v->chunk);
        SDL_free(v->samples);
    }
    v->used = false;
    v->chunk = nullptr;
    v->samples = nullptr;
}

void CloseAudioDevice(void) {
    if (!g_audio.ready) return;
    // Aliases first: they point at their sound's chunk.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < AUDIO_MAX_VOICES; i++) {
            Voice *v = &g_audio.voice[i];
            bool alias = v->owner != i;
            if (v->used && alias == (pass == 0)) free_voice(v);
        }
    }
    if (g_audio.measuring) Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audio.ready = false;
    g_audio.measuring = false;
}

bool IsAudioDeviceReady(void) { return g_audio.ready; }

void UnloadWave(Wave wave) { free(wave.data); }

static Voice *free_slot(void) {
    for (int i = 0; i < AUDIO_MAX_VOICES; i++)
        if (!g_audio.voice[i].used) return &g_audio.voice[i];
    return nullptr;
}

// This resets volume to 1, pan to the centre (0.5) and the frame counter. The returned frame count
// is the caller's value, not the converted length.
static Sound claim(Voice *v, int owner, Mix_Chunk *chunk, Uint8 *samples, unsigned int frames) {
    v->used = true;
    v->owner = owner;
    v->chunk = chunk;
    v->samples = samples;
    v->volume = 1.0f;
    v->pan = 0.5f;
    v->frames.store(0);
    return Sound{(unsigned int)slot_of(v) + 1, frames};
}

Sound LoadSoundFromWave(Wave wave) {
    Sound none = {0, 0};
    // Only 16-bit mono or stereo waves are accepted. Anything else gives id 0.
    if (!g_audio.ready || !wave.data || wave.frameCount == 0 || wave.sampleSize != 16) return none;
    if (wave.channels != 1 && wave.channels != 2) return none;
    Voice *v = free_slot();
    if (!v) {
        TraceLog(LOG_WARNING, "AUDIO: all %d voices are in use", AUDIO_MAX_VOICES);
        return none;
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, (Uint8)wave.channels, (int)wave.sampleRate, AUDIO_S16SYS,
                          DEVICE_CHANNELS, DEVICE_RATE) < 0) {
        TraceLog(LOG_WARNING, "AUDIO: cannot convert a wave: %s", SDL_GetError());
        return none;
    }
    // Worked example: 1000 mono frames come to 2000 bytes. The buffer is grown by len_mult because
    // SDL converts in place. At 22050 Hz, converting to stereo at 44100 Hz yields about 8000 bytes
    // in len_cvt.
    int bytes = (int)(wave.frameCount * wave.channels * 2);
    Uint8 *buf = (Uint8 *)SDL_malloc((size_t)bytes * (size_t)cvt.len_mult);
    if (!buf) return none;
    memcpy(buf, wave.data, (size_t)bytes);
    cvt.buf = buf;
    cvt.len = bytes;
    int len = bytes;
    // When the wave already matches the device format, cvt.needed is 0 and the copy is used
    // unchanged.
    if (cvt.needed) {
        if (SDL_ConvertAudio(&cvt) != 0) {
            SDL_free(buf);
            return none;
        }
        len = cvt.len_cvt;
    }
    // The chunk only borrows buf (freed with the sound).
    Mix_Chunk *chunk = Mix_QuickLoad_RAW(buf, (Uint32)len);
    if (!chunk) {
        SDL_free(buf);
        return none;
    }
    return claim(v, slot_of(v), chunk, buf, wave.frameCount);
}

Sound LoadSoundAlias(Sound source) {
    Sound none = {0, 0};
    Voice *src = voice_of(source);
    if (!src) return none;
    Voice *v = free_slot();
    if (!v) return none;
    // src->owner is used rather than the alias's own slot, so an alias of an alias still points at
    // the original sound.
    const Voice *owner = &g_audio.voice[src->owner];
    return claim(v, src->owner, owner->chunk, nullptr, source.frameCount);
}

void UnloadSoundAlias(Sound alias) {
    Voice *v = voice_of(alias);
    // Only aliases are freed here. A sound's own handle is ignored.
    if (v && v->owner != slot_of(v)) free_voice(v);
}

void UnloadSound(Sound sound) {
    Voice *v = voice_of(sound);
    if (!v) return;
    int slot = slot_of(v);
    // The owner's aliases are freed before the owner's chunk.
    if (v->owner == slot) {
        // Aliases left behind would play freed samples.
        for (int i = 0; i < AUDIO_MAX_VOICES; i++) {
            Voice *a = &g_audio.voice[i];
            if (a->used && i != slot && a->owner == slot) free_voice(a);
        }
    }
    free_voice(v);
}

void SetSoundVolume(Sound sound, float volume) {
    Voice *v = voice_of(sound);
    // A NaN volume falls back to 0, which is silent.
    if (v) v->volume = clamp01(volume, 0.0f);
}

void SetSoundPan(Sound sound, float pan) {
    Voice *v = voice_of(sound);
    // A NaN pan falls back to the centre.
    if (v) v->pan = clamp01(pan, 0.5f);
}

// Counts the frames a voice mixes; runs on the audio thread.
static void count_frames(int, void *, int len, void *udata) {
    Voice *v = (Voice *)udata;
    // len is in bytes, so 4096 bytes counts as 1024 frames. This effect is registered only if
    // measuring was on when PlaySound ran.
    v->frames.fetch_add((unsigned int)(len / g_audio.frame_bytes));
}

void PlaySound(Sound sound) {
    Voice *v = voice_of(sound);
    if (!v) return;
    int ch = slot_of(v);
    // Halting first: the mixer drops a channel's effects (panning among
    // them) when its playback ends, so they are set anew for this one.
    Mix_HaltChannel(ch);
    v->frames.store(0);
    // A volume of 0..1 maps to 0..MIX_MAX_VOLUME, rounded to the nearest step.
    Mix_Volume(ch, (int)(v->volume * MIX_MAX_VOLUME + 0.5f));
    // At pan 0.5 both sides are 1 and get 255. At pan 0.25, left is 1.5 and is capped to 255,
    // while right is 0.5 and becomes 128. Moving off centre only quietens the far side.
    float left = 2.0f * (1.0f - v->pan), right = 2.0f * v->pan;
    Mix_SetPanning(ch, (Uint8)(255.0f * (left < 1.0f ? left : 1.0f) + 0.5f),
                   (Uint8)(255.0f * (right < 1.0f ? right : 1.0f) + 0.5f));
    // The effect is registered anew on each play because halting drops it.
    if (g_audio.measuring) Mix_RegisterEffect(ch, count_frames, nullptr, v);
    // Zero loops means the sound plays once.
    Mix_PlayChannel(ch, v->chunk, 0);
}

void StopSound(Sound sound) {
    Voice *v = voice_of(sound);
    if (v) Mix_HaltChannel(slot_of(v));
}

bool IsSoundPlaying(Sound sound) {
    Voice *v = voice_of(sound);
    return v && Mix_Playing(slot_of(v)) != 0;
}

unsigned int sound_frames_played(Sound sound) {
    Voice *v = voice_of(sound);
    return v ? v->frames.load() : 0u;
}

// Adds up the squared output samples per side; runs on the audio thread.
static void measure_output(void *, Uint8 *stream, int len) {
    const Sint16 *s = (const Sint16 *)stream;
    // The stream is interleaved left and right 16-bit samples, 4 bytes per frame.
    int frames = len / 4;
    uint64_t l = 0, r = 0;
    for (int i = 0; i < frames; i++) {
        // Each sample is widened before squaring. The largest square, 32768², is 2^30, so long
        // buffers still fit in 64 bits.
        l += (uint64_t)((int64_t)s[2 * i] * s[2 * i]);
        r += (uint64_t)((int64_t)s[2 * i + 1] * s[2 * i + 1]);
    }
    g_audio.energy_left.fetch_add(l);
    g_audio.energy_right.fetch_add(r);
}

void sound_measure(bool on) {
    // This does nothing when there is no device or measuring is already in the requested state.
    if (!g_audio.ready || on == g_audio.measuring) return;
    if (on) Mix_SetPostMix(measure_output, nullptr);
    else Mix_SetPostMix(nullptr, nullptr);
    g_audio.measuring = on;
}

void sound_take_output_energy(double *left, double *right) {
    // exchange reads and zeroes each side in one step, so each call returns only the energy mixed
    // since the previous call.
    uint64_t l = g_audio.energy_left.exchange(0), r = g_audio.energy_right.exchange(0);
    if (left) *left = (double)l;
    if (right) *right = (double)r;
}
