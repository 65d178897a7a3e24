// Sound effects: synthesis from recipes, loading into voices, positional
// playback. The synthesis takes its sines, powers and exponentials from the
// rules' deterministic math, so every build makes the same samples.
#include "client/audio.h"
#include "platform/audio.h"
#include "platform/gfx.h"
#include "rules/dmath.h"
#include "rules/rng.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- recipes

enum { L_NOISE, L_SCRAPE, L_SINE, L_SQUARE, L_SAW, L_TRIANGLE };
enum { MAX_LAYERS = 5 };

// One layer. Noise: len is its duration, f0 the centre, q the quality.
// Scrape: len is its duration, the centre sweeps f0 -> f1. Tone (L_SINE ..
// L_TRIANGLE): len is the end of the decay, f0 the pitch, amp the peak.
struct Layer {
    int kind;
    float start;
    float len;
    float f0, f1;
    float q;
    float amp;
};

struct Recipe {
    int n;
    Layer layer[MAX_LAYERS];
};

static constexpr Layer noise(float d, float f, float q, float a, float start = 0.0f) {
    return Layer{L_NOISE, start, d, f, f, q, a};
}
static constexpr Layer scrape(float d, float start, float f0, float f1, float a) {
    return Layer{L_SCRAPE, start, d, f0, f1, 0.9f, a};
}
static constexpr Layer tone(int wave, float f, float peak, float decay_end, float start = 0.0f) {
    return Layer{wave, start, decay_end, f, f, 0.0f, peak};
}

static const Recipe RECIPES[AUDIO_EFFECTS] = {
    {2, {noise(0.12f, 900, 1.2f, 0.7f), tone(L_TRIANGLE, 150, 0.3f, 0.1f)}},
    {2, {noise(0.65f, 260, 0.8f, 0.6f), tone(L_SINE, 70, 0.3f, 0.4f, 0.35f)}},
    {2, {tone(L_SQUARE, 988, 0.07f, 0.08f), tone(L_SQUARE, 1319, 0.07f, 0.2f, 0.07f)}},
    {4, {tone(L_TRIANGLE, 523, 0.14f, 0.3f), tone(L_TRIANGLE, 659, 0.14f, 0.3f, 0.09f),
         tone(L_TRIANGLE, 784, 0.14f, 0.3f, 0.18f), tone(L_TRIANGLE, 1047, 0.14f, 0.3f, 0.27f)}},
    {1, {noise(0.2f, 2400, 0.8f, 0.22f)}},
    {2, {noise(0.12f, 500, 1.0f, 0.7f), tone(L_SINE, 110, 0.35f, 0.14f)}},
    {2, {tone(L_SAW, 260, 0.05f, 0.35f), tone(L_SAW, 170, 0.05f, 0.6f, 0.18f)}},
    {2, {noise(0.09f, 1500, 1.5f, 0.3f), tone(L_TRIANGLE, 420, 0.06f, 0.06f)}},
    {1, {tone(L_SAW, 160, 0.05f, 0.15f)}},
    {1, {noise(0.14f, 1800, 0.7f, 0.25f)}},
    {5, {noise(0.035f, 2600, 4.0f, 0.55f), tone(L_TRIANGLE, 820, 0.09f, 0.04f),
         noise(0.03f, 3100, 5.0f, 0.35f, 0.075f), tone(L_TRIANGLE, 960, 0.06f, 0.035f, 0.075f),
         noise(0.08f, 260, 1.2f, 0.3f, 0.01f)}},
    {2, {scrape(0.3f, 0.0f, 500, 1300, 0.225f), scrape(0.36f, 0.24f, 650, 1700, 0.275f)}},
    {2, {noise(0.05f, 3200, 2.0f, 0.45f), tone(L_SQUARE, 1900, 0.04f, 0.04f)}},
    {3, {tone(L_TRIANGLE, 392, 0.12f, 0.18f), tone(L_TRIANGLE, 523, 0.12f, 0.18f, 0.07f),
         tone(L_TRIANGLE, 659, 0.12f, 0.18f, 0.14f)}},
    {2, {noise(0.3f, 1300, 0.6f, 0.6f), tone(L_SAW, 95, 0.07f, 0.25f)}},
    {2, {noise(0.28f, 1600, 0.6f, 0.35f), tone(L_TRIANGLE, 220, 0.06f, 0.08f)}},
    {2, {noise(0.08f, 300, 1.2f, 0.5f), tone(L_SINE, 120, 0.25f, 0.08f)}},
    {2, {tone(L_SAW, 1400, 0.04f, 0.08f), tone(L_SAW, 1100, 0.035f, 0.12f, 0.07f)}},
    {2, {noise(0.13f, 3400, 0.8f, 0.28f), noise(0.05f, 1200, 2.0f, 0.2f, 0.08f)}},
    {3, {noise(0.07f, 420, 1.4f, 0.5f), tone(L_TRIANGLE, 150, 0.14f, 0.09f),
         noise(0.05f, 900, 2.0f, 0.2f, 0.05f)}},
    {2, {noise(0.1f, 350, 1.0f, 0.6f), tone(L_SINE, 90, 0.3f, 0.1f)}},
    {2, {scrape(0.55f, 0.0f, 260, 520, 0.07f), tone(L_TRIANGLE, 140, 0.015f, 0.5f)}},
    {3, {tone(L_TRIANGLE, 105, 0.22f, 0.28f), tone(L_SINE, 210, 0.07f, 0.16f),
         noise(0.16f, 2600, 0.7f, 0.18f, 0.01f)}},
    {2, {noise(0.05f, 1300, 2.0f, 0.4f), tone(L_TRIANGLE, 260, 0.08f, 0.05f)}},
    {3, {noise(0.45f, 700, 0.6f, 0.35f), noise(0.05f, 2600, 3.0f, 0.25f, 0.12f),
         noise(0.05f, 2200, 3.0f, 0.2f, 0.27f)}},
    {2, {noise(0.6f, 900, 0.5f, 0.25f), noise(0.3f, 300, 0.7f, 0.15f, 0.05f)}},
    {3, {noise(0.06f, 1600, 2.0f, 0.35f), noise(0.06f, 1400, 2.0f, 0.3f, 0.22f),
         noise(0.05f, 1700, 2.0f, 0.25f, 0.45f)}},
    {3, {tone(L_SINE, 220, 0.12f, 0.5f), tone(L_SINE, 180, 0.1f, 0.6f, 0.2f),
         tone(L_TRIANGLE, 150, 0.06f, 0.7f, 0.4f)}},
};

