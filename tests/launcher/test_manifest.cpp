// Manifest reader, names, signatures and digests.
#include "launcher/manifest.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char SHA_A[] =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

// Passes the string's own length, so the parser reads exactly those bytes and never looks for a
// terminating NUL; TextEndsAtLengthNotBeyond depends on this. Returns the parser's 1 or 0.
int parse(const std::string &s, UpdManifest *m) { return upd_manifest_parse(s.data(), s.size(), m); }

// Checks every byte of the struct, padding included. Tests fill the struct with 0x5a before
// parsing, so any leftover non-zero byte after a rejection means the parser did not clear
// everything.
bool all_zero(const UpdManifest *m) {
  const unsigned char *p = (const unsigned char *)m;
  for (size_t i = 0; i < sizeof *m; i++)
    if (p[i]) return false;
  return true;
}

// Builds one platform file entry with size 10 and the SHA_A digest. The path goes in raw, so it
// must already be valid JSON string content. For example, the C literal "c\\\\d" becomes c\\d in
// the JSON, which decodes to c\d.
std::string file_obj(const char *path) {
  return std::string("{\"path\":\"") + path + "\",\"size\":10,\"sha512\":\"" + SHA_A + "\"}";
}

// ------------------------------------------------------------------ reader

struct ParseCase {
  const char *name;
  std::string text;
  // The expected return value, 1 or 0. The fields after it are checked only when it is 1.
  int ok;
  const char *version;
  int files;
  int notes;
  // 0 means no port was recorded, either because none was given or because the value was out of
  // range.
  int port;
  bool launcher;
};

