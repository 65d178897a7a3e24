// Time per launcher frame with a full notes panel (40 notes of 399
// characters, laid out twice per frame: once to measure, once to draw), in a
// hidden window, and the process's peak memory.
//
//   bench_launcher_frame [frames]    (SDL_VIDEODRIVER=offscreen for headless)
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/hud.h"
#include "launcher/main.h"
#include "platform/gfx.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the calling thread: the launcher's own work and the GL
// driver's share on this thread, without the software rasteriser's worker
// threads or time lost to other processes.
double thread_cpu_ms() {
    timespec ts = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

long peak_rss_kib() {
    rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Release-note text of exactly `len` characters, words of 2..9 letters.
void make_note(char* out, size_t len, unsigned seed) {
    static const char* const WORDS[] = {"Fixed", "the", "axe", "swing", "so", "logs", "split", "cleanly;",
                                        "wolves", "now", "circle", "before", "they", "bite,", "village", "well"};
    size_t n = 0;
    unsigned i = seed;
    while (n < len) {
        const char* w = WORDS[i++ % (sizeof WORDS / sizeof WORDS[0])];
        if (n) out[n++] = ' ';
        for (const char* p = w; *p && n < len; p++) out[n++] = *p;
    }
    if (out[len - 1] == ' ') out[len - 1] = 'x';
    out[len] = 0;
}

struct Stats {
    double mean, median, p95, max;
};

Stats stats_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return Stats{sum / (double)v.size(), v[v.size() / 2], v[(v.size() * 95) / 100], v.back()};
}

void print(const char* what, const Stats& s) {
    printf("%-36s mean %7.3f ms  median %7.3f ms  p95 %7.3f ms  max %7.3f ms\n", what, s.mean, s.median, s.p95,
           s.max);
}

UpdStatus g_status;

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 600;
    if (frames < 20) frames = 20;
    long rss_start = peak_rss_kib();

    if (!launcher_open_window(true)) {
        fprintf(stderr, "no window (try SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    SetTargetFPS(0);  // measure the work, not the frame cap
    long rss_window = peak_rss_kib();

    UpdStatus* u = &g_status;
    u->state = UPD_READY;
    snprintf(u->installed, sizeof u->installed, "0.3.0");
    snprintf(u->manifest.version, sizeof u->manifest.version, "0.3.0");
    for (int i = 0; i < UPD_MAX_NOTES; i++) make_note(u->manifest.notes[i], 399, (unsigned)i * 5);
    u->manifest.notes_count = UPD_MAX_NOTES;
    snprintf(u->message, sizeof u->message, "Version 0.3.0 installed");
    u->progress = 1;

    LauncherRun run = {};
    for (int i = 0; i < 30; i++) launcher_frame(&run, u);  // warm caches and the driver

    struct mallinfo2 before = mallinfo2();
    std::vector<double> frame_ms, frame_cpu_ms, measure_ms, draw_ms;
    frame_ms.reserve((size_t)frames);
    frame_cpu_ms.reserve((size_t)frames);
    measure_ms.reserve((size_t)frames);
    draw_ms.reserve((size_t)frames);
    // The whole frame as the main loop runs it (paint, input, present).
    for (int i = 0; i < frames; i++) {
        auto t0 = Clock::now();
        double c0 = thread_cpu_ms();
        launcher_frame(&run, u);
        frame_cpu_ms.push_back(thread_cpu_ms() - c0);
        frame_ms.push_back(ms_since(t0));
    }
    struct mallinfo2 after = mallinfo2();
    // The two passes over the notes on their own; the drawing pass here
    // lays out every note (the frame skips those out of view), an upper
    // bound of its cost.
    float total = 0;
    for (int i = 0; i < frames; i++) {
        auto t0 = Clock::now();
        total += notes_total_height(u);
        measure_ms.push_back(ms_since(t0));
        BeginDrawing();
        t0 = Clock::now();
        float y = 84;
        for (int k = 0; k < u->manifest.notes_count; k++) y += notes_layout(u->manifest.notes[k], 456, y, true);
        EndScissorMode();  // flushes the batch, so the GL work is counted
        draw_ms.push_back(ms_since(t0));
        EndDrawing();
    }
    // The same screen without notes, for comparison.
    u->manifest.notes_count = 0;
    std::vector<double> empty_ms, empty_cpu_ms;
    for (int i = 0; i < frames; i++) {
        auto t0 = Clock::now();
        double c0 = thread_cpu_ms();
        launcher_frame(&run, u);
        empty_cpu_ms.push_back(thread_cpu_ms() - c0);
        empty_ms.push_back(ms_since(t0));
    }

    printf("launcher frame, 820x520, %d frames, 40 notes of 399 characters (%.0f px of notes)\n", frames,
           total / (float)frames);
    print("whole frame, 40 notes", stats_of(frame_ms));
    print("  of it CPU time on the UI thread", stats_of(frame_cpu_ms));
    print("whole frame, no notes", stats_of(empty_ms));
    print("  of it CPU time on the UI thread", stats_of(empty_cpu_ms));
    print("measure pass (40 notes)", stats_of(measure_ms));
    print("draw pass, all 40 notes drawn", stats_of(draw_ms));
    printf("heap growth across the timed frames (GL driver included): %+lld bytes\n",
           (long long)after.uordblks - (long long)before.uordblks);
    printf("peak RSS: %ld KiB at start, %ld KiB with the window and fonts, %ld KiB at the end\n", rss_start,
           rss_window, peak_rss_kib());
    ui_shutdown();
    CloseWindow();
    return 0;
}
