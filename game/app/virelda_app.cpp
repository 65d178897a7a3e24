// Entry of virelda. The executable is linked with the heap functions
// wrapped, so it can count the allocations its own code makes (system
// libraries such as the GL driver allocate past the count).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/host.h"
#include "game/stats.h"

namespace {
int64_t g_allocs;
}

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t k);
void *__real_realloc(void *p, size_t n);
void *__wrap_malloc(size_t n) {
    g_allocs++;
    return __real_malloc(n);
}
void *__wrap_calloc(size_t n, size_t k) {
    g_allocs++;
    return __real_calloc(n, k);
}
void *__wrap_realloc(void *p, size_t n) {
    g_allocs++;
    return __real_realloc(p, n);
}
void *__real__Znwm(size_t n);
void *__real__Znam(size_t n);
void *__wrap__Znwm(size_t n) {
    g_allocs++;
    return __real__Znwm(n);
}
void *__wrap__Znam(size_t n) {
    g_allocs++;
    return __real__Znam(n);
}
}

int main(int argc, char **argv) {
    stats_set_alloc_counter(&g_allocs);
    return game_main(argc, argv);
}