// ---------------------------------------------------------------- synthesis

// The noise stream, restarted from its seed by every synthesis.
static const int32_t NOISE_SEED = 12345;
static Rng g_seed;
static const double TWO_PI = 6.283185307179586;
static const double RATE = AUDIO_RATE;
static const int EMPTY_SAMPLES = 442;  // an effect without layers: 10 ms of silence

// Recipe times are whole milliseconds; counting samples from them in integers
// keeps floor(t * 44100) exact (0.35 s is 15435 samples, not 15434).
static int samples_at(float seconds) {
    int ms = (int)(seconds * 1000.0f + 0.5f);
    return ms * (AUDIO_RATE / 100) / 10;
}

static int layer_samples(const Layer *l) {
    if (l->kind == L_NOISE || l->kind == L_SCRAPE) return samples_at(l->len);
    return samples_at(l->len + 0.05f);  // a tone rings 50 ms past its decay
}

static int effect_samples(int e) {
    const Recipe *r = &RECIPES[e];
    int n = 0;
    for (int i = 0; i < r->n; i++) {
        int end = samples_at(r->layer[i].start) + layer_samples(&r->layer[i]);
        if (end > n) n = end;
    }
    return n > 0 ? n : EMPTY_SAMPLES;
}

// White noise in -1..1 from a 32-bit linear congruential step; the recipes
// were voiced with this exact sequence.
static float noise_sample(Rng *r) {
    *r = *r * 1103515245u + 12345u;
    return (float)((*r >> 8) & 0xffffu) / 32768.0f - 1.0f;
}

// Band-pass biquad with 0 dB peak gain, direct form I.
struct BandPass {
    double b0, a1, a2;  // b1 is 0 and b2 is -b0
    double x1, x2, y1, y2;
};

static void bp_tune(BandPass *bp, double freq, double q) {
    float s, c;
    dm_sincosf((float)(TWO_PI * freq / RATE), &s, &c);
    double alpha = (double)s / (2.0 * q);
    double a0 = 1.0 + alpha;
    bp->b0 = alpha / a0;
    bp->a1 = -2.0 * (double)c / a0;
    bp->a2 = (1.0 - alpha) / a0;
}

static double bp_run(BandPass *bp, double x) {
    double y = bp->b0 * (x - bp->x2) - bp->a1 * bp->y1 - bp->a2 * bp->y2;
    bp->x2 = bp->x1;
    bp->x1 = x;
    bp->y2 = bp->y1;
    bp->y1 = y;
    return y;
}