TEST(ManifestParse, Table) {
  const std::string plat = UPD_PLATFORM_KEY;
  const std::string lkey = UPD_LAUNCHER_KEY;
  // Picks a key that cannot be this build's own. On a build whose platform key is "linux" it gives
  // "windows", so the "other platforms skipped" case sees a foreign key whichever platform the
  // test is built for.
  const std::string other = plat == "linux" ? "windows" : "linux";
  const std::string other_l = lkey == "launcher" ? "launcher_linux" : "launcher";
  // Some entries are accepted but come back empty. Ports 0, 70000 and -5 parse with port 0
  // recorded, and 65535 marks the highest port kept. A launcher with an empty or "../x" path
  // parses but sets no launcher. Each rejection expects the whole struct zeroed.
  const ParseCase cases[] = {
      {"minimal", R"({"version":"0.3.0"})", 1, "0.3.0", 0, 0, 0, false},
      {"whitespace everywhere", " \t\r\n{ \"version\" \n: \"1\" \f\v}\n ", 1, "1", 0, 0, 0, false},
      {"full",
       R"({"version":"0.3.0","min_version":"0.1","date":"2026-01-02",)"
       R"("server":{"host":"h.example","port":4000,"extra":[1,2]},)"
       "\"" + plat + "\":[" + file_obj("a.bin") + "," + file_obj("b.bin") + "],"
       "\"" + lkey + "\":" + file_obj("virelda-launcher") + ","
       R"("notes":["one","two"]})",
       1, "0.3.0", 2, 2, 4000, true},
      {"extra nested members skipped",
       R"({"x":{"a":{"b":[{},[]]}},"y":[1,2,3],"z":null,"t":true,"version":"2"})", 1, "2", 0, 0, 0,
       false},
      {"other platforms skipped",
       "{\"version\":\"1\",\"" + other + "\":[" + file_obj("w.exe") + "],\"" + other_l + "\":" +
           file_obj("l.exe") + "}",
       1, "1", 0, 0, 0, false},
      {"empty arrays", "{\"version\":\"1\",\"notes\":[],\"" + plat + "\":[]}", 1, "1", 0, 0, 0, false},
      {"port 0 counts as none", R"({"version":"1","server":{"port":0}})", 1, "1", 0, 0, 0, false},
      {"port above 65535 counts as none", R"({"version":"1","server":{"port":70000}})", 1, "1", 0,
       0, 0, false},
      {"negative port counts as none", R"({"version":"1","server":{"port":-5}})", 1, "1", 0, 0, 0,
       false},
      {"port 65535", R"({"version":"1","server":{"port":65535}})", 1, "1", 0, 0, 65535, false},
      {"launcher with empty path", "{\"version\":\"1\",\"" + lkey + "\":{\"path\":\"\"}}", 1, "1", 0,
       0, 0, false},
      {"launcher climbing out ignored", "{\"version\":\"1\",\"" + lkey + "\":" + file_obj("../x") + "}",
       1, "1", 0, 0, 0, false},
      // Rejections.
      {"empty text", "", 0, "", 0, 0, 0, false},
      {"not an object", R"(["version"])", 0, "", 0, 0, 0, false},
      {"empty object has no version", "{}", 0, "", 0, 0, 0, false},
      {"empty version", R"({"version":""})", 0, "", 0, 0, 0, false},
      {"version as a number", R"({"version":3})", 0, "", 0, 0, 0, false},
      {"version dot dot", R"({"version":".."})", 0, "", 0, 0, 0, false},
      {"version dot", R"({"version":"."})", 0, "", 0, 0, 0, false},
      {"version with slash", R"({"version":"1/2"})", 0, "", 0, 0, 0, false},
      {"version with backslash", R"({"version":"1\\\\2"})", 0, "", 0, 0, 0, false},
      {"version with colon", R"({"version":"c:1"})", 0, "", 0, 0, 0, false},
      {"server as a string", R"({"version":"1","server":"h"})", 0, "", 0, 0, 0, false},
      {"port without digits", R"({"version":"1","server":{"port":"80"}})", 0, "", 0, 0, 0, false},
      {"files as an object", "{\"version\":\"1\",\"" + plat + "\":{}}", 0, "", 0, 0, 0, false},
      {"file entry not an object", "{\"version\":\"1\",\"" + plat + "\":[\"a\"]}", 0, "", 0, 0, 0,
       false},
      {"size without digits", "{\"version\":\"1\",\"" + plat + "\":[{\"size\":\"9\"}]}", 0, "", 0, 0,
       0, false},
      {"notes with a number", R"({"version":"1","notes":["a",2]})", 0, "", 0, 0, 0, false},
      {"missing colon", R"({"version" "1"})", 0, "", 0, 0, 0, false},
      {"trailing comma", R"({"version":"1",})", 0, "", 0, 0, 0, false},
      {"unterminated object", R"({"version":"1")", 0, "", 0, 0, 0, false},
      {"unterminated string", R"({"version":"1)", 0, "", 0, 0, 0, false},
      {"unterminated \\u escape", R"({"version":"1\u12)", 0, "", 0, 0, 0, false},
      {"unterminated nested array", R"({"version":"1","x":[1,[2)", 0, "", 0, 0, 0, false},
      {"garbage between members", R"({"version":"1" x "date":"d"})", 0, "", 0, 0, 0, false},
  };
  for (const ParseCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    UpdManifest m;
    // Fills with a non-zero byte first; otherwise a struct that was already zero would pass
    // all_zero without the parser clearing anything.
    memset(&m, 0x5a, sizeof m);  // stale bytes must not survive either way
    int ok = parse(tc.text, &m);
    EXPECT_EQ(ok, tc.ok);
    if (!tc.ok) {
      EXPECT_TRUE(all_zero(&m)) << "a rejected manifest leaves no field behind";
      continue;
    }
    EXPECT_STREQ(m.version, tc.version);
    EXPECT_EQ(m.files_count, tc.files);
    EXPECT_EQ(m.notes_count, tc.notes);
    EXPECT_EQ(m.server_port, tc.port);
    EXPECT_EQ(m.has_launcher, tc.launcher);
  }
}

// The file object carries an unknown "mode" member that must be skipped. The launcher object lists
// sha512, size and path in a different order, showing that member order does not matter.
TEST(ManifestParse, FieldsOfAFullManifest) {
  std::string t = std::string("{\"version\":\"0.3.0\",\"min_version\":\"0.2\",\"date\":\"2026-01-02\",") +
                  "\"server\":{\"host\":\"play.example\",\"port\":4000}," + "\"" UPD_PLATFORM_KEY "\":[" +
                  "{\"path\":\"virelda\",\"size\":123,\"sha512\":\"" + SHA_A + "\",\"mode\":\"x\"}]," +
                  "\"" UPD_LAUNCHER_KEY "\":{\"sha512\":\"" + SHA_A +
                  "\",\"size\":77,\"path\":\"virelda-launcher\"}}";
  UpdManifest m;
  ASSERT_EQ(parse(t, &m), 1);
  EXPECT_STREQ(m.min_version, "0.2");
  EXPECT_STREQ(m.date, "2026-01-02");
  EXPECT_STREQ(m.server_host, "play.example");
  EXPECT_EQ(m.server_port, 4000);
  ASSERT_EQ(m.files_count, 1);
  EXPECT_STREQ(m.files[0].path, "virelda");
  EXPECT_EQ(m.files[0].size, 123);
  EXPECT_STREQ(m.files[0].sha512, SHA_A);
  EXPECT_TRUE(m.has_launcher);
  EXPECT_STREQ(m.launcher.path, "virelda-launcher");
  EXPECT_EQ(m.launcher.size, 77);
  EXPECT_STREQ(m.launcher.sha512, SHA_A);
  // Pins the struct's size, so a change to any field's capacity shows up here.
  EXPECT_EQ(sizeof(UpdFile), 264u);
}

TEST(ManifestParse, StringEscapes) {
  UpdManifest m;
  ASSERT_EQ(parse(R"({"version":"1","notes":["say \"hi\"\nnext","\u00e9t\u00E9","a\\b\/c\tx"]})", &m), 1);
  ASSERT_EQ(m.notes_count, 3);
  EXPECT_STREQ(m.notes[0], "say \"hi\"\nnext");
  EXPECT_STREQ(m.notes[1], "?t?");
  // Escapes other than \n and \u give the character itself.
  EXPECT_STREQ(m.notes[2], "a\\b/ctx");
}

// Notes beyond the capacity are dropped without failing. Too many game files instead refuse the
// release (see BeyondTheCapacityAndLauncherEntry). Here exactly UPD_MAX_FILES entries are given,
// so every one is kept.
TEST(ManifestParse, CapacitiesCutAndDrop) {
  std::string notes, files;
  // Builds 50 quoted notes "n0".."n49", joined by commas with none before the first.
  for (int i = 0; i < 50; i++) notes += std::string(i ? "," : "") + "\"n" + std::to_string(i) + "\"";
  for (int i = 0; i < UPD_MAX_FILES; i++)
    files += std::string(i ? "," : "") + file_obj(("f" + std::to_string(i)).c_str());
  std::string longpath(200, 'p');
  std::string longnote(500, 'n');
  std::string longver(40, '7');
  // After the 50 short notes comes one 500-character note, which is the 51st and so falls past the
  // note capacity.
  std::string t = "{\"version\":\"" + longver + "\",\"notes\":[" + notes + ",\"" + longnote + "\"]," +
                  "\"" UPD_PLATFORM_KEY "\":[" + files + "]," + "\"" UPD_LAUNCHER_KEY "\":" +
                  file_obj(longpath.c_str()) + "}";
  UpdManifest m;
  ASSERT_EQ(parse(t, &m), 1);
  // Of the 51 notes, only the first 40 are kept; "n39" is the last.
  EXPECT_EQ(m.notes_count, 40);
  EXPECT_STREQ(m.notes[39], "n39");
  // Matches UPD_MAX_FILES here, so this also pins that constant at 32.
  EXPECT_EQ(m.files_count, 32);
  EXPECT_STREQ(m.files[31].path, "f31");
  // Strings are cut to capacity minus the NUL: the 40-digit version keeps 31 characters and the
  // 200-character launcher path keeps 127.
  EXPECT_EQ(strlen(m.version), 31u);
  EXPECT_EQ(strlen(m.launcher.path), 127u);
  EXPECT_EQ(std::string(m.launcher.path), longpath.substr(0, 127));

  // A note longer than its capacity is cut, and the parse goes on after it.
  std::string t2 = "{\"notes\":[\"" + longnote + "\\\"\\n\",\"b\"],\"version\":\"5\"}";
  ASSERT_EQ(parse(t2, &m), 1);
  // 500 characters are cut to 399, so a note holds at most 399 characters plus the NUL.
  EXPECT_EQ(strlen(m.notes[0]), 399u);
  EXPECT_STREQ(m.notes[1], "b");
  EXPECT_STREQ(m.version, "5");
}

