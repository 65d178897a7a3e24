// Run figures. The frame-time table is static and sorted in place only at
// exit, so measuring costs nothing per frame.
#include "game/stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Zero at start; frames counts every call to stats_frame, even after frame_ms is full.
GameStats g_stats;

namespace {
// Null until stats_set_alloc_counter is called; stats_allocs then reads the counter's current
// value through it on each call.
const int64_t *g_alloc_counter;
// Scratch space for sorting, so the recorded frame_ms keeps its order and no heap is needed.
float g_sorted[STATS_FRAMES];

float dist3(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}
}  // namespace

void stats_set_alloc_counter(const int64_t *counter) {
    g_alloc_counter = counter;
    g_stats.allocs_known = counter != nullptr;
}

int64_t stats_allocs(void) { return g_alloc_counter ? *g_alloc_counter : 0; }

// Allocations count from the 91st call on, because frames is already incremented when it is
// compared with STATS_WARMUP.
void stats_frame(float ms, int64_t allocs) {
    if (g_stats.frames < STATS_FRAMES) g_stats.frame_ms[g_stats.frames] = ms;
    g_stats.frames++;
    if (g_stats.frames > STATS_WARMUP) {
        g_stats.frames_after_warmup++;
        g_stats.allocs_after_warmup += allocs;
    }
}

void stats_correction(const float before[3], const float after[3], const float offset_after[3]) {
    // A change of 0.01 or less is no correction, and a NaN distance also returns here because the
    // comparison is false.
    if (!(dist3(before, after) > 0.01f)) return;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // A correction the offset did not take up was a jump: the offset was
    // cleared instead of grown.
    if (dist3(offset_after, zero) == 0.0f)
        g_stats.corrections_snapped++;
    else
        g_stats.corrections_smoothed++;
}

// Takes the VmHWM line, which is in kB, so 204800 kB gives 200.0. Stays -1 when the file cannot be
// opened or the line is missing.
double stats_peak_rss_mb(void) {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1.0;
    char line[256];
    double mb = -1.0;
    while (fgets(line, sizeof line, f)) {
        long kb;
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) mb = (double)kb / 1024.0;
    }
    fclose(f);
    return mb;
}

// The median takes the upper middle value (n = 4 gives index 2). The p99 index is ceil(0.99 n) -
// 1, clamped into range: n = 10 gives the last value, and n = 150 gives index 148.
void stats_frame_ms_from(int64_t first, float *median, float *p99) {
    int64_t n = g_stats.frames < (int64_t)STATS_FRAMES ? g_stats.frames : (int64_t)STATS_FRAMES;
    if (first < 0) first = 0;
    // When first is at or past the recorded frames, n drops to zero or below and both results are
    // 0.
    n -= first;
    if (n <= 0) {
        *median = *p99 = 0.0f;
        return;
    }
    memcpy(g_sorted, g_stats.frame_ms + first, sizeof(float) * (size_t)n);
    std::sort(g_sorted, g_sorted + n);
    *median = g_sorted[n / 2];
    int64_t k = (int64_t)ceil(0.99 * (double)n) - 1;
    *p99 = g_sorted[k < 0 ? 0 : (k >= n ? n - 1 : k)];
}

void stats_frame_ms(float *median, float *p99) { stats_frame_ms_from(0, median, p99); }

void stats_print(FILE *out, float x, float y, float z) {
    float median, p99;
    stats_frame_ms(&median, &p99);
    fprintf(out, "frames: %lld\n", (long long)g_stats.frames);
    fprintf(out, "frame_ms_median: %.2f\n", (double)median);
    fprintf(out, "frame_ms_p99: %.2f\n", (double)p99);
    // The same after the warm-up: the world is built and drawn, the lists
    // are made; what a player sees frame after frame.
    if (g_stats.frames > STATS_WARMUP && STATS_WARMUP < STATS_FRAMES) {
        stats_frame_ms_from(STATS_WARMUP, &median, &p99);
        fprintf(out, "frame_ms_median_after_warmup: %.2f\n", (double)median);
        fprintf(out, "frame_ms_p99_after_warmup: %.2f\n", (double)p99);
    } else {
        fprintf(out, "frame_ms_median_after_warmup: unknown\n");
        fprintf(out, "frame_ms_p99_after_warmup: unknown\n");
    }
    fprintf(out, "peak_rss_mb: %.1f\n", stats_peak_rss_mb());
    if (g_stats.allocs_known && g_stats.frames_after_warmup > 0)
        fprintf(out, "allocs_per_frame: %.2f\n",
                (double)g_stats.allocs_after_warmup / (double)g_stats.frames_after_warmup);
    else
        fprintf(out, "allocs_per_frame: unknown\n");
    fprintf(out, "corrections_smoothed: %d\n", g_stats.corrections_smoothed);
    fprintf(out, "corrections_snapped: %d\n", g_stats.corrections_snapped);
    // The %a hex form keeps every bit of the float, so 1.5 prints as 0x1.8p+0.
    fprintf(out, "position: %a %a %a\n", (double)x, (double)y, (double)z);
}