static void add_noise(float *out, int n, const Layer *l, Rng *rng) {
    BandPass bp = {};
    bp_tune(&bp, l->f0, l->q);
    // a * (0.001 / a)^(i / n), as an exponential of the sample index.
    double k = dm_log(0.001 / (double)l->amp) / n;
    for (int i = 0; i < n; i++) {
        double env = (double)l->amp * dm_exp(k * i);
        out[i] += (float)(bp_run(&bp, noise_sample(rng)) * env);
    }
}

static void add_scrape(float *out, int n, const Layer *l, Rng *rng) {
    // Ten envelope points: silent ends and a randomly scaled sine-shaped
    // swell between them.
    double e[10];
    e[0] = e[9] = 0.0001;
    for (int k = 1; k <= 8; k++) {
        double u = 0.55 + 0.45 * (((double)noise_sample(rng) + 1.0) / 2.0);
        double s = dm_sinf((float)(k * 3.141592653589793 / 9.0));
        double v = u * dm_pow(s, 0.6) * l->amp;
        e[k] = v > 0.0001 ? v : 0.0001;
    }
    BandPass bp = {};
    for (int i = 0; i < n; i++) {
        double t = (double)i / n;
        bp_tune(&bp, l->f0 + (l->f1 - l->f0) * t, l->q);
        double pos = 9.0 * t;
        int seg = (int)pos;
        if (seg > 8) seg = 8;
        double env = e[seg] + (e[seg + 1] - e[seg]) * (pos - seg);
        out[i] += (float)(bp_run(&bp, noise_sample(rng)) * env);
    }
}

static double wave_at(int kind, double ph) {
    switch (kind) {
    case L_SINE: return dm_sinf((float)(TWO_PI * ph));
    case L_SQUARE: return ph < 0.5 ? 1.0 : -1.0;
    case L_SAW: return 2.0 * ph - 1.0;
    default: return ph < 0.5 ? 4.0 * ph - 1.0 : 3.0 - 4.0 * ph;
    }
}

static void add_tone(float *out, int n, const Layer *l) {
    const double attack = 0.01, floor_level = 0.0001;
    double peak = l->amp, decay_end = l->len;
    // Exponential rise from the floor to the peak over the attack, then an
    // exponential fall back to the floor at decay_end.
    double k_up = dm_log(peak / floor_level) / attack;
    double k_down = dm_log(floor_level / peak) / (decay_end - attack);
    double step = (double)l->f0 / RATE, ph = 0.0;
    for (int i = 0; i < n; i++) {
        double t = (double)i / RATE;
        double env = t < attack ? floor_level * dm_exp(k_up * t)
                     : t < decay_end ? peak * dm_exp(k_down * (t - attack))
                                     : 0.0;
        out[i] += (float)(wave_at(l->kind, ph) * env);
        ph += step;
        if (ph >= 1.0) ph -= 1.0;
    }
}

int16_t audio_pcm16(float v) {
    if (v > 1.0f) return AUDIO_PCM_PEAK;
    if (v < -1.0f) return -AUDIO_PCM_PEAK;
    if (v != v) return 0;
    return (int16_t)(v * (float)AUDIO_PCM_PEAK);
}

int audio_synth(AudioBank *bank) {
    memset(bank, 0, sizeof *bank);
    int longest = 0;
    for (int e = 0; e < AUDIO_EFFECTS; e++) {
        bank->start[e] = bank->total;
        bank->count[e] = effect_samples(e);
        bank->total += bank->count[e];
        if (bank->count[e] > longest) longest = bank->count[e];
    }
    bank->pcm = (int16_t *)malloc((size_t)bank->total * sizeof(int16_t));
    float *mix = (float *)malloc((size_t)longest * sizeof(float));
    if (!bank->pcm || !mix) {
        free(mix);
        audio_bank_free(bank);
        return 0;
    }
    // One noise stream through all recipes in table order.
    rng_seed(&g_seed, NOISE_SEED);
    for (int e = 0; e < AUDIO_EFFECTS; e++) {
        const Recipe *r = &RECIPES[e];
        int n = bank->count[e];
        memset(mix, 0, (size_t)n * sizeof(float));
        for (int i = 0; i < r->n; i++) {
            const Layer *l = &r->layer[i];
            float *at = mix + samples_at(l->start);
            int len = layer_samples(l);
            if (l->kind == L_NOISE) add_noise(at, len, l, &g_seed);
            else if (l->kind == L_SCRAPE) add_scrape(at, len, l, &g_seed);
            else add_tone(at, len, l);
        }
        int16_t *pcm = bank->pcm + bank->start[e];
        for (int i = 0; i < n; i++) pcm[i] = audio_pcm16(mix[i]);
    }
    free(mix);
    return 1;
}

