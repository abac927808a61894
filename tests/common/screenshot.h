#pragma once
// Screenshots of one X window (ImageMagick's import, as PPM) and the few
// measures the screen tests compare them by. Header-only.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/xvfb.h"

namespace testing_support {

/// An RGB picture, rows top to bottom; empty when the grab failed.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool empty() const { return rgb.empty(); }
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

/// A rectangle of a picture, pixels.
struct Region {
  int x, y, width, height;
};

/// The client area of window `id` (decimal X id) as it is on the screen now.
inline Picture grabWindow(const Xvfb& x, const std::string& id) {
  Picture p;
  char path[] = "/tmp/swirl_shot_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return p;
  close(fd);
  // import waits for ever for a window that has gone: ask first whether it is there.
  if (x.run("timeout 10 xdotool getwindowname " + id + " >/dev/null 2>&1") == 0 &&
      x.run("timeout 20 import -window " + id + " -depth 8 ppm:" + path + " 2>/dev/null") == 0) {
    if (FILE* f = std::fopen(path, "rb")) {
      int maxval = 0;
      if (std::fscanf(f, "P6 %d %d %d", &p.width, &p.height, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF) {
        p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
        if (std::fread(p.rgb.data(), 1, p.rgb.size(), f) != p.rgb.size()) p.rgb.clear();
      }
      std::fclose(f);
    }
  }
  std::remove(path);
  if (p.rgb.empty()) p = Picture();
  return p;
}

/// Mean of the three channels over `r` (0-255).
inline double meanBrightness(const Picture& p, Region r) {
  double sum = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) sum += p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2];
  return sum / (3.0 * r.width * r.height);
}

/// Mean absolute channel difference of two same-sized pictures over `r` (0-255).
inline double meanDifference(const Picture& a, const Picture& b, Region r) {
  double sum = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
  return sum / (3.0 * r.width * r.height);
}

}  // namespace testing_support
