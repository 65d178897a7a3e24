// Settings file: loading rules, repairs, the key, saving and its safety.
#include "client/settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

#include <cmath>
#include <clocale>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test its own temporary config root. SetUp makes a fresh folder, points
// XDG_CONFIG_HOME at it and resets both the random source and the settings record, so no test sees
// another's key or file. TearDown restores owner permissions before deleting, because some tests
// leave files or folders at mode 0.
struct SettingsFixture : ::testing::Test {
    std::string root;  // plays XDG_CONFIG_HOME
    std::string dir;   // root + "/Quarrin"
    std::string file;  // dir + "/client.cfg"

    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the array must be writable; the folder it
        // makes belongs to this run alone.
        char tmpl[] = "/tmp/virelda-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        dir = root + "/Quarrin";
        file = dir + "/client.cfg";
        // The overwrite flag 1 forces the fixture root even when the environment already sets one.
        // settings_dir derives its folder from this variable, as FolderChoiceFollowsTheEnvironment
        // shows.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        // Null brings back the default random source, undoing any fixed or failing source that an
        // earlier test installed.
        settings_set_random_source(nullptr);
        settings_reset();
    }
    void TearDown() override {
        settings_set_random_source(nullptr);
        // chmod runs before rm -rf so the removal can enter folders and delete files a test left
        // unreadable. The single quotes keep the path as one argument.
        std::string cmd = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void write_file(const std::string& text) {
        // mkdir's result is ignored because the folder may already exist from an earlier write in
        // the same test.
        mkdir(dir.c_str(), 0700);
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // The qualified call reaches the free read_file from the test support header rather than this
    // member, which would otherwise call itself.
    std::string read_file() { return ::read_file(file); }
    bool exists(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
};

const char* VALID_KEY = "0123456789abcdef0123456789abcdef";

// A repeatable source: byte i becomes 0xa0 + i. For the 16 bytes a 32-digit key needs, that gives
// a0 through af, the exact string FreshKeyIsTheRandomBytesInLowercaseHex expects.
bool fixed_random(unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; i++) out[i] = (unsigned char)(0xa0 + i);
    return true;
}
// Stands for a random source that cannot deliver, leaving settings with no way to make a key.
bool failing_random(unsigned char*, size_t) { return false; }

TEST_F(SettingsFixture, NoFileGivesDefaultsAndWritesAFreshPrivateKey) {
    // True means a key was made and saved, since no file existed yet.
    EXPECT_TRUE(settings_load());
    EXPECT_STREQ(S.nick, "");
    EXPECT_TRUE(settings_key_valid(S.key)) << S.key;
    std::string made_key = S.key;
    settings_reset();  // only to read the built-in host
    std::string def_host = S.host;
    // The second load returns false because the file now holds a valid key, so nothing is made and
    // nothing is written.
    EXPECT_FALSE(settings_load());  // the key made above is on disk now
    EXPECT_EQ(S.key, made_key);
    EXPECT_FALSE(def_host.empty());
    EXPECT_EQ(S.host, def_host);
    EXPECT_EQ(S.port, 7979);
    EXPECT_FLOAT_EQ(S.mouse, 1.0f);
    EXPECT_FLOAT_EQ(S.volume, 0.8f);
    EXPECT_FALSE(S.fullscreen);
    EXPECT_FALSE(S.show_fps);

    // The saved layout is one name=value per line in a fixed order, with floats at two decimals
    // and booleans as 0 or 1.
    std::string want = std::string("nick=\nkey=") + S.key + "\nhost=" + def_host +
                       "\nport=7979\nmouse=1.00\nvolume=0.80\nfullscreen=0\nshow_fps=0\n";
    EXPECT_EQ(read_file(), want);

    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The folder is 0700 and the file 0600, and no .tmp file is left behind after the save.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(exists(file + ".tmp"));

    // Two installations never share a key.
    std::string first = S.key;
    // Deleting the file forces a second key on the next load; comparing it with the first shows
    // that keys come from the random source rather than a constant.
    ASSERT_EQ(unlink(file.c_str()), 0);
    settings_reset();
    EXPECT_TRUE(settings_load());
    EXPECT_NE(first, S.key);
}

TEST_F(SettingsFixture, FreshKeyIsTheRandomBytesInLowercaseHex) {
    settings_set_random_source(fixed_random);
    EXPECT_TRUE(settings_load());
    EXPECT_STREQ(S.key, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
}

// One line of a file, and what it does to the record loaded on top of the
// defaults (host "h.example" and port 1234 are set first so that "ignored"
// is visible).
struct LineCase {
    const char* name;
    // Appended after a valid key line, so load never makes a key and every case expects a false
    // result.
    const char* line;
    const char* nick;
    const char* host;
    int port;
    float mouse;
    float volume;
    bool fullscreen;
};

// Each case starts from the defaults, then sets host and port to h.example and 1234 so that an
// ignored line shows up as those values. For example, "port=  8001xyz" yields 8001 because leading
// blanks are skipped and trailing text is dropped. "mouse=fast" reads as 0, which is out of range,
// so mouse is repaired to 1.0.
TEST_F(SettingsFixture, LoadTable) {
    const LineCase cases[] = {
        {"port 0 ignored", "port=0\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"port 70000 ignored", "port=70000\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"port letters ignored", "port=abc\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"port taken", "port=8000\n", "", "h.example", 8000, 1.0f, 0.8f, false},
        {"port with blanks and trailing text", "port=  8001xyz\n", "", "h.example", 8001, 1.0f, 0.8f, false},
        {"port huge ignored", "port=99999999999999999999999\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"mouse too big repaired", "mouse=9\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"mouse too small repaired", "mouse=0.1\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"mouse nan repaired", "mouse=nan\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"mouse inf repaired", "mouse=inf\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"mouse taken", "mouse=2.5\n", "", "h.example", 1234, 2.5f, 0.8f, false},
        {"mouse garbage is 0 then repaired", "mouse=fast\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"volume negative repaired", "volume=-1\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"volume nan repaired", "volume=NaN\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"volume taken", "volume=0.35\n", "", "h.example", 1234, 1.0f, 0.35f, false},
        {"volume zero kept", "volume=0\n", "", "h.example", 1234, 1.0f, 0.0f, false},
        {"nick tab dropped", "nick=Ann\tLee\n", "AnnLee", "h.example", 1234, 1.0f, 0.8f, false},
        {"nick cut at 19", "nick=abcdefghijklmnopqrstuvwxyz0123\n", "abcdefghijklmnopqrs", "h.example", 1234, 1.0f, 0.8f,
         false},
        {"nick CR LF ends it", "nick=Bo\r\n", "Bo", "h.example", 1234, 1.0f, 0.8f, false},
        {"nick high bytes dropped", "nick=B\xc3\xa9o\n", "Bo", "h.example", 1234, 1.0f, 0.8f, false},
        {"nick keeps spaces and quotes", "nick= a \"b\" \n", " a \"b\" ", "h.example", 1234, 1.0f, 0.8f, false},
        {"host with leading space ignored", "host= x.example\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"empty host ignored", "host=\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"host taken", "host=g.example\n", "", "g.example", 1234, 1.0f, 0.8f, false},
        {"host inner space dropped", "host=g.exa mple\n", "", "g.example", 1234, 1.0f, 0.8f, false},
        {"capital name ignored", "Port=8000\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"space before = ignored", "port =8000\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"line without = ignored", "port8000\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"unknown name ignored", "colour=red\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"fullscreen 2 is on", "fullscreen=2\n", "", "h.example", 1234, 1.0f, 0.8f, true},
        {"fullscreen 0 is off", "fullscreen=0\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"fullscreen text is off", "fullscreen=yes\n", "", "h.example", 1234, 1.0f, 0.8f, false},
        {"later line wins", "port=8000\nport=8002\n", "", "h.example", 8002, 1.0f, 0.8f, false},
        {"value with = inside", "nick=a=b\n", "a=b", "h.example", 1234, 1.0f, 0.8f, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings_reset();
        snprintf(S.host, sizeof S.host, "h.example");
        S.port = 1234;
        // write_file rewrites the whole file for each case, so no line carries over from the case
        // before.
        write_file(std::string("key=") + VALID_KEY + "\n" + c.line);
        EXPECT_FALSE(settings_load());  // valid key: nothing made, nothing saved
        EXPECT_STREQ(S.nick, c.nick);
        EXPECT_STREQ(S.host, c.host);
        EXPECT_EQ(S.port, c.port);
        EXPECT_FLOAT_EQ(S.mouse, c.mouse);
        EXPECT_FLOAT_EQ(S.volume, c.volume);
        EXPECT_EQ(S.fullscreen, c.fullscreen);
        EXPECT_STREQ(S.key, VALID_KEY);
    }
}

// A key is kept only if control characters are dropped first and it is then cut to 32 characters
// that are all lowercase hex. The tab case leaves exactly VALID_KEY, and the 33-digit case loses
// its trailing 9. A replaced key is written back to the file; a kept key leaves the file
// unchanged.
TEST_F(SettingsFixture, KeyTable) {
    struct KeyCase {
        const char* name;
        const char* line;
        bool replaced;
        const char* kept;
    } cases[] = {
        {"uppercase replaced", "key=0123456789ABCDEF0123456789ABCDEF\n", true, nullptr},
        {"31 digits replaced", "key=0123456789abcdef0123456789abcde\n", true, nullptr},
        {"non-hex replaced", "key=0123456789abcdef0123456789abcdeg\n", true, nullptr},
        {"empty replaced", "key=\n", true, nullptr},
        {"missing replaced", "nick=x\n", true, nullptr},
        {"33 digits load as 32", "key=0123456789abcdef0123456789abcdef9\n", false, VALID_KEY},
        {"control chars dropped first", "key=0123456789abcdef\t0123456789abcdef\n", false, VALID_KEY},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings_reset();
        write_file(c.line);
        // Taken before load so the kept-key cases can compare the whole file afterwards.
        std::string before = read_file();
        bool made = settings_load();
        EXPECT_EQ(made, c.replaced);
        EXPECT_TRUE(settings_key_valid(S.key));
        if (c.replaced) {
            // The new key must appear on its own key= line in the rewritten file.
            EXPECT_NE(read_file().find(std::string("key=") + S.key + "\n"), std::string::npos);
        } else {
            EXPECT_STREQ(S.key, c.kept);
            EXPECT_EQ(read_file(), before);  // a valid key writes nothing
        }
    }
}

// fullscreen=2 comes back as 1 and mouse 2.5 as 2.50, so save writes from the record rather than
// copying the old text. The nick keeps its inner spaces and quotes.
TEST_F(SettingsFixture, RoundTripKeepsEveryFieldAndFormatsTwoDecimals) {
    write_file(std::string("nick=Ann \"Q\"\nkey=") + VALID_KEY +
               "\nhost=srv.example\nport=8000\nmouse=2.5\nvolume=0.35\nfullscreen=2\nshow_fps=1\n");
    EXPECT_FALSE(settings_load());
    EXPECT_TRUE(settings_save());
    EXPECT_EQ(read_file(), std::string("nick=Ann \"Q\"\nkey=") + VALID_KEY +
                               "\nhost=srv.example\nport=8000\nmouse=2.50\nvolume=0.35\nfullscreen=1\nshow_fps=1\n");
    // A copy taken before the reset, so the second load can be checked field by field.
    Settings saved = S;
    settings_reset();
    EXPECT_FALSE(settings_load());
    EXPECT_STREQ(S.nick, saved.nick);
    EXPECT_STREQ(S.key, saved.key);
    EXPECT_STREQ(S.host, saved.host);
    EXPECT_EQ(S.port, saved.port);
    EXPECT_FLOAT_EQ(S.mouse, saved.mouse);
    EXPECT_FLOAT_EQ(S.volume, saved.volume);
    EXPECT_EQ(S.fullscreen, saved.fullscreen);
    EXPECT_EQ(S.show_fps, saved.show_fps);
}

// Switches LC_NUMERIC to a locale with a decimal comma: an installed one, or
// one compiled into the fixture's folder. False when neither is possible.
bool use_comma_locale(const std::string& scratch) {
    // Names are tried in order. An installed locale that still uses a point as its separator does
    // not count.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    for (const char* n : names)
        if (setlocale(LC_NUMERIC, n) && localeconv()->decimal_point[0] == ',') return true;
    // The fallback compiles a comma locale into the scratch folder, and LOCPATH makes setlocale
    // look there.
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + scratch + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return false;
    setenv("LOCPATH", scratch.c_str(), 1);
    bool ok = setlocale(LC_NUMERIC, "de_DE.UTF-8") && localeconv()->decimal_point[0] == ',';
    return ok;
}

TEST_F(SettingsFixture, NumbersIgnoreACommaLocale) {
    if (!use_comma_locale(root)) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    // Under the comma locale, strtof stops at the point and gives 1. This shows the settings code
    // must parse numbers without relying on the C locale.
    ASSERT_EQ(strtof("1.75", nullptr), 1.0f);  // the locale really bites
    write_file(std::string("key=") + VALID_KEY + "\nmouse=1.75\nvolume=0.25\n");
    settings_load();
    float mouse = S.mouse, volume = S.volume;
    bool saved = settings_save();
    std::string text = read_file();
    // The locale goes back to "C" before the expectations are checked, so the rest of the run
    // works with a decimal point.
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    EXPECT_FLOAT_EQ(mouse, 1.75f);
    EXPECT_FLOAT_EQ(volume, 0.25f);
    EXPECT_TRUE(saved);
    EXPECT_NE(text.find("mouse=1.75\nvolume=0.25\n"), std::string::npos) << text;
}

// Save strips line breaks from host and nick, and from host it also strips spaces, so text inside
// a value cannot start a new line. After reloading, the key is still VALID_KEY and the port is
// still 7979, showing that neither embedded pair became a setting.
TEST_F(SettingsFixture, SavedValuesCannotInjectLines) {
    write_file(std::string("key=") + VALID_KEY + "\n");
    settings_load();
    snprintf(S.host, sizeof S.host, "evil.example\nkey=00000000000000000000000000000000 x");
    snprintf(S.nick, sizeof S.nick, "a\nport=1\r");
    ASSERT_TRUE(settings_save());
    std::string text = read_file();
    EXPECT_NE(text.find("\nhost=evil.examplekey=00000000000000000000000000000000x\n"), std::string::npos) << text;
    EXPECT_NE(text.find("nick=aport=1\n"), std::string::npos) << text;
    settings_reset();
    settings_load();
    EXPECT_STREQ(S.key, VALID_KEY);
    EXPECT_EQ(S.port, 7979);
}

TEST_F(SettingsFixture, LongLinesAreReadInPieces) {
    // A 300-character line: the first 255 characters are one piece, the
    // rest is read as a line of its own and becomes a real pair.
    std::string line = "nick=" + std::string(250, 'x') + "port=8123\n";
    write_file(std::string("key=") + VALID_KEY + "\n" + line);
    settings_load();
    // "nick=" plus 250 x's is exactly the 255-character first piece. The nick keeps only its first
    // 19 x's, and "port=8123" is then parsed as a line of its own.
    EXPECT_EQ(std::string(S.nick), std::string(19, 'x'));
    EXPECT_EQ(S.port, 8123);
}

TEST_F(SettingsFixture, UnreadableFileKeepsItsKeyAndIsNeverReplaced) {
    // A folder in place of the file opens but cannot be read, even for root.
    mkdir(dir.c_str(), 0700);
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    // Load fails and leaves the key empty instead of making a new one. Save then refuses, so the
    // folder standing in for the file is not replaced.
    EXPECT_FALSE(settings_load());
    EXPECT_STREQ(S.key, "");
    EXPECT_FALSE(exists(file + ".tmp"));
    EXPECT_FALSE(settings_save());
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsFixture, FileWithoutReadPermissionIsLeftAlone) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    write_file(std::string("key=") + VALID_KEY + "\n");
    // Mode 0 makes the open fail for a non-root user. Because load failed, save also refuses, so
    // the stored key is not overwritten with defaults.
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    EXPECT_FALSE(settings_load());
    EXPECT_FALSE(settings_save());
    // Read permission is restored only so that read_file can confirm the contents are unchanged.
    chmod(file.c_str(), 0600);
    EXPECT_EQ(read_file(), std::string("key=") + VALID_KEY + "\n");
}

TEST_F(SettingsFixture, RandomFailureLeavesTheKeyEmptyAndSavesNothing) {
    // With no random bytes, load returns false, leaves the key empty and creates no file. A file
    // whose key is invalid is likewise left exactly as it was rather than rewritten with an empty
    // key.
    settings_set_random_source(failing_random);
    EXPECT_FALSE(settings_load());
    EXPECT_STREQ(S.key, "");
    EXPECT_FALSE(exists(file));
    // An existing file with a bad key is not rewritten either.
    write_file("key=XYZ\nnick=Ann\n");
    settings_reset();
    EXPECT_FALSE(settings_load());
    EXPECT_EQ(read_file(), "key=XYZ\nnick=Ann\n");
}

TEST_F(SettingsFixture, SaveReplacesAtomicallyAndFixesPermissions) {
    // A stale temporary file with loose permissions must not leak into the
    // result, and an existing file is replaced whole.
    write_file(std::string("key=") + VALID_KEY + "\nnick=old\n");
    // Loosening the existing file checks that save brings an already-present file back to 0600.
    chmod(file.c_str(), 0644);
    FILE* stale = fopen((file + ".tmp").c_str(), "wb");
    ASSERT_NE(stale, nullptr);
    // This stale text is longer than the new content, so any leftover bytes would show in the
    // final file.
    fputs("garbage that is longer than anything we will write to the file, really quite long indeed", stale);
    fclose(stale);
    chmod((file + ".tmp").c_str(), 0666);
    settings_load();
    snprintf(S.nick, sizeof S.nick, "new");
    ASSERT_TRUE(settings_save());
    EXPECT_FALSE(exists(file + ".tmp"));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // rfind at position 0 checks that the file starts with the new nick followed by the key line,
    // matching the saved order.
    EXPECT_EQ(read_file().rfind("nick=new\nkey=", 0), 0u);
}

// XDG_CONFIG_HOME is used only when it is absolute and non-empty; otherwise the folder is
// HOME/.config/Quarrin. With neither variable set, settings_dir is null and load and save keep the
// defaults without touching disk. A folder that is found must also exist afterwards.
TEST_F(SettingsFixture, FolderChoiceFollowsTheEnvironment) {
    std::string home = root + "/home";
    const char* old_home = getenv("HOME");
    // HOME is copied into a string because setenv below may invalidate the pointer getenv
    // returned.
    std::string saved_home = old_home ? old_home : "";
    struct Case {
        const char* name;
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        std::string want;  // empty: no folder
    } cases[] = {
        {"absolute XDG", root.c_str(), home.c_str(), root + "/Quarrin"},
        {"relative XDG falls back to HOME", "rel/cfg", home.c_str(), home + "/.config/Quarrin"},
        {"empty XDG falls back to HOME", "", home.c_str(), home + "/.config/Quarrin"},
        {"neither", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else unsetenv("XDG_CONFIG_HOME");
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        const char* d = settings_dir();
        if (c.want.empty()) {
            EXPECT_EQ(d, nullptr);
            settings_reset();
            EXPECT_FALSE(settings_load());  // defaults, nothing saved
            EXPECT_FALSE(settings_save());
            EXPECT_EQ(S.port, 7979);
        } else {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(std::string(d), c.want);
            struct stat st;
            EXPECT_EQ(stat(d, &st), 0);
        }
    }
    // HOME is put back only if it was set before. XDG_CONFIG_HOME goes back to the fixture root so
    // TearDown and later steps see the usual layout.
    if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
}

TEST_F(SettingsFixture, FolderThatCannotBeMadeGivesDefaultsWithoutSaving) {
    // A file where a parent folder should be.
    std::string blocker = root + "/blocked";
    // A plain file at the XDG path means the Quarrin folder beneath it cannot be created, so
    // settings_dir returns null.
    FILE* f = fopen(blocker.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    EXPECT_EQ(settings_dir(), nullptr);
    EXPECT_FALSE(settings_load());
    EXPECT_FALSE(settings_save());
    EXPECT_EQ(S.port, 7979);
}

}  // namespace
