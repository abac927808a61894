// GL's error flags and the debug output as the engine hands them on, and a
// colour target's read-back (its drawing resolved, drawing left to the window).

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "engine/tv_enums.h"
#include "engine/tv_gl_check.h"
#include "engine/tv_render_target.h"
#include "engine/tv_renderer.h"
#include "support/gl_test_context.h"

namespace {

using namespace Tarvos_nsp;

class GlCheck : public enginetest::EngineGlTest {};

// takeGlErrors drains every pending flag, so the first call clears whatever earlier setup left
// behind and the second must come back empty.
TEST_F(GlCheck, ErrorsAreTakenOnceEachWithTheirNames) {
  takeGlErrors();
  EXPECT_TRUE(takeGlErrors().empty());
  // The test expects this enable to raise GL_INVALID_ENUM, and the flag stays set until it is
  // taken.
  glEnable(0x1234);
  glBindTexture(GL_TEXTURE_2D, 0);  // a sound call between does not clear the flag
  EXPECT_EQ(takeGlErrors(), std::vector<uint32_t>{GL_INVALID_ENUM});
  EXPECT_TRUE(takeGlErrors().empty());
  EXPECT_EQ(glErrorName(GL_INVALID_ENUM), "GL_INVALID_ENUM");
  EXPECT_EQ(glErrorName(GL_OUT_OF_MEMORY), "GL_OUT_OF_MEMORY");
  // A code without a known name is written as GL_ERROR_0x followed by its value in hex.
  EXPECT_EQ(glErrorName(0x9999), "GL_ERROR_0x9999");

  // Everything below needs debug output, so a context without it skips the rest of the test
  // instead of failing.
  if (!enableGlDebugOutput()) GTEST_SKIP() << "no debug output in this context";
  takeGlDebugMessages();
  glEnable(0x1234);
  // One bad call shows up in both queues, one error flag here and one debug message below; taking
  // the errors does not empty the messages.
  EXPECT_EQ(takeGlErrors().size(), 1u);
  const std::vector<std::string> messages = takeGlDebugMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].empty());
  EXPECT_TRUE(takeGlDebugMessages().empty());
  // Debug output is switched off again before the test ends, so later tests in the context run
  // without it.
  glDisable(GL_DEBUG_OUTPUT);
}

// The target is 64 by 32 RGBA bytes. Cleared to green, its first pixel reads 0 red and 255 green,
// and rgba[size - 3] is the green byte of the last pixel, so both ends of the read-back are
// checked.
TEST_F(GlCheck, AColourTargetReadsBackWhatWasDrawnAndADepthTargetDoesNot) {
  tvRenderer* r = tvRenderer::getInstance();
  tvRenderTarget colour;
  ASSERT_EQ(colour.createColorTarget("check", 64, 32, TV_PF_R8G8B8A8, TV_FF_UNSIGNED_BYTE, 1, 0), 0);
  colour.activate();
  r->setClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  r->clearColorBuffer();
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(colour.readPixels(rgba));
  ASSERT_EQ(rgba.size(), 64u * 32u * 4u);
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[1], 255);
  EXPECT_EQ(rgba[rgba.size() - 3], 255);
  // After readPixels the draw framebuffer binding must be back at 0, the window, not left at the
  // target that was read.
  GLint bound = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0) << "drawing goes to the window again";

  tvRenderTarget depth;
  ASSERT_EQ(depth.createDepthTarget("depth", 16, 16), 0);
  // A depth-only target and a target never created both refuse the read-back, and neither leaves a
  // GL error behind.
  EXPECT_FALSE(depth.readPixels(rgba));
  tvRenderTarget never_made;
  EXPECT_FALSE(never_made.readPixels(rgba));
  EXPECT_TRUE(takeGlErrors().empty());
  // The clear colour goes back to opaque black so the green does not carry into later tests.
  r->setClearColor(0, 0, 0, 1);
}

}  // namespace
