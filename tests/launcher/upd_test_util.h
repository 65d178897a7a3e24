// Small file helpers shared by the updater's tests.
#pragma once
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

// A fresh folder under /tmp, removed by rm_tree.
inline std::string make_temp_dir(const char *tag) {
  // mkdtemp rewrites the trailing X characters in place, so the template is copied into a
  // writable, NUL-terminated buffer. On failure the empty string comes back, and the Launch
  // fixture asserts against that.
  std::string tmpl = std::string("/tmp/virelda-") + tag + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return "";
  return std::string(buf.data());
}

inline void rm_tree(const std::string &path) {
  if (path.size() < 6) return;  // never anything short like "/" or "/tmp"
  DIR *d = opendir(path.c_str());
  if (d) {
    while (struct dirent *e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      std::string p = path + "/" + e->d_name;
      struct stat sb;
      // lstat does not follow links, so a link to a folder is unlinked as a link instead of being
      // entered and emptied. An entry that lstat cannot read falls through to unlink.
      if (lstat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) rm_tree(p);
      else unlink(p.c_str());
    }
    closedir(d);
  }
  // Runs even when opendir failed, and rmdir's result is ignored, so a path that is not a folder
  // is simply left alone.
  rmdir(path.c_str());
}

inline bool write_file(const std::string &path, const std::string &bytes, int mode = 0644) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0) ok = false;
  // The mode is applied after the file is closed, and a chmod failure does not change the result.
  chmod(path.c_str(), (mode_t)mode);
  return ok;
}


inline bool exists(const std::string &path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

inline int file_mode(const std::string &path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return -1;
  // Keeps only the permission, setuid, setgid and sticky bits, so an executable written with 0755
  // reads back as 0755. A path that cannot be stat'ed gives -1.
  return (int)(sb.st_mode & 07777);
}

// Names in a folder ending with suffix (e.g. ".part").
inline std::vector<std::string> names_ending(const std::string &dir, const char *suffix) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  size_t sl = strlen(suffix);
  while (struct dirent *e = readdir(d)) {
    size_t n = strlen(e->d_name);
    // The n >= sl check keeps the pointer inside the name. "." and ".." are not skipped, so an
    // empty suffix lists them too.
    if (n >= sl && !strcmp(e->d_name + n - sl, suffix)) out.push_back(e->d_name);
  }
  closedir(d);
  return out;
}
