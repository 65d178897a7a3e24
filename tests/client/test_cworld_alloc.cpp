// A minute of play against the stand-in server allocates nothing: every
// heap allocation of this test binary goes through counters (the build links
// it with --wrap for malloc, calloc, realloc and operator new), and a minute
// of inputs, snapshots, events, queries and ticks must leave them unchanged.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/client/cworld_host.h"

static long g_allocs;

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

namespace {

TEST(CworldAlloc, CountersSeeAllocations) {
    void *(*volatile alloc)(size_t) = malloc;
    void *(*volatile alloc_new)(size_t) = ::operator new;
    long before = g_allocs;
    void *p = alloc(16);
    void *q = alloc_new(16);
    EXPECT_EQ(g_allocs, before + 2);
    ::operator delete(q);
    free(p);
}

TEST(CworldAlloc, AMinuteOfPlayAllocatesNothing) {
    static Host h;
    h.start(5);
    // Warm up: the welcome, the world, the looks and the first snapshots.
    for (int i = 0; i < 30; i++) h.tick(h.still());
    h.check_exact = false;
    long before = g_allocs;
    for (int i = 0; i < 30 * 60; i++) {
        float a = (float)i * 0.01f;
        Input in = h.toward(4.0f + 12.0f * dm_sinf(a), 30.0f + 12.0f * dm_cosf(a), i % 50 == 0 ? INPUT_USE : 0);
        h.tick(in);
    }
    long used = g_allocs - before;
    EXPECT_GT(h.snaps_taken, 1000);
    EXPECT_EQ(used, 0) << "the client world (or the stand-in server) allocated";
}

}  // namespace
