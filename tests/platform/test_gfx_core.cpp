// Opening web addresses and the log, which need no window.
#include "platform/gfx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_files.h"

namespace {

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// A stand-in browser that records how it was called: the number of
// arguments, then each argument on a line of its own.
class UrlOpener : public ::testing::Test {
protected:
    std::string dir, opener, record;
    void SetUp() override
    {
        // mkdtemp fills in tmpl in place, so dir is copied from it only after the check passes.
        char tmpl[] = "/tmp/virelda-url-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        opener = dir + "/opener";
        record = dir + "/args";
        FILE *f = fopen(opener.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The script writes a .tmp file and then mv's it into place, so the record appears
        // complete or not at all. The %% survives fprintf as the shell's %s, and the three %s
        // become the record path.
        fprintf(f, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%%s\\n' \"$a\"; done; } > '%s.tmp'\n"
                   "mv '%s.tmp' '%s'\n",
                record.c_str(), record.c_str(), record.c_str());
        fclose(f);
        ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
        gfx_set_url_opener(opener.c_str());
    }
    void TearDown() override
    {
        gfx_set_url_opener(nullptr);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // What the opener recorded, waiting for it to finish (up to 10 s).
    std::string recorded()
    {
        // Because the opener publishes its record with mv, the file existing means it is complete
        // and can be read at once.
        for (int i = 0; i < 1000 && !exists(record); i++) usleep(10000);
        return read_file(record);
    }
};

TEST_F(UrlOpener, OnlyWebAddressesAreOpenedAsOneArgument)
{
    struct Case {
        const char *url;
        bool opened;
    } cases[] = {
        {"https://virelda.example/", true},
        {"http://host.example:8080/a?b=c&d=e#f", true},
        {"HTTPS://UPPER.EXAMPLE/", true},
        {"https://x.example/$(touch${IFS}pwned);`touch${IFS}pwned2`'\"", true},
        {"ftp://files.example/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://two words.example/", false},
        {"https://x.example/\nsecond-line", false},
        {"--help", false},
        {"", false},
        {" https://x.example/", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // The record is removed before each case, so a file left from the previous url cannot
        // satisfy the check.
        unlink(record.c_str());
        EXPECT_EQ(gfx_open_url(c.url), c.opened);
        if (c.opened) {
            // A count of exactly one, followed by the url unchanged, shows that quotes, $() and
            // backticks reached the opener as a single argument.
            EXPECT_EQ(recorded(), std::string("1\n") + c.url + "\n");
        } else {
            // Waits 50 ms before checking, giving any opener that did start time to write its
            // record.
            usleep(50000);
            EXPECT_FALSE(exists(record));
        }
    }
    EXPECT_FALSE(gfx_open_url(nullptr));
    // Nothing went through a shell.
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(exists("pwned2"));
    EXPECT_FALSE(exists(dir + "/pwned"));

    // OpenURL is the same without a result.
    unlink(record.c_str());
    OpenURL("https://virelda.example/news");
    EXPECT_EQ(recorded(), "1\nhttps://virelda.example/news\n");
}

TEST_F(UrlOpener, MissingOpenerIsAFailure)
{
    std::string missing = dir + "/no-such-program";
    gfx_set_url_opener(missing.c_str());
    // The url is valid, so the false result here can only come from the opener failing to start.
    EXPECT_FALSE(gfx_open_url("https://virelda.example/"));
}

// Captures what the log writes to standard error while `fn` runs.
template <class F> std::string stderr_of(F fn)
{
    // Flushed before fd 2 is swapped, so earlier buffered text does not land in the capture. The
    // second flush pushes fn's output into the temp file before fd 2 is restored.
    fflush(stderr);
    char path[] = "/tmp/virelda-log-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "<no temp file>";
    // Keeps a copy of the real standard error so dup2 can put it back once fn returns.
    int saved = dup(2);
    dup2(fd, 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string s = read_file(path);
    unlink(path);
    return s;
}

TEST(Log, LevelFiltersAndFormats)
{
    struct Case {
        int level_set, level_used;
        const char *want;
    } cases[] = {
        {LOG_WARNING, LOG_INFO, ""},
        {LOG_WARNING, LOG_WARNING, "WARNING: n=7 s=ok\n"},
        {LOG_WARNING, LOG_ERROR, "ERROR: n=7 s=ok\n"},
        {LOG_INFO, LOG_INFO, "INFO: n=7 s=ok\n"},
        {LOG_INFO, LOG_DEBUG, ""},
        {LOG_ALL, LOG_TRACE, "TRACE: n=7 s=ok\n"},
        {LOG_NONE, LOG_FATAL, ""},
    };
    // Each case sets a threshold and logs at one level. A message prints only at or above the
    // threshold: LOG_INFO under LOG_WARNING prints nothing, LOG_ALL lets TRACE through, and
    // LOG_NONE silences even FATAL.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        SetTraceLogLevel(c.level_set);
        EXPECT_EQ(stderr_of([&] { TraceLog(c.level_used, "n=%d s=%s", 7, "ok"); }), c.want);
    }
    SetTraceLogLevel(LOG_WARNING);
    // A message longer than the line buffer is cut, never overrun.
    std::string big(5000, 'x');
    std::string out = stderr_of([&] { TraceLog(LOG_ERROR, "%s", big.c_str()); });
    // rfind with position 0 returning 0 means the output starts with that prefix. The output must
    // also be shorter than the 5000-character message and still end with a newline.
    EXPECT_EQ(out.rfind("ERROR: xxx", 0), 0u);
    EXPECT_LT(out.size(), big.size());
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace
