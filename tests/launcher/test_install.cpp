// The launcher's install rules: `cmake --install` of this build into a fresh
// prefix gives the program, a desktop entry naming it and its icon, and the
// icon at every size a desktop looks for, the same pixels the window gets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "client/icon.h"
#include "tests/support/test_server.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#ifndef VIRELDA_BINARY_DIR
#error "tests are built with VIRELDA_BINARY_DIR"
#endif

namespace {

// Key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry(const std::string &text, bool *has_group) {
  std::map<std::string, std::string> out;
  *has_group = false;
  bool in_group = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_group = line == "[Desktop Entry]";
      *has_group = *has_group || in_group;
      continue;
    }
    size_t eq = line.find('=');
    if (in_group && eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

TEST(Install, ProgramDesktopEntryAndIcons) {
  TestDir prefix;
  ASSERT_TRUE(prefix.path[0]);
  std::string cmd = std::string("cmake --install '") + VIRELDA_BINARY_DIR + "' --component launcher --prefix '" +
                    prefix.path + "' >'" + prefix.file("install.log") + "' 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << test_read_file(prefix.file("install.log"));

  std::string exe = prefix.file("bin/virelda-launcher");
  struct stat sb;
  ASSERT_EQ(stat(exe.c_str(), &sb), 0);
  EXPECT_TRUE(sb.st_mode & S_IXUSR);
  EXPECT_EQ(test_read_file(exe), test_read_file(VIRELDA_BINARY_DIR "/launcher/virelda-launcher"));

  bool has_group = false;
  std::string entry_text = test_read_file(prefix.file("share/applications/virelda-launcher.desktop"));
  std::map<std::string, std::string> e = desktop_entry(entry_text, &has_group);
  ASSERT_TRUE(has_group) << entry_text;
  EXPECT_EQ(e["Type"], "Application");
  EXPECT_EQ(e["Name"], "Virelda");
  EXPECT_EQ(e["Terminal"], "false");
  // The entry starts the installed program by name (found on PATH) and
  // names the icon by the theme name the PNGs are installed under.
  EXPECT_TRUE(test_exists(prefix.file("bin/" + e["Exec"]))) << e["Exec"];
  ASSERT_FALSE(e["Icon"].empty());

  for (int n : {16, 32, 48, 64, 256}) {
    SCOPED_TRACE(n);
    std::string png = prefix.file("share/icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) + "/apps/" +
                                  e["Icon"] + ".png");
    int w = 0, h = 0, ch = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &ch, 4);
    ASSERT_TRUE(px) << png << ": " << stbi_failure_reason();
    EXPECT_EQ(w, n);
    EXPECT_EQ(h, n);
    Image want = icon_image(n);
    ASSERT_TRUE(want.data);
    if (w == n && h == n) {
      EXPECT_EQ(memcmp(px, want.data, (size_t)n * n * 4), 0) << "pixels differ from icon_image";
    }
    UnloadImage(want);
    stbi_image_free(px);
  }
}

}  // namespace
