#pragma once
// A headless GL context for engine tests: one hidden window on SDL's
// offscreen driver, opened through the engine as the program opens its own,
// plus pixel read-back helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace os {
class GlWindow;
}

namespace Tarvos_nsp {
class tvRenderWindow;
}

namespace enginetest {

/// RGBA pixels read back from the current framebuffer, rows bottom first.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  /// Pixel at (x, y), y from the bottom; channel c (0 r .. 3 a).
  int at(int x, int y, int c) const { return rgba[(size_t(y) * width + x) * 4 + c]; }
  /// Counts pixels whose channel c exceeds `threshold`.
  int countAbove(int c, int threshold) const;
};

/// Reads the whole viewport-sized area (x, y, w, h) of the current framebuffer.
Pixels readPixels(int x, int y, int w, int h);
/// Writes pixels to a PNG under the build's test output folder; returns the path.
std::string savePng(const Pixels& p, const char* name);

/// Opens (once per process) the engine on a hidden `width` × `height` window
/// headless. Fails the calling test when GL can't start.
bool openEngine(int width, int height);
/// The engine's render window and the platform window of openEngine.
Tarvos_nsp::tvRenderWindow* renderWindow();
os::GlWindow* glWindow();

/// Test fixture: engine open on a 320 × 240 window, default states, cleared to black.
class EngineGlTest : public ::testing::Test {
protected:
  static constexpr int kWidth = 320, kHeight = 240;
  void SetUp() override;
};

}  // namespace enginetest
