// Reading a whole file in tests, whatever the subsystem.
#pragma once
#include <stdio.h>

#include <string>

// Whole file, or "<missing>" when it cannot be read.
inline std::string read_file(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}
