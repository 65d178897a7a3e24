// Posing and skinning allocate nothing: every heap allocation of this test
// binary goes through counters (the build links it with --wrap for malloc,
// calloc, realloc and operator new), and a thousand frames of posing,
// chopping, aiming and skinning must leave them unchanged.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "client/person.h"
#include "client/pmodel.h"
#include "platform/mesh.h"
#include "rules/look.h"

#include "tests/support/heap_count.h"

namespace {

TEST(PersonAlloc, CountersSeeAllocations) {
    // Through pointers the compiler cannot see through, so no call is elided.
    void *(*volatile alloc)(size_t) = malloc;
    void *(*volatile alloc_new)(size_t) = ::operator new;
    long before = g_allocs;
    void *p = alloc(16);
    void *q = alloc_new(16);
    EXPECT_EQ(g_allocs, before + 2);
    ::operator delete(q);
    free(p);
    // The library's own allocations are seen too.
    SetHeadlessMode(true);
    static Person person;
    Look look = {};
    before = g_allocs;
    person_build(&person, &look);
    EXPECT_GT(g_allocs, before);
    person_free(&person);
}

TEST(PersonAlloc, AThousandPosesAllocateNothing) {
    SetHeadlessMode(true);
    static Person player, villager;
    static PlayerModel model;
    Look look;
    look_player(&look);
    person_build(&player, &look);
    pmodel_build(&model, &player);
    look = {};
    look.tool = 1;
    person_build(&villager, &look);
    // The chop direction tables are filled once per process, before counting.
    for (int s = 0; s < CHOP_STYLES; s++) chop_edge(&player, 1, s, 0.5f, -1, 1);

    long before = g_allocs;
    for (int f = 0; f < 1000; f++) {
        float t = (float)f / 60.0f;
        Gait g = {};
        g.phase = 3 * t, g.speed = 0.5f + 0.5f * (float)(f % 3) / 2, g.run = (float)(f % 2), g.time = t, g.seed = 1;
        g.heading = (float)(f % 5) * 0.7f;
        anim_person(&player, &g);
        int style = f % CHOP_STYLES;
        float ph = (float)(f % 97) / 97.0f;
        switch (f % 4) {
        case 0:
            pose_chop_held(&player, ph, 1, false, style, 0.5f, 0.5f);
            break;
        case 1:
            pose_cut_mix(&player, ph, 1, false, style, (style + 2) % 5, 1 - ph, 0.3f);
            break;
        case 2:
            pose_gather(&player, ph, 1);
            pose_guard(&player, 0.5f);
            break;
        default:
            pose_craft(&player, 1, f % 8, t);
            break;
        }
        Vector3 at = v3(t, 0, -t);
        person_world(&player, &at, t);
        if (f % 4 < 2) {
            chop_edge(&player, 1, style, ph, 0.5f, 0.5f);
            chop_grip(&player, cut_grip(style));
        } else {
            pose_bow(&player, 1, ph, v3_norm(v3(0.2f, 0.1f, 1)), -0.3f);
        }
        pmodel_update(&model, &player, 1.0f / 60.0f);

        anim_person(&villager, &g);
        pose_talk(&villager, f % 2 == 0, t, 6);
        pose_hoe(&villager, 0.5f, t, 0.2f);
        Vector3 head;
        chop_head_at(&head, &villager, style, ph);
        person_world(&villager, &at, -t);
    }
    EXPECT_EQ(g_allocs - before, 0);

    pmodel_free(&model);
    person_free(&player);
    person_free(&villager);
}

}  // namespace