void audio_bank_free(AudioBank *bank) {
    free(bank->pcm);
    memset(bank, 0, sizeof *bank);
}

// ---------------------------------------------------------------- playback

static const float HALF_GAIN_DISTANCE = 14.0f;  // gain 1/2 here, 1/3 at twice it
static const float MAX_DISTANCE = 70.0f;
static const float CENTRE_RADIUS = 0.5f;        // nearer than this: centred
static const float PAN_WIDTH = 0.35f;
static const float MIN_GAIN = 0.01f;
static const float UI_GAIN = 0.8f;

static bool g_ok;                                 // device ready, effects loaded
static Sound g_snd[AUDIO_EFFECTS][AUDIO_VOICES];  // per effect: the sound, then its aliases
static int g_next[AUDIO_EFFECTS];                 // voice each effect plays next
static Vector3 g_lpos;                            // listener (x and z are used)
static float g_lyaw;
static float g_vol = 0.8f;

void audio_init(void) {
    if (g_ok) return;
    InitAudioDevice();
    if (!IsAudioDeviceReady()) return;  // silent game; the device logged why
    AudioBank bank;
    if (!audio_synth(&bank)) {
        TraceLog(LOG_WARNING, "AUDIO: out of memory for the sound effects; sound is off");
        CloseAudioDevice();
        return;
    }
    for (int e = 0; e < AUDIO_EFFECTS; e++) {
        // The wave borrows the bank's samples; the bank is freed below
        // instead of each wave.
        Wave w = {(unsigned int)bank.count[e], AUDIO_RATE, 16, 1, bank.pcm + bank.start[e]};
        g_snd[e][0] = LoadSoundFromWave(w);
        for (int v = 1; v < AUDIO_VOICES; v++) g_snd[e][v] = LoadSoundAlias(g_snd[e][0]);
        g_next[e] = 0;
    }
    audio_bank_free(&bank);
    g_ok = true;
}

void audio_shutdown(void) {
    if (!g_ok) return;
    for (int e = 0; e < AUDIO_EFFECTS; e++)
        for (int v = 1; v < AUDIO_VOICES; v++) UnloadSoundAlias(g_snd[e][v]);
    for (int e = 0; e < AUDIO_EFFECTS; e++) UnloadSound(g_snd[e][0]);
    CloseAudioDevice();
    memset(g_snd, 0, sizeof g_snd);
    g_ok = false;
}

void audio_listener(Vector3 position, float yaw) {
    g_lpos = {position.x, 0.0f, position.z};
    g_lyaw = yaw;
}

void audio_set_volume(float volume) {
    g_vol = volume > 1.0f ? 1.0f : volume > 0.0f ? volume : 0.0f;
}

float audio_volume(void) { return g_vol; }

void audio_gain_pan(Vector3 position, float *gain, float *pan) {
    float dx = position.x - g_lpos.x, dz = position.z - g_lpos.z;
    float d = std::sqrt(dx * dx + dz * dz);
    // Written so that a NaN distance gives no gain.
    *gain = d <= MAX_DISTANCE ? 1.0f / (d / HALF_GAIN_DISTANCE + 1.0f) : 0.0f;
    *pan = 0.5f;
    if (d > CENTRE_RADIUS) {
        float s, c;
        dm_sincosf(g_lyaw, &s, &c);
        // Offset along the listener's left (+X at yaw 0); pan 0 is left.
        float left = dx * c - dz * s;
        *pan = 0.5f - PAN_WIDTH * left / d;
    }
}

static void play_voice(int effect, float volume, float pan) {
    int v = g_next[effect];
    g_next[effect] = (v + 1) % AUDIO_VOICES;
    Sound s = g_snd[effect][v];
    SetSoundVolume(s, volume);
    SetSoundPan(s, pan);
    PlaySound(s);
}

void audio_play(int effect, Vector3 position) {
    if (!g_ok || effect < 0 || effect >= AUDIO_EFFECTS) return;
    float gain, pan;
    audio_gain_pan(position, &gain, &pan);
    if (!(gain > MIN_GAIN)) return;
    play_voice(effect, g_vol * gain, pan);
}

void audio_play_ui(int effect) {
    if (!g_ok || effect < 0 || effect >= AUDIO_EFFECTS) return;
    play_voice(effect, UI_GAIN * g_vol, 0.5f);
}

Sound audio_voice(int effect, int voice) {
    if (effect < 0 || effect >= AUDIO_EFFECTS || voice < 0 || voice >= AUDIO_VOICES) return Sound{0, 0};
    return g_snd[effect][voice];
}
