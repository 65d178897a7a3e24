// A minute of play against the stand-in server allocates nothing: every
// heap allocation of this test binary goes through counters (the build links
// it with --wrap for malloc, calloc, realloc and operator new), and a minute
// of inputs, snapshots, events, queries and ticks must leave them unchanged.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/client/cworld_host.h"

#include "tests/support/heap_count.h"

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
