// The rig and the villager figures, built headless: rest geometry, scale,
// the gait's channels, freeing, and the triangle count of each look flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/person.h"
#include "platform/mesh.h"
#include "rules/look.h"
#include "rules/rng.h"

namespace {

struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

int triangles(const Person *p) {
    int n = 0;
    for (int i = 0; i < SEG_COUNT; i++)
        if (p->seg[i].has_mesh) n += p->seg[i].mesh.triangleCount;
    if (p->has_tool) n += p->tool_mesh.triangleCount;
    return n;
}

TEST(PersonFigure, AllZeroLookHas1878Triangles) {
    Look look = {};
    static Person p;
    person_build(&p, &look);
    EXPECT_EQ(triangles(&p), 1878);
    person_free(&p);
}

}  // namespace