// A path is accepted only as relative segments with no empty, "." or ".." segment, no backslash,
// no colon, and no control byte (including DEL and C1). Multi-byte UTF-8 must be shortest-form and
// at most U+10FFFF, with no surrogates. "x..y" and "..." pass because only whole segments equal to
// "." or ".." are refused.
TEST(PathOk, Table) {
  struct {
    const char *path;
    int ok;
  } cases[] = {
      {"good.bin", 1},
      {"sub/dir/ok.bin", 1},
      {"x..y", 1},
      {"..a/b..", 1},
      {"...", 1},
      {".hidden", 1},
      {"a b/c d", 1},
      {"m\xc3\xbcsica/\xc3\xb1.ogg", 1},      // two-byte UTF-8
      {"\xe6\x97\xa5\xe6\x9c\xac/x", 1},      // three-byte
      {"\xf0\x9f\x98\x80.png", 1},            // four-byte
      {"", 0},
      {"..", 0},
      {".", 0},
      {"../x", 0},
      {"a/../b", 0},
      {"a/..", 0},
      {"./a", 0},
      {"a/./b", 0},
      {"/etc/passwd", 0},
      {"a//b", 0},
      {"a/", 0},
      {"a\\b", 0},
      {"\\\\server\\x", 0},
      {"c:x", 0},
      {"a\tb", 0},
      {"a\nb", 0},
      {"a\x7f", 0},
      {"a\xc2\x85", 0},                       // C1 control character
      {"\xc3", 0},                            // cut sequence
      {"\xc3(", 0},                           // bad continuation
      {"\xc0\xaf", 0},                        // overlong "/"
      {"\xe0\x80\xaf", 0},                    // overlong "/" in three bytes
      {"\xed\xa0\x80", 0},                    // UTF-16 surrogate
      {"\xf4\x90\x80\x80", 0},                // beyond U+10FFFF
      {"\xff", 0},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.path);
    EXPECT_EQ(upd_path_ok(tc.path), tc.ok);
  }
}

// A release with one unsafe or clashing name is refused whole, and the name
// comes back; nothing of the manifest is kept.
TEST(ManifestParse, RefusedNamesRefuseTheRelease) {
  struct {
    const char *what;
    std::vector<std::string> paths;
    int want;
    const char *name;
  } cases[] = {
      {"climbing out", {"good.bin", "../x", "sub/ok.bin"}, UPD_PARSE_UNSAFE, "../x"},
      {"leading slash", {"/etc/passwd"}, UPD_PARSE_UNSAFE, "/etc/passwd"},
      {"empty", {"a", ""}, UPD_PARSE_UNSAFE, ""},
      {"first unsafe one named", {"a:b", "c\\\\d"}, UPD_PARSE_UNSAFE, "a:b"},
      {"listed twice", {"a.bin", "b.bin", "a.bin"}, UPD_PARSE_CLASH, "a.bin"},
      {"on another's partial download", {"a.bin", "a.bin.part"}, UPD_PARSE_CLASH, "a.bin.part"},
      {"on another's record", {"a.bin.part.info", "a.bin"}, UPD_PARSE_CLASH, "a.bin.part.info"},
      {"a file where a folder is needed", {"maps/x", "maps"}, UPD_PARSE_CLASH, "maps/x"},
      {"no clash", {"maps/x", "maps.bin", "a.bin", "a.bin.parts", "a.binpart"}, UPD_PARSE_OK, ""},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.what);
    std::string files;
    // Joins the entries with commas, adding none before the first.
    for (const std::string &p : tc.paths) files += (files.empty() ? "" : ",") + file_obj(p.c_str());
    std::string t = "{\"version\":\"1\",\"notes\":[\"n\"],\"" UPD_PLATFORM_KEY "\":[" + files + "]}";
    UpdManifest m;
    // Seeded with a non-empty value so the check on refusal proves the name was written. On
    // success the name is not checked.
    char name[UPD_PATH_CAP] = "unset";
    // The read call returns the specific code, while the parse call reduces it to 1 for success
    // and 0 otherwise. Both must leave the struct fully zeroed on refusal.
    EXPECT_EQ(upd_manifest_read(t.data(), t.size(), &m, name, sizeof name), tc.want);
    EXPECT_EQ(upd_manifest_parse(t.data(), t.size(), &m), tc.want == UPD_PARSE_OK);
    EXPECT_EQ(all_zero(&m), tc.want != UPD_PARSE_OK);
    if (tc.want != UPD_PARSE_OK) {
      EXPECT_STREQ(name, tc.name);
    } else {
      EXPECT_EQ(m.files_count, (int)tc.paths.size());
    }
  }
}

