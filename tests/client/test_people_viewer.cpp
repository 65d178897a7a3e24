// The figure lines and figure sheets of the model viewer, run as a program:
// the fixed set of figures, repeatable hashes, and a sheet per series.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_files.h"

namespace {

const char *VIEWER = VIRELDA_BINARY_DIR "/tools/models/virelda-models";

// Runs the viewer through the shell; stdout of the run and its exit code.
int run(const std::string &args, std::string *out) {
    std::string cmd = std::string(VIEWER) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

TEST(PeopleViewer, FigureLinesCoverTheFixedSetAndRepeat) {
    ASSERT_EQ(access(VIEWER, X_OK), 0) << VIEWER << " is missing: build the virelda-models target";
    std::string a, b;
    ASSERT_EQ(run("--figures", &a), 0) << a;
    ASSERT_EQ(run("--figures", &b), 0) << b;
    EXPECT_EQ(a, b);
    std::vector<std::string> L = lines_of(a);
    // 3 kinds x 24 seeds, the all-zero look, the player body, the hash of all.
    ASSERT_EQ(L.size(), 75u) << a;
    EXPECT_EQ(L[0].rfind("villager 0/00", 0), 0u) << L[0];
    EXPECT_EQ(L[71].rfind("villager 2/23", 0), 0u) << L[71];
    EXPECT_EQ(L[72].rfind("all-zero look", 0), 0u);
    EXPECT_NE(L[72].find(" 1878 "), std::string::npos) << L[72];
    EXPECT_NE(L[72].find("1.868 m"), std::string::npos) << L[72];
    EXPECT_EQ(L[73].rfind("player body", 0), 0u);
    EXPECT_EQ(L[74].rfind("figures ", 0), 0u);
    for (size_t i = 0; i < 72; i++) {
        // Every villager stands between 1.45 m and 2.2 m tall.
        size_t m = L[i].find(" m ");
        ASSERT_NE(m, std::string::npos) << L[i];
        double h = atof(L[i].substr(m - 5, 5).c_str());
        EXPECT_GT(h, 1.45) << L[i];
        EXPECT_LT(h, 2.2) << L[i];
    }
}

TEST(PeopleViewer, SheetsAreWrittenPerSeries) {
    ASSERT_EQ(access(VIEWER, X_OK), 0);
    char tmpl[] = "/tmp/virelda-people-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, out;
    struct Case {
        const char *only, *sheet, *says;
    } cases[] = {
        {"robed man", "people-villagers-01.png", "1 views on 1 sheets"},
        {"style 3*", "people-chop-01.png", "8 views on 1 sheets"},
        {"side-step", "people-gait-01.png", "8 views on 1 sheets"},
        {"pose_sit (w)", "people-poses-01.png", "3 views on 1 sheets"},
    };
    for (const Case &c : cases) {
        std::string sub = dir + "/" + c.sheet;
        ASSERT_EQ(run("--cell 96 --only '" + std::string(c.only) + "' --people " + sub, &out), 0) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.only << ": " << out;
        EXPECT_EQ(read_file(sub + "/" + c.sheet).rfind("\x89PNG", 0), 0u) << c.only;
    }
    EXPECT_EQ(run("--only 'no such figure' --people " + dir + "/none", &out), 1);
    EXPECT_NE(out.find("no figure named no such figure"), std::string::npos) << out;
    (void)system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
