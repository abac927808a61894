/*
 * Tests the engine's PNG writer and reader. It sends every accepted channel count and row order
 * through a temporary file, then checks that bad arguments, unwritable paths, and missing,
 * truncated or empty files are refused. Each refusal must leave an error naming the failing
 * function. The reader always hands back four bytes per pixel with rows top first. So the round
 * trip expects gray copied into red, green and blue, an opaque alpha added where the source has
 * none, and bottom-up input reversed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/tv_png.h"

using namespace Tarvos_nsp;

namespace {

// The process id in the name keeps concurrent test runs from sharing a file; the same name within
// one process is reused and overwritten.
std::filesystem::path tempPath(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("swirl_png_") + std::to_string(::getpid()) + "_" + name);
}

}  // namespace

TEST(Png, WritesAndReadsBackEveryLayout) {
  const int w = 5, h = 3;
  for (int channels : {1, 3, 4}) {
    for (bool bottom_up : {false, true}) {
      std::vector<uint8_t> pixels(w * h * channels);
      // The cast wraps the pattern modulo 256, and adding the channel count makes each layout's
      // bytes differ.
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + channels);
      const auto path = tempPath("rt.png");
      std::string error;
      ASSERT_TRUE(writePng(path.c_str(), w, h, channels, pixels.data(), bottom_up, error)) << error;
      int rw = 0, rh = 0;
      std::string rgba;
      ASSERT_TRUE(readPng(path.c_str(), rw, rh, rgba, error)) << error;
      std::filesystem::remove(path);
      ASSERT_EQ(rw, w);
      ASSERT_EQ(rh, h);
      ASSERT_EQ(rgba.size(), size_t(w * h * 4));
      for (int y = 0; y < h; ++y) {
        // With bottom_up the first row in memory is the image's bottom row, so read-back row y
        // comes from row h-1-y; for h = 3, y = 0 reads source row 2.
        const int src_row = bottom_up ? h - 1 - y : y;
        for (int x = 0; x < w; ++x) {
          const uint8_t* s = &pixels[(src_row * w + x) * channels];
          const uint8_t* d = reinterpret_cast<const uint8_t*>(&rgba[(y * w + x) * 4]);
          // Gray repeats its one byte into all three colour channels, and one- or three-channel
          // input gets alpha 255.
          const uint8_t want[4] = {s[0], channels == 1 ? s[0] : s[1], channels == 1 ? s[0] : s[2],
                                   channels == 4 ? s[3] : uint8_t(255)};
          for (int k = 0; k < 4; ++k)
            ASSERT_EQ(d[k], want[k]) << channels << " channels, bottom_up " << bottom_up << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Png, BadArgumentsAndFilesFail) {
  const uint8_t pixels[16] = {};
  std::string error;
  EXPECT_FALSE(writePng("/nonexistent/dir/a.png", 2, 2, 3, pixels, false, error));
  EXPECT_NE(error.find("writePng"), std::string::npos);
  // Two channels are not an accepted layout, even though the buffer is large enough.
  EXPECT_FALSE(writePng(tempPath("x.png").c_str(), 2, 2, 2, pixels, false, error));
  // A zero width is refused before any file is needed.
  EXPECT_FALSE(writePng(tempPath("x.png").c_str(), 0, 2, 3, pixels, false, error));
  EXPECT_FALSE(writePng(tempPath("x.png").c_str(), 2, 2, 3, nullptr, false, error));

  int w = -1, h = -1;
  std::string rgba;
  EXPECT_FALSE(readPng("/nonexistent/a.png", w, h, rgba, error));

  // A valid file cut short, and a file that is not a PNG.
  const auto good = tempPath("good.png");
  std::vector<uint8_t> big(64 * 64 * 3);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 % 251);
  ASSERT_TRUE(writePng(good.c_str(), 64, 64, 3, big.data(), false, error)) << error;
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(good);
  // Cuts at 0 (empty), 8 (just the PNG signature), 40 (inside the header chunks), half the file,
  // and all but the last 13 bytes, which removes the 12-byte IEND trailer the PNG format puts last
  // plus one byte more.
  for (size_t len : {size_t(0), size_t(8), size_t(40), bytes.size() / 2, bytes.size() - 13}) {
    const auto cut = tempPath("cut.png");
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(len));
    EXPECT_FALSE(readPng(cut.c_str(), w, h, rgba, error)) << "length " << len;
    EXPECT_NE(error.find("readPng"), std::string::npos);
    std::filesystem::remove(cut);
  }
  // Every read in this test fails, so w keeps its starting value only if failed reads never write
  // their outputs.
  EXPECT_EQ(w, -1);  // outputs untouched on failure
}