// A game file beyond the capacity refuses the release, named; an unsafe one
// there is called unsafe. An unsafe launcher entry is only ignored.
TEST(ManifestParse, BeyondTheCapacityAndLauncherEntry) {
  std::string files;
  // Every entry is followed by a comma, so the entry appended next is entry number UPD_MAX_FILES +
  // 1.
  for (int i = 0; i < UPD_MAX_FILES; i++) files += file_obj(("f" + std::to_string(i)).c_str()) + ",";
  UpdManifest m;
  char name[UPD_PATH_CAP];
  std::string t = "{\"version\":\"1\",\"" UPD_PLATFORM_KEY "\":[" + files + file_obj("late") + "]}";
  // The error names the first entry beyond the capacity.
  EXPECT_EQ(upd_manifest_read(t.data(), t.size(), &m, name, sizeof name), UPD_PARSE_TOO_MANY);
  EXPECT_STREQ(name, "late");
  EXPECT_TRUE(all_zero(&m));
  // The same overflowing position holding an unsafe name gives UNSAFE, not TOO_MANY, so the name
  // check wins over the capacity check.
  t = "{\"version\":\"1\",\"" UPD_PLATFORM_KEY "\":[" + files + file_obj("../late") + "]}";
  EXPECT_EQ(upd_manifest_read(t.data(), t.size(), &m, name, sizeof name), UPD_PARSE_UNSAFE);
  EXPECT_STREQ(name, "../late");
  t = "{\"version\":\"1\",\"" UPD_LAUNCHER_KEY "\":" + file_obj("../launcher") + "}";
  // An unsafe launcher path does not refuse the release; only the launcher entry is left out.
  ASSERT_EQ(upd_manifest_read(t.data(), t.size(), &m, name, sizeof name), UPD_PARSE_OK);
  EXPECT_FALSE(m.has_launcher);
}

// Sizes saturate at the int32 limits instead of wrapping, and negative sizes are kept as given.
// For example, 2147483648 becomes INT32_MAX, -7 stays -7, and -99999999999 becomes INT32_MIN.
TEST(ManifestParse, SizesClampToInt32) {
  struct {
    const char *size;
    int32_t want;
  } cases[] = {
      {"0", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999999999", INT32_MAX},
      {"-7", -7},
      {"-99999999999", INT32_MIN},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.size);
    UpdManifest m;
    std::string t = std::string("{\"version\":\"1\",\"" UPD_PLATFORM_KEY "\":[{\"path\":\"a\",\"size\":") +
                    tc.size + "}]}";
    ASSERT_EQ(parse(t, &m), 1);
    ASSERT_EQ(m.files_count, 1);
    EXPECT_EQ(m.files[0].size, tc.want);
  }
}

TEST(ManifestParse, TextEndsAtLengthNotBeyond) {
  // The length bounds the text: a complete manifest cut one byte short fails,
  // even though the bytes after the cut would complete it.
  std::string t = R"({"version":"1"})";
  UpdManifest m;
  // With length size()-1 the closing brace falls outside the text, even though it is in memory
  // right after.
  EXPECT_EQ(upd_manifest_parse(t.data(), t.size() - 1, &m), 0);
  EXPECT_EQ(upd_manifest_parse(t.data(), t.size(), &m), 1);
  // A null text with zero length is an empty text and is rejected.
  EXPECT_EQ(upd_manifest_parse(nullptr, 0, &m), 0);
  // Deep nesting is refused instead of exhausting the stack.
  std::string deep = "{\"version\":\"1\",\"x\":" + std::string(100000, '[') + "}";
  EXPECT_EQ(parse(deep, &m), 0);
}

