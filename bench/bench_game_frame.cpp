// The game as a player runs it: `virelda --offline` at 960x540 on this
// machine's GL (software GL on a machine without a GPU), walking a slow
// circle round the start so the vegetation lists are rebuilt as they are in
// play. Reports the frame time after the warm-up (the frames where the world
// and its models are built), the peak resident memory of the process and
// the heap allocations per frame after the warm-up, each beside its goal.
//
// bench_game_frame [frames]   (default 150: 90 of warm-up, 60 measured)
//
// The game runs twice, each time at one fixed quality level: the cheapest
// (the one the game settles on under software GL) and high (the full
// picture), each with a settings folder of its own, so neither this
// machine's saved level nor the player's settings change what is measured.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/stats.h"

namespace {

const char *GAME = VIRELDA_GAME_EXE;
const double GOAL_FPS = 15.0;
const double GOAL_PEAK_MB = 300.0;
const double GOAL_ALLOCS = 0.0;

struct Figures {
    double frames = -1, median = -1, p99 = -1, median_warm = -1, p99_warm = -1, peak_mb = -1, allocs = -1;
};

// A "name: value" line of --stats into the figure it names; values that are
// not numbers ("unknown") stay at -1.
void take(Figures *f, const char *line) {
    struct Name {
        const char *name;
        double *at;
    } names[] = {{"frames", &f->frames},
                 {"frame_ms_median", &f->median},
                 {"frame_ms_p99", &f->p99},
                 {"frame_ms_median_after_warmup", &f->median_warm},
                 {"frame_ms_p99_after_warmup", &f->p99_warm},
                 {"peak_rss_mb", &f->peak_mb},
                 {"allocs_per_frame", &f->allocs}};
    for (const Name &n : names) {
        size_t len = strlen(n.name);
        if (strncmp(line, n.name, len) != 0 || strncmp(line + len, ": ", 2) != 0) continue;
        char *end = nullptr;
        double v = strtod(line + len + 2, &end);
        if (end != line + len + 2) *n.at = v;
    }
}

std::string load_average(void) {
    char text[128] = "";
    FILE *f = fopen("/proc/loadavg", "r");
    if (f) {
        if (!fgets(text, sizeof text, f)) text[0] = 0;
        fclose(f);
    }
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

const char *verdict(bool met) { return met ? "met" : "NOT met"; }

// One run of the game at a quality level; prints its figures beside the
// goals. Nonzero when the game did not run to the end.
int run_level(const char *level, int frames, const char *dir, const std::string &script) {
    std::string cmd = std::string("XDG_CONFIG_HOME='") + dir + "/config-" + level + "' XDG_DATA_HOME='" + dir +
                      "/data-" + level + "' SDL_AUDIODRIVER=dummy '" + GAME + "' --offline --quality " + level +
                      " --stats --replay '" + script + "' --frames " + std::to_string(frames) + " 2>/dev/null";
    // Without a display the game draws into an offscreen GL context.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("SDL_VIDEODRIVER"))
        cmd = "SDL_VIDEODRIVER=offscreen " + cmd;
    std::string load_before = load_average();
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        perror("popen");
        return 1;
    }
    Figures f;
    char line[256];
    while (fgets(line, sizeof line, p)) take(&f, line);
    int status = pclose(p);
    if (status != 0 || f.frames < 0) {
        fprintf(stderr, "the game did not run to the end (status %d)\n", status);
        return 1;
    }

    printf("\nvirelda --offline, 960x540, quality %s, %d frames (%d of warm-up)\n", level, (int)f.frames, STATS_WARMUP);
    printf("load average before: %s, after: %s (2 cores are shared)\n", load_before.c_str(), load_average().c_str());
    printf("%-34s %10s %16s %s\n", "figure", "value", "goal", "");
    double fps = f.median_warm > 0 ? 1000.0 / f.median_warm : 0.0;
    printf("%-34s %10.2f\n", "frame ms, median after warm-up", f.median_warm);
    printf("%-34s %10.2f\n", "frame ms, p99 after warm-up", f.p99_warm);
    printf("%-34s %10.2f %16s %s\n", "frames per second (from median)", fps, ">= 15", verdict(fps >= GOAL_FPS));
    printf("%-34s %10.1f %16s %s\n", "peak resident memory, MB", f.peak_mb, "<= 300",
           verdict(f.peak_mb > 0 && f.peak_mb <= GOAL_PEAK_MB));
    if (f.allocs >= 0)
        printf("%-34s %10.2f %16s %s\n", "heap allocations per frame", f.allocs, "0", verdict(f.allocs <= GOAL_ALLOCS));
    else
        printf("%-34s %10s %16s\n", "heap allocations per frame", "unknown", "0");
    printf("%-34s %10.2f\n", "frame ms, median of all frames", f.median);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    int frames = 150;
    if (argc > 1) frames = atoi(argv[1]);
    if (frames <= STATS_WARMUP) {
        fprintf(stderr, "usage: bench_game_frame [frames]  (more than the %d frames of warm-up)\n", STATS_WARMUP);
        return 2;
    }
    char dir[] = "/tmp/virelda_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    // One step per frame: walk forward turning a little to the right.
    std::string script = std::string(dir) + "/circle.txt";
    FILE *s = fopen(script.c_str(), "w");
    if (!s) {
        perror(script.c_str());
        return 1;
    }
    for (int i = 0; i < frames; i++) fputs("w 3 0\n", s);
    fclose(s);

    int failed = 0;
    for (const char *level : {"lowest", "high"}) failed |= run_level(level, frames, dir, script);
    std::string rm = std::string("rm -rf '") + dir + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
    return failed;
}
