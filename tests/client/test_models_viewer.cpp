// The model viewer as a program: choosing cells, the size of a cell, and
// the unlit mode that shows authored colours as they are.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

// `environ` is passed to `posix_spawn` so the viewer runs with the same environment variables as
// the test binary.
extern char **environ;

namespace {

// `VIRELDA_BINARY_DIR` has to expand to a string literal, because it is joined to the rest of the
// path by literal concatenation.
const char *VIEWER = VIRELDA_BINARY_DIR "/tools/models/virelda-models";

// Holds the result of one viewer run: `out` and `err` carry the whole of stdout and stderr as read
// back from their capture files.
struct ToolRun {
    int code; // exit status, -1 when it did not end normally
    std::string out, err;
};

// Reads a whole file into a string; a file that cannot be opened yields an empty string rather
// than an error.
std::string slurp(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each test gets a fresh temporary directory, and both the captured output and the written sheets
// go under it.
class Viewer : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        ASSERT_EQ(access(VIEWER, X_OK), 0) << VIEWER << " is missing: build the virelda-models target";
        // `mkdtemp` overwrites the XXXXXX in place, so after the call `tmpl` holds the path of the
        // directory it created.
        char tmpl[] = "/tmp/virelda-viewer-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // Removes the temporary directory together with every capture and sheet the runs wrote
        // into it.
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }

    // `args` is taken by value so the program path can be put in front of it as argv[0] without
    // touching the caller's list. The returned pointers point into `args`, which lives until the
    // spawn is done.
    ToolRun viewer(std::vector<std::string> args) {
        ToolRun r = {-1, "", ""};
        std::string out = dir + "/out.txt", err = dir + "/err.txt";
        args.insert(args.begin(), VIEWER);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Both captures are truncated on each run, so a later call never reads what an earlier run
        // left behind.
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        int rc = posix_spawn(&pid, VIEWER, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // If the spawn itself fails, the result keeps code -1 and empty output.
        if (rc != 0) return r;
        int st = 0;
        waitpid(pid, &st, 0);
        // A run killed by a signal has no exit status and is reported as -1.
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // The first sheet of a run into `sub`, as RGBA pixels.
    struct Sheet {
        // `w` and `h` stay 0 and `px` stays empty when the PNG could not be loaded, so size checks
        // on a missing sheet fail.
        int w = 0, h = 0;
        std::vector<unsigned char> px;
        // Counts pixels whose RGB matches exactly, ignoring alpha; `px` is walked in strides of 4
        // bytes.
        int count(unsigned char r, unsigned char g, unsigned char b) const {
            int n = 0;
            for (size_t i = 0; i + 3 < px.size(); i += 4) n += px[i] == r && px[i + 1] == g && px[i + 2] == b;
            return n;
        }
    };
    Sheet sheet(const std::string &sub) {
        Sheet s;
        int n = 0;
        std::string path = dir + "/" + sub + "/models-01.png";
        // Asking for 4 channels makes `px` RGBA whatever the file stores; `n` only receives the
        // file's own channel count.
        unsigned char *p = stbi_load(path.c_str(), &s.w, &s.h, &n, 4);
        if (!p) return s;
        s.px.assign(p, p + (size_t)s.w * s.h * 4);
        stbi_image_free(p);
        return s;
    }
};

TEST_F(Viewer, OnlyPicksCellsByNameDescriptionOrPrefix) {
    struct Case {
        const char *only;
        int code;
        const char *says; // on stdout when it worked, stderr when not
    } cases[] = {
        {"hare", 0, "1 views on 1 sheets"},
        {"fly agaric", 0, "2 views on 1 sheets"},
        {"gather[5]*", 0, "2 views on 1 sheets"},
        {"sheep", 0, "1 views on 1 sheets"},
        {"no such model", 1, "no model named no such model"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.only);
        // Every case writes into the same `only` subdirectory; only the exit code and the message
        // are checked here.
        ToolRun r = viewer({"--only", c.only, "--cell", "96", "--sheet", dir + "/only"});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

TEST_F(Viewer, CellSizeIsThePictureSize) {
    ToolRun small = viewer({"--only", "hare", "--cell", "100", "--sheet", dir + "/small"});
    ToolRun big = viewer({"--only", "hare", "--cell", "300", "--sheet", dir + "/big"});
    ASSERT_EQ(small.code, 0) << small.err;
    ASSERT_EQ(big.code, 0) << big.err;
    Sheet a = sheet("small"), b = sheet("big");
    // A 100 pixel cell gives a sheet wider than 100, so the sheet has room around the cell.
    ASSERT_GT(a.w, 100);
    // One cell: the sheet grows by exactly what the cell grows by.
    EXPECT_EQ(b.w - a.w, 200);
    EXPECT_GT(b.h - a.h, 200);
    // The sizes just below 96 and just above 1600, a number with trailing text, and a negative
    // size are each rejected with exit code 2 and a usage message on stderr.
    for (const char *bad : {"95", "1601", "12x", "-300"}) {
        ToolRun r = viewer({"--only", "hare", "--cell", bad, "--sheet", dir + "/bad"});
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_NE(r.err.find("usage"), std::string::npos) << bad;
    }
}

TEST_F(Viewer, UnlitShowsTheAuthoredColour) {
    // The sheep's leg is one unjittered colour, #2f2f2f.
    ToolRun lit = viewer({"--only", "sheep_leg", "--cell", "200", "--sheet", dir + "/lit"});
    ToolRun unlit = viewer({"--only", "sheep_leg", "--cell", "200", "--unlit", "--sheet", dir + "/unlit"});
    ASSERT_EQ(lit.code, 0) << lit.err;
    ASSERT_EQ(unlit.code, 0) << unlit.err;
    Sheet l = sheet("lit"), u = sheet("unlit");
    ASSERT_EQ(l.w, u.w);
    // Counts pixels that are exactly #2f2f2f in each sheet.
    int exact_unlit = u.count(0x2f, 0x2f, 0x2f), exact_lit = l.count(0x2f, 0x2f, 0x2f);
    EXPECT_GT(exact_unlit, 200);
    // Lit pixels must be fewer than a quarter of the unlit ones; for example, 800 unlit pixels
    // allow at most 199 lit ones.
    EXPECT_LT(exact_lit * 4, exact_unlit);
}

}  // namespace