TEST(ManifestJskip, StopsAfterOneValue) {
  struct {
    const char *text;
    const char *rest;
    bool ok;
  } cases[] = {
      {"  123,x", ",x", true},      {"true}", "}", true},
      {"\"a\\\"b\" ,", " ,", true}, {"{\"a\":[1,{\"b\":2}]}z", "z", true},
      {"[]]", "]", true},           {"{}}", "}", true},
      {"[1 2]", "", false},         {"{\"a\" 1}", "", false},
      {"{1:2}", "", false},         {"", "", false},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.text);
    // The cursor fields are the current position, the end bound (here the NUL) and a success flag
    // that starts true.
    JsonCursor c = {tc.text, tc.text + strlen(tc.text), true};
    // Skips leading whitespace and exactly one value, leaving the position just after it.
    // Whitespace after the value stays, as in "\"a\\\"b\" ," leaving " ,". In "[]]" only the first
    // "]" belongs to the value.
    jskip(&c);
    EXPECT_EQ(c.ok, tc.ok);
    // On failure only the flag is checked; the position is not.
    if (tc.ok) {
      EXPECT_STREQ(c.p, tc.rest);
    }
  }
}

// ------------------------------------------------------------------ names

TEST(VersionCmp, Table) {
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
      {"", "", 0},           {"0.3.1", "0.3.01", 0},  {"0.10", "0.9", 1},     {"0.9", "0.10", -1},
      {"1.2", "1.2.0", 0},   {"1.2.0", "1.2", 0},     {"1.2", "1.2.1", -1},   {"1.2.1", "1.2", 1},
      {"1.2-beta", "1.2", 0}, {"2", "10", -1},        {"1.0.0.1", "1", 1},    {"", "0", 0},
      {"", "1", -1},         {"1", "", 1},            {"abc", "xyz", 0},      {"3.0", "2.99.99", 1},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(std::string(tc.a) + " vs " + tc.b);
    EXPECT_EQ(upd_version_cmp(tc.a, tc.b), tc.want);
    // Swapping the arguments must negate the result, so every row also checks that the comparison
    // is antisymmetric.
    EXPECT_EQ(upd_version_cmp(tc.b, tc.a), -tc.want);
  }
}

TEST(VersionOk, Table) {
  struct {
    const char *v;
    int ok;
  } cases[] = {{"0.3.0", 1}, {"1.2-beta", 1}, {"...", 1}, {"", 0},    {".", 0},     {"..", 0},
               {"a/b", 0},   {"a\\b", 0},     {"c:", 0},  {"a\tb", 0}, {"\x7f", 0}, {"\xc3\xa9", 0},
               {"current.txt", 0}, {"current.txt.tmp", 0}, {"current.txt2", 1}, {"current", 1}};
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.v);
    EXPECT_EQ(upd_version_ok(tc.v), tc.ok);
  }
}

// Letters, digits, "-", "_", ".", "~" and "/" pass unchanged. Every other byte becomes %XX with
// uppercase hex, and each UTF-8 byte is encoded on its own.
TEST(UrlSegment, EncodesAllButUnreservedAndSlash) {
  struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"a-b_c.d~e/F9", "a-b_c.d~e/F9"},
      {"my file.txt", "my%20file.txt"},
      {"a?b#c%d&e", "a%3Fb%23c%25d%26e"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.in);
    char out[64];
    EXPECT_EQ(upd_url_segment(tc.in, out, sizeof out), 1);
    EXPECT_STREQ(out, tc.out);
  }
  // Exactly fitting and one byte short.
  char small[4];
  // "%20" is 3 characters plus the NUL, which fills the 4 bytes exactly.
  EXPECT_EQ(upd_url_segment(" ", small, 4), 1);
  EXPECT_STREQ(small, "%20");
  // "  " needs "%20%20" plus the NUL, 7 bytes. On failure the output is left as an empty string,
  // not a partial one.
  EXPECT_EQ(upd_url_segment("  ", small, 4), 0);
  EXPECT_STREQ(small, "");
}

