// Cost of building the whole model set (headless: the CPU side only, no
// GPU upload): wall time per build, peak resident memory and the bytes of
// mesh data the set keeps.
//
// bench_client_models [builds]   (default 10)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/models.h"
#include "platform/mesh.h"
#include "rules/world.h"

static World g_world;

static long peak_rss_kib(void) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss; // KiB on Linux
}

static long current_rss_kib(void) {
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    int got = fscanf(f, "%ld %ld", &pages, &resident);
    fclose(f);
    return got == 2 ? resident * 4 : -1; // 4 KiB pages
}

static double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char **argv) {
    int builds = argc > 1 ? atoi(argv[1]) : 10;
    if (builds < 1) builds = 1;
    SetHeadlessMode(true);

    auto t0 = std::chrono::steady_clock::now();
    world_build(&g_world, 1);
    double world_ms = ms_since(t0);

    // Memory of the first build (later builds reuse freed heap pages).
    long rss_before = current_rss_kib(), peak_before = peak_rss_kib();
    std::vector<double> times;
    t0 = std::chrono::steady_clock::now();
    models_build(&g_world);
    times.push_back(ms_since(t0));
    long rss_after = current_rss_kib(), peak_after = peak_rss_kib();
    for (int i = 1; i < builds; i++) {
        models_free();
        t0 = std::chrono::steady_clock::now();
        models_build(&g_world);
        times.push_back(ms_since(t0));
    }

    // Mesh data kept by the set: positions and normals (12 bytes each) and
    // colours (4 bytes) per vertex; a mesh shared by two slots counts once.
    Mesh *all[MODEL_MESH_SLOTS];
    int n = models_mesh_slots(all);
    long long bytes = 0, tris = 0;
    int meshes = 0;
    for (int i = 0; i < n; i++) {
        if (all[i]->vertexCount == 0) continue;
        bool shared = false;
        for (int j = 0; j < i && !shared; j++) shared = all[j]->vertices == all[i]->vertices;
        if (shared) continue;
        meshes++;
        tris += all[i]->triangleCount;
        bytes += (long long)all[i]->vertexCount * 28;
    }
    models_free();

    std::sort(times.begin(), times.end());
    printf("world_build (not part of the set):  %.2f ms\n", world_ms);
    printf("models_build, %d builds:  min %.2f ms, median %.2f ms, max %.2f ms\n", builds, times.front(),
           times[times.size() / 2], times.back());
    printf("meshes %d, triangles %lld, mesh data %.2f MiB, record M %zu bytes\n", meshes, tris,
           (double)bytes / (1024.0 * 1024.0), sizeof M);
    printf("first build: resident %ld KiB before, %ld KiB with the set; peak %ld KiB before, %ld KiB after "
           "(+%ld KiB)\n",
           rss_before, rss_after, peak_before, peak_after, peak_after - peak_before);
    return 0;
}
