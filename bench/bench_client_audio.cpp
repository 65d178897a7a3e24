// Start-up cost of the sound effects: synthesis of all 28 effects (wall time
// per run, samples and bytes made), the whole audio_init on the dummy driver
// (synthesis plus conversion and loading into the voices), and the cost of
// one positional play.
//
// bench_client_audio [runs]   (default 10)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/audio.h"
#include "platform/audio.h"

static double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

static long peak_rss_kib(void) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;  // KiB on Linux
}

static void report(const char *what, std::vector<double> &t) {
    std::sort(t.begin(), t.end());
    printf("%s, %zu runs:  min %.2f ms, median %.2f ms, max %.2f ms\n", what, t.size(), t.front(),
           t[t.size() / 2], t.back());
}

int main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 10;
    if (runs < 1) runs = 1;
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // a real device when asked for

    long peak_before = peak_rss_kib();
    std::vector<double> synth;
    AudioBank bank;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        if (!audio_synth(&bank)) {
            fprintf(stderr, "bench_client_audio: out of memory\n");
            return 1;
        }
        synth.push_back(ms_since(t0));
        if (i + 1 < runs) audio_bank_free(&bank);
    }
    long peak_after = peak_rss_kib();
    int longest = 0;
    for (int e = 1; e < AUDIO_EFFECTS; e++)
        if (bank.count[e] > bank.count[longest]) longest = e;
    printf("audio_synth (all %d effects):\n", AUDIO_EFFECTS);
    report("  synthesis", synth);
    printf("  %d samples (%.2f s of sound, %.1f KiB of PCM); longest effect %d, %.3f s\n", bank.total,
           bank.total / (double)AUDIO_RATE, bank.total * 2 / 1024.0, longest,
           bank.count[longest] / (double)AUDIO_RATE);
    printf("  peak resident %ld KiB before, %ld KiB after\n", peak_before, peak_after);
    audio_bank_free(&bank);

    std::vector<double> init;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        audio_init();
        init.push_back(ms_since(t0));
        if (!IsAudioDeviceReady()) {
            printf("audio_init: no audio device, nothing loaded\n");
            return 0;
        }
        if (i + 1 < runs) audio_shutdown();
    }
    report("audio_init (device, synthesis, 112 voices)", init);

    // Plays far enough apart to spread over all voices of every effect.
    const int plays = 2000;
    audio_listener({0, 0, 0}, 0.3f);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < plays; i++) audio_play(i % AUDIO_EFFECTS, {(float)(i % 40), 0, 5.0f});
    double play_ms = ms_since(t0);
    printf("audio_play: %.2f us per call over %d calls\n", play_ms * 1000.0 / plays, plays);
    audio_shutdown();
    return 0;
}