TEST(UrlSegment, FileUrls) {
  char out[128];
  // Both the version and the path are encoded, with "/" between them. The base is used as given,
  // so it must end with "/".
  ASSERT_EQ(upd_file_url(out, sizeof out, "https://h/releases/", "1.0 rc", "data/a b.pak"), 1);
  EXPECT_STREQ(out, "https://h/releases/1.0%20rc/data/a%20b.pak");
  // With a null version, the version and its slash are omitted and the path follows the base
  // directly.
  ASSERT_EQ(upd_file_url(out, sizeof out, "https://h/releases/", nullptr, "virelda-launcher"), 1);
  EXPECT_STREQ(out, "https://h/releases/virelda-launcher");
  char tiny[24];
  EXPECT_EQ(upd_file_url(tiny, sizeof tiny, "https://h/releases/", "1", "abc"), 0);
  EXPECT_STREQ(tiny, "");
}

// ------------------------------------------------------------------ crypto

struct Rfc8032 {
  // All three fields are hex text; the message is hex-encoded bytes, so "" is an empty message.
  const char *pub;
  const char *msg;
  const char *sig;
};

// RFC 8032 section 7.1, tests 1-3 (published answers).
const Rfc8032 RFC_VECTORS[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032Vectors) {
  for (const Rfc8032 &v : RFC_VECTORS) {
    SCOPED_TRACE(v.pub);
    unsigned char pub[32], sig[64], msg[8];
    // Two hex digits per byte. The largest message here is 2 bytes, so msg[8] is ample.
    size_t mlen = strlen(v.msg) / 2;
    ASSERT_EQ(upd_hex_decode(v.pub, pub, 32), 1);
    ASSERT_EQ(upd_hex_decode(v.msg, msg, mlen), 1);
    ASSERT_EQ(upd_sig_parse(v.sig, strlen(v.sig), sig), 1);
    EXPECT_EQ(upd_sig_check(msg, mlen, sig, pub), 1);
    // Any changed bit of message, signature or key fails.
    unsigned char msg2[8] = {0};
    // msg2 is the message with one zero byte appended, so mlen + 1 signs different bytes.
    memcpy(msg2, msg, mlen);
    EXPECT_EQ(upd_sig_check(msg2, mlen + 1, sig, pub), 0);
    sig[10] ^= 1;
    EXPECT_EQ(upd_sig_check(msg, mlen, sig, pub), 0);
    sig[10] ^= 1;
    // Flips the top bit of the first key byte after restoring the signature, so only the key
    // differs.
    pub[0] ^= 0x80;
    EXPECT_EQ(upd_sig_check(msg, mlen, sig, pub), 0);
  }
}

TEST(Signature, ParseTable) {
  const std::string good = RFC_VECTORS[1].sig;
  std::string upper = good;
  for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
  std::string nonhex = good;
  // Index 77 is inside the first 128 digits, so the bad character is one the parser must read.
  nonhex[77] = 'g';
  struct {
    const char *name;
    std::string text;
    int ok;
  } cases[] = {
      {"128 digits", good, 1},
      {"with line break", good + "\n", 1},
      {"with CRLF and junk", good + "\r\nanything", 1},
      {"uppercase", upper, 1},
      {"127 digits", good.substr(0, 127), 0},
      {"127 digits and a line break", good.substr(0, 127) + "\n", 0},
      {"129 digits", good + "0", 1},  // only the first 128 count
      {"non-hex digit", nonhex, 0},
      {"leading space", " " + good, 0},
      {"empty", "", 0},
  };
  unsigned char pub[32];
  ASSERT_EQ(upd_hex_decode(RFC_VECTORS[1].pub, pub, 32), 1);
  const unsigned char msg[1] = {0x72};
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    unsigned char sig[64];
    ASSERT_EQ(upd_sig_parse(tc.text.data(), tc.text.size(), sig), tc.ok);
    if (tc.ok) {
      EXPECT_EQ(upd_sig_check(msg, 1, sig, pub), 1);
    }
    // The same through the whole check.
    EXPECT_EQ(upd_manifest_verify("r", 1, tc.text.data(), tc.text.size(), RFC_VECTORS[1].pub), tc.ok);
  }
  // The 129-digit signature still verifies, but a changed 128th digit fails.
  std::string last = good;
  // Toggles the 128th digit between '0' and '1'. That digit is still read, so verification must
  // fail.
  last[127] = last[127] == '0' ? '1' : '0';
  EXPECT_EQ(upd_manifest_verify("r", 1, last.data(), last.size(), RFC_VECTORS[1].pub), 0);
  // A bad key text fails rather than verifying against garbage.
  EXPECT_EQ(upd_manifest_verify("r", 1, good.data(), good.size(), "00"), 0);
}

