// The renderer's states and draws, read back from pixels.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "engine/tarvos.h"
#include "engine/tv_renderer.h"
#include "support/gl_test_context.h"

using namespace Tarvos_nsp;
using enginetest::EngineGlTest;
using enginetest::readPixels;

TEST_F(EngineGlTest, ClearFillsTheWindow) {
  tvRenderer* r = tvRenderer::getInstance();
  EXPECT_GE(r->getOpenGLMajorVersion(), 2);
  r->setClearColor(1, 0, 0, 1);
  r->clearColorBuffer();
  auto p = readPixels(0, 0, kWidth, kHeight);
  EXPECT_EQ(p.at(0, 0, 0), 255);
  EXPECT_EQ(p.at(kWidth - 1, kHeight - 1, 1), 0);
}
