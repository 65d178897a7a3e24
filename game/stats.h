// Run figures the game prints with --stats: frame times, peak memory,
// heap allocations per frame after the warm-up, how the prediction was
// corrected, and the final own position in a form two runs compare byte for
// byte.
#pragma once
#include <cstdint>
#include <cstdio>

// Frames before allocations are counted: the world, the models and the
// first visible lists are made in these.
enum { STATS_WARMUP = 90, STATS_FRAMES = 1 << 17 };

struct GameStats {
    int64_t frames;
    float frame_ms[STATS_FRAMES];  // the first STATS_FRAMES frames
    int64_t allocs_after_warmup;
    int64_t frames_after_warmup;
    bool allocs_known;  // the executable counts its allocations
    int32_t corrections_smoothed;
    int32_t corrections_snapped;
};

extern GameStats g_stats;

// The executable's allocation counter (null: not counted). It counts every
// heap allocation made by the program's own code, not by system libraries.
void stats_set_alloc_counter(const int64_t *counter);
int64_t stats_allocs(void);
// One finished frame of ms milliseconds with the allocations made during it.
void stats_frame(float ms, int64_t allocs);
// How a snapshot changed the prediction: the predicted position before and
// after it and the drawing offset after it. A change of more than 1 cm is a
// correction, smoothed when the offset took it up, snapped when the offset
// was cleared instead.
void stats_correction(const float before[3], const float after[3], const float offset_after[3]);
// Peak resident memory of the process in MB (from the kernel), -1 if unknown.
double stats_peak_rss_mb(void);
// Median and 99th percentile of the frame times recorded.
void stats_frame_ms(float *median, float *p99);
// The same over the frames recorded from frame first on (0 and 0 when
// there are none).
void stats_frame_ms_from(int64_t first, float *median, float *p99);
// Prints the figures, one "name: value" per line.
void stats_print(FILE *out, float x, float y, float z);