TEST(Signature, BuiltinSettingsAreWellFormed) {
  unsigned char pub[32];
  EXPECT_EQ(strlen(upd_builtin_pubkey()), 64u);
  EXPECT_EQ(upd_hex_decode(upd_builtin_pubkey(), pub, 32), 1);
  const char *url = upd_builtin_base_url();
  ASSERT_GT(strlen(url), 0u);
  // The base URL must end with "/" because upd_file_url appends the version straight after it.
  EXPECT_EQ(url[strlen(url) - 1], '/');
}

// Published answers (FIPS 180-2 examples and the empty message).
TEST(Sha512, KnownAnswers) {
  struct {
    std::string msg;
    const char *want;
  } cases[] = {
      {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
           "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc", SHA_A},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
       "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {std::string(1000000, 'a'),
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  char path[] = "/tmp/virelda_sha_XXXXXX";
  // mkstemp creates a unique empty file. It is closed at once and reopened with "wb" for each
  // case, which truncates it.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.msg.substr(0, 16));
    // 128 hex digits plus the NUL.
    char hex[129];
    ASSERT_EQ(sha512_hex(tc.msg.data(), tc.msg.size(), hex), 1);
    EXPECT_STREQ(hex, tc.want);
    // The same bytes as a file, read in chunks.
    FILE *f = fopen(path, "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fwrite(tc.msg.data(), 1, tc.msg.size(), f), tc.msg.size());
    fclose(f);
    // sha512_file reads in chunks; see FilesAcrossChunkBoundaries for the boundary sizes.
    ASSERT_EQ(sha512_file(path, hex), 1);
    EXPECT_STREQ(hex, tc.want);
  }
  unlink(path);
}

// A temporary folder removed with its files when the test ends.
struct TempDir {
  char path[256];
  TempDir() {
    snprintf(path, sizeof path, "/tmp/virelda_manifest_XXXXXX");
    // On failure the path is emptied, so the test's assertion catches it and the destructor skips
    // the removal.
    if (!mkdtemp(path)) path[0] = '\0';
  }
  ~TempDir() {
    // The path is single-quoted for the shell; mkdtemp names contain no quote character.
    std::string cmd = std::string("rm -rf '") + path + "'";
    if (path[0] && system(cmd.c_str()) != 0) {
    }
  }
  std::string file(const char *name) const { return std::string(path) + "/" + name; }
};

TEST(Sha512, FilesAcrossChunkBoundaries) {
  TempDir d;
  ASSERT_TRUE(d.path[0]);
  // Sizes around the 64 KiB read size; each file is compared with the
  // digest of the same bytes in memory and with the sha512sum tool.
  const size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 17};
  std::string data(3 * 65536 + 17, '\0');
  // i * 131 repeats every 256 bytes, and adding i >> 9 shifts the pattern every 512 bytes, so
  // chunks are not identical copies of each other.
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 131 + (i >> 9));
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::string p = d.file(("f" + std::to_string(n)).c_str());
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fwrite(data.data(), 1, n, f), n);
    fclose(f);
    char want[129], got[129];
    ASSERT_EQ(sha512_hex(data.data(), n, want), 1);
    ASSERT_EQ(sha512_file(p.c_str(), got), 1);
    EXPECT_STREQ(got, want);
    std::string cmd = "sha512sum '" + p + "'";
    FILE *pp = popen(cmd.c_str(), "r");
    ASSERT_TRUE(pp);
    char tool[200] = {0};
    ASSERT_TRUE(fgets(tool, sizeof tool, pp));
    pclose(pp);
    // sha512sum prints the 128 hex digits first, then the file name, so only the first 128
    // characters are compared.
    EXPECT_EQ(std::string(tool, 128), std::string(got));
  }
  char hex[129] = "x";
  // A missing file returns 0 and leaves hex empty, overwriting the "x" seed.
  EXPECT_EQ(sha512_file(d.file("missing").c_str(), hex), 0);
  EXPECT_STREQ(hex, "");
}

}  // namespace
