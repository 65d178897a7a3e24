// Speed and memory of growing a world and of one movement step.
//
//   bench_rules_world [repeats]
//
// Prints the time of the one-off height grid, of world_build per seed
// (best and median of the repeats), of hero_step per step (with the full
// collision view of a grown world and without one), and the process's peak
// resident memory. Times are the thread's CPU time, which other work on a
// shared machine disturbs far less than the wall clock.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rules/hero.h"
#include "rules/rng.h"
#include "rules/world.h"

namespace {

double cpu_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

long peak_rss_kib(void) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

World g_world;
// Sink for results, so the work is not optimised away.
volatile float g_sink;

const int32_t SEEDS[] = {0, -1, 42, 12345, 20261117};
const int N_INPUTS = 4096;
Input g_inputs[N_INPUTS];

// Stretches of held stick directions with the camera turning, running and
// an occasional jump: the inputs of a player wandering about.
void make_inputs(void) {
    Rng r;
    rng_seed(&r, 3);
    int i = 0;
    uint16_t aim = 0;
    while (i < N_INPUTS) {
        int len = 10 + rng_int(&r, 61);
        int8_t mx = (int8_t)(rng_int(&r, 3) - 1), mz = (int8_t)(rng_int(&r, 3) - 1);
        int turn = rng_int(&r, 401) - 200;
        uint8_t run = rng_chance(&r, 0.5f) ? INPUT_RUN : 0;
        for (int k = 0; k < len && i < N_INPUTS; k++, i++) {
            Input *in = &g_inputs[i];
            memset(in, 0, sizeof *in);
            aim = (uint16_t)(aim + turn);
            in->seq = (uint32_t)i;
            in->mx = mx;
            in->mz = mz;
            in->aim = aim;
            in->keys = (uint8_t)(run | (rng_chance(&r, 0.03f) ? INPUT_JUMP : 0));
        }
    }
}

// Nanoseconds per hero_step over `steps` steps of heroes starting in the
// village, the forest ring and at the edge.
double time_steps(const CollideView *view, int steps) {
    static const float STARTS[3][2] = {{0, 0}, {60, -40}, {150, 30}};
    double t0 = cpu_now();
    int done = 0;
    float acc = 0.0f;
    for (int s = 0; done < steps; s = (s + 1) % 3) {
        Hero h;
        memset(&h, 0, sizeof h);
        h.x = STARTS[s][0];
        h.z = STARTS[s][1];
        h.y = ground_y(h.x, h.z);
        h.grounded = 1;
        for (int i = 0; i < N_INPUTS && done < steps; i++, done++)
            acc += hero_step(&h, &g_inputs[i], 0, 0.0f, view, 1.0f / 30.0f);
        acc += h.x + h.z;
    }
    g_sink = acc;
    return (cpu_now() - t0) * 1e9 / steps;
}

}  // namespace

int main(int argc, char **argv) {
    int repeats = argc > 1 ? atoi(argv[1]) : 15;
    if (repeats < 1) repeats = 1;
    long rss0 = peak_rss_kib();

    double t0 = cpu_now();
    terrain_init();
    printf("terrain_init (once per process): %.2f ms\n", (cpu_now() - t0) * 1e3);

    printf("world_build (World record %zu bytes), %d builds per seed:\n", sizeof(World), repeats);
    double all_best = 1e30;
    for (int32_t seed : SEEDS) {
        double t[64];
        int n = repeats < 64 ? repeats : 64;
        for (int k = 0; k < n; k++) {
            double s0 = cpu_now();
            world_build(&g_world, (uint32_t)seed);
            t[k] = (cpu_now() - s0);
        }
        std::sort(t, t + n);
        printf("  seed %11d: best %7.2f ms, median %7.2f ms  (%d trees, %d solids)\n", (int)seed,
               t[0] * 1e3, t[n / 2] * 1e3, (int)g_world.n_trees, (int)g_world.n_solids);
        all_best = std::min(all_best, t[0]);
    }

    make_inputs();
    world_build(&g_world, 42);
    static uint8_t gone[WORLD_MAX_TREES];
    CollideView view;
    memset(&view, 0, sizeof view);
    view.world = &g_world;
    view.gone = gone;
    const int steps = 200000;
    time_steps(&view, 20000);  // warm up
    double with_view = time_steps(&view, steps);
    double bare = time_steps(nullptr, steps);
    printf("hero_step: %.0f ns per step against world 42 (%d solids), %.0f ns without a view\n",
           with_view, (int)g_world.n_solids, bare);
    long rss1 = peak_rss_kib();
    printf("peak resident memory: %ld KiB (%ld KiB before the first world)\n", rss1, rss0);
    return 0;
}
