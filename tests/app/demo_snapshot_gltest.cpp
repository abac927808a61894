// Two seconds of the benchmark as demo_snapshot runs it, compared with a
// stored picture within a tolerance (llvmpipe versions may differ in the
// last bits). SWIRL_UPDATE_REFERENCE=1 rewrites the stored picture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/tv_png.h"
#include "tools/demo_snapshot_run.h"

namespace {

constexpr const char* kReference = "tests/app/reference/demo_snapshot.png";

TEST(DemoSnapshot, TwoSecondsOfTheBenchmarkMatchesTheStoredPicture) {
  demo_snapshot::Options o;
  o.mode = 1;
  o.seconds = 2;
  o.width = 640;
  o.height = 480;
  o.physx_threads = 1;  // one worker: the fluid comes out the same every run
  swirl::orbit_angle = 1.0f;  // the process-wide orbit starts where a fresh process starts it
  demo_snapshot::Result r;
  std::string error;
  ASSERT_TRUE(demo_snapshot::run(o, r, error)) << error;
  EXPECT_EQ(r.frames, 60);
  EXPECT_NEAR(r.live_particles, 4000, 160) << "two seconds of the 2000/s jet";
  std::system("mkdir -p /tmp/swirl-demo-tests");
  std::string written = "/tmp/swirl-demo-tests/demo_snapshot.png";
  ASSERT_TRUE(Tarvos_nsp::writePng(written.c_str(), o.width, o.height, 3, r.rgb.data(), true, error)) << error;
  if (std::getenv("SWIRL_UPDATE_REFERENCE")) {
    ASSERT_TRUE(Tarvos_nsp::writePng(kReference, o.width, o.height, 3, r.rgb.data(), true, error)) << error;
  }

  int w = 0, h = 0;
  std::string rgba;
  ASSERT_TRUE(Tarvos_nsp::readPng(kReference, w, h, rgba, error)) << error;
  ASSERT_EQ(w, o.width);
  ASSERT_EQ(h, o.height);
  double total = 0;
  int far_off = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int stored = uint8_t(rgba[(size_t(h - 1 - y) * w + x) * 4 + c]);  // stored rows top first
        const int made = r.rgb[(size_t(y) * w + x) * 3 + c];
        total += std::abs(stored - made);
        worst = std::max(worst, std::abs(stored - made));
      }
      far_off += worst > 48;
    }
  EXPECT_LT(total / (double(w) * h * 3), 3.0) << "rendered: " << written;
  EXPECT_LT(far_off, w * h / 100) << "rendered: " << written;
}

}  // namespace
