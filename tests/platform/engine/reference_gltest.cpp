// The reference scene through every pass, compared with a stored picture,
// and the passes' effects checked at known world points.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/tv_png.h"
#include "support/gl_test_context.h"
#include "tools/engine_reference_scene.h"

using enginetest::EngineGlTest;
using enginetest::readPixels;

namespace {

constexpr const char* kReference = "tests/platform/engine/reference/reference_scene.png";

// Window pixel of a world point seen by `camera` (x from the left, y from the bottom).
bool project(Tarvos_nsp::tvCamera* camera, Tarvos_nsp::tvVector3 p, int w, int h, int& x, int& y) {
  Tarvos_nsp::tvMatrix4 m = camera->getProjectionMatrix() * camera->getViewMatrix();
  Tarvos_nsp::tvVector3 ndc = m.transformPoint(p);
  x = int((ndc.x * 0.5f + 0.5f) * w);
  y = int((ndc.y * 0.5f + 0.5f) * h);
  return x >= 0 && y >= 0 && x < w && y < h;
}

int luminance(const enginetest::Pixels& p, int x, int y) {
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) sum += p.at(x + dx, y + dy, 0) + p.at(x + dx, y + dy, 1) + p.at(x + dx, y + dy, 2);
  return sum / 27;
}

class ReferenceSceneTest : public EngineGlTest {
protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    std::string error;
    ASSERT_TRUE(reference::build(scene_, kWidth, kHeight, 1500, error)) << error;
    reference::renderFrame(scene_, 0.016f);
    glFinish();
    pixels_ = readPixels(0, 0, kWidth, kHeight);
  }
  void TearDown() override { reference::release(scene_); }
  reference::Scene scene_;
  enginetest::Pixels pixels_;
};

}  // namespace

TEST_F(ReferenceSceneTest, MatchesTheStoredPicture) {
  std::string written = enginetest::savePng(pixels_, "reference_scene");
  if (std::getenv("SWIRL_UPDATE_REFERENCE")) {
    std::string error;
    ASSERT_TRUE(Tarvos_nsp::writePng(kReference, kWidth, kHeight, 4, pixels_.rgba.data(), true, error)) << error;
  }
  int w = 0, h = 0;
  std::string rgba, error;
  ASSERT_TRUE(Tarvos_nsp::readPng(kReference, w, h, rgba, error)) << error;
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  // Stored rows are top first; read-back rows bottom first.
  double total = 0;
  int far_off = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        int a = uint8_t(rgba[(size_t(h - 1 - y) * w + x) * 4 + c]);
        int b = pixels_.at(x, y, c);
        total += std::abs(a - b);
        worst = std::max(worst, std::abs(a - b));
      }
      far_off += worst > 48;
    }
  double mean = total / (double(w) * h * 3);
  EXPECT_LT(mean, 3.0) << "rendered: " << written;
  EXPECT_LT(far_off, w * h / 100) << "rendered: " << written;
}

TEST_F(ReferenceSceneTest, ShadowLitGroundParticlesAndOverlayAreWhereTheyBelong) {
  int sx, sy, lx, ly;
  // The sphere (centre 0, 2, 4) seen from the light at (-4, 15, 2) shades the
  // ground beyond it; a point off to the side lies in the lit cone.
  ASSERT_TRUE(project(scene_.camera, {1.3f, 0, 4.8f}, kWidth, kHeight, sx, sy));
  ASSERT_TRUE(project(scene_.camera, {-4.5f, 0, 8.5f}, kWidth, kHeight, lx, ly));
  int shadow = luminance(pixels_, sx, sy), lit = luminance(pixels_, lx, ly);
  EXPECT_LT(shadow * 2, lit) << "shadow " << shadow << " lit " << lit << " " << enginetest::savePng(pixels_, "ref");
  // Far outside the light's cone only the dim ambient term is left.
  int fx, fy;
  ASSERT_TRUE(project(scene_.camera, {-30, 0, -30}, kWidth, kHeight, fx, fy));
  EXPECT_LT(luminance(pixels_, fx, fy), lit / 3);
  // The particle stream above the sphere is brighter than the black sky behind it.
  int px, py;
  ASSERT_TRUE(project(scene_.camera, {0, 7.5f, 4}, kWidth, kHeight, px, py));
  int brightest = 0;
  for (int dy = -6; dy <= 6; ++dy)
    for (int dx = -3; dx <= 3; ++dx) brightest = std::max(brightest, luminance(pixels_, px + dx, py + dy));
  EXPECT_GT(brightest, 25);
  // Text in the top-left corner, in yellow: red and green but no blue.
  int yellow = 0;
  for (int y = kHeight - 25; y < kHeight - 8; ++y)
    for (int x = 8; x < 200; ++x) yellow += pixels_.at(x, y, 0) > 150 && pixels_.at(x, y, 1) > 150 && pixels_.at(x, y, 2) < 60;
  EXPECT_GT(yellow, 50);
}
