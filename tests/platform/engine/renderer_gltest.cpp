// The renderer's states and draws, each read back from pixels.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tarvos.h"
#include "engine/tv_camera.h"
#include "engine/tv_mesh.h"
#include "engine/tv_font.h"
#include "engine/tv_hud.h"
#include "engine/tv_material.h"
#include "engine/tv_render_target.h"
#include "engine/tv_render_window.h"
#include "engine/tv_renderer.h"
#include "engine/tv_scene.h"
#include "engine/tv_texture.h"
#include "support/gl_draw.h"
#include "support/gl_test_context.h"

using namespace Tarvos_nsp;
using enginetest::drawQuad;
using enginetest::EngineGlTest;
using enginetest::readPixels;
using enginetest::useNdc;

namespace {

// Clamps to 0..1 and rounds to an 8-bit level, so 0.75 gives 191.25, rounded to 191.
int to8(float v) { return int(std::lround(std::min(std::max(v, 0.0f), 1.0f) * 255.0f)); }

}  // namespace

TEST_F(EngineGlTest, RedundantStateChangesAreSkippedAndInvalidationReapplies) {
  tvRenderer* r = tvRenderer::getInstance();
  EXPECT_GE(r->getOpenGLMajorVersion(), 2);
  r->beginFrame(1);
  r->setState(TV_RS_BLENDING, true);
  // The baseline is taken after the first enable, so only the calls below are counted against it.
  uint32_t changes = r->getStats().state_changes;
  r->setState(TV_RS_BLENDING, true);
  r->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE);
  r->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE);
  // Of the three calls, only the first setBlendingFactors may change GL. The repeated enable and
  // the repeated factor pair must each be counted as skipped.
  EXPECT_EQ(r->getStats().state_changes, changes + 1);
  EXPECT_GE(r->getStats().state_skipped, 2u);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));

  // The cache compares requests with its own record rather than querying GL, so a change made
  // directly through GL goes unnoticed.
  glDisable(GL_BLEND);  // behind the renderer's back
  r->setState(TV_RS_BLENDING, true);
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "the cache still believes blending is on";
  // Forgetting the recorded state makes the next setState reach GL even though its value looks
  // unchanged.
  r->invalidateStateCache();
  r->setState(TV_RS_BLENDING, true);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));

  int rect[4];
  // Arguments are x, y, width, height, and getViewport returns them in the same order.
  r->setViewport(3, 4, 50, 60);
  r->getViewport(rect);
  EXPECT_EQ(rect[0], 3);
  EXPECT_EQ(rect[3], 60);
  GLint gl_rect[4];
  glGetIntegerv(GL_VIEWPORT, gl_rect);
  EXPECT_EQ(gl_rect[2], 50);
}

TEST_F(EngineGlTest, BlendingFactorPairsMixAsTheirNamesSay) {
  struct Case {
    int src, dst;
    std::array<float, 4> background, color;
    std::array<float, 3> expected;
  } cases[] = {
      {1, 1, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.25f, 0, 1}, {0.75f, 0.5f, 0.25f}},  // additive light pass
      {2, 1, {0.2f, 0.2f, 0.2f, 1}, {1, 1, 1, 0.5f}, {0.7f, 0.7f, 0.7f}},           // particles
      {1, 5, {1, 0, 0, 1}, {0.4f, 0.4f, 0.4f, 0.5f}, {0.9f, 0.4f, 0.4f}},          // premultiplied logo
      {2, 5, {0, 0, 1, 1}, {1, 0, 0, 0.25f}, {0.25f, 0, 0.75f}},                    // ordinary alpha
      {8, 9, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.75f, 0.75f, 0.75f}},           // progress bar
  };
  // Each case clears to its background, then blends a flat quad over the centre half. For the
  // particles row, 0.2 + 1 × 0.5 = 0.7 is the source scaled by its alpha added to the background.
  tvRenderer* r = tvRenderer::getInstance();
  useNdc();
  // Depth test and 2D texturing on unit 0 are off, so the quad's colour comes only from its vertex
  // colour.
  r->setState(TV_RS_DEPTH_TEST, false);
  r->setActiveTextureUnit(0);
  r->setState(TV_RS_TEXTURE_UNIT_2D, false);
  for (const Case& c : cases) {
    r->setState(TV_RS_BLENDING, false);
    r->setClearColor(c.background[0], c.background[1], c.background[2], 1);
    r->clearColorBuffer();
    r->setState(TV_RS_BLENDING, true);
    r->setBlendingFactors(c.src, c.dst);
    drawQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0, c.color);
    auto p = readPixels(0, 0, kWidth, kHeight);
    for (int ch = 0; ch < 3; ++ch) {
      // The centre pixel lies inside the quad and gets a tolerance of 3 levels for blend rounding.
      // Pixel (2, 2) lies outside it and must keep the cleared background.
      EXPECT_NEAR(p.at(kWidth / 2, kHeight / 2, ch), to8(c.expected[ch]), 3) << "factors " << c.src << "," << c.dst;
      EXPECT_NEAR(p.at(2, 2, ch), to8(c.background[ch]), 1) << "outside the quad";
    }
  }
}

TEST_F(EngineGlTest, ParticleDrawPutsEachQuadWhereItsCornersAreAndIgnoresEmptyCalls) {
  tvRenderer* r = tvRenderer::getInstance();
  useNdc();
  r->setState(TV_RS_DEPTH_TEST, false);
  r->setState(TV_RS_TEXTURE_UNIT_2D, false);
  r->setState(TV_RS_BLENDING, true);
  r->setBlendingFactors(TV_BLEND_SRC_ALPHA, TV_BLEND_ONE);
  // Three quads: left and right overlap in the middle column.
  const int n = 3;
  // Each quad has four corners of three position floats and four RGBA floats; the texture
  // coordinates stay zero.
  float pos[n * 12], col[n * 16], uv[n * 12] = {};
  // Quads 0 and 1 share the bottom quarter and overlap for x in -0.2..0.2. Quad 2 sits in the top
  // quarter, leaving the middle half empty.
  float xs[n][2] = {{-1, 0.2f}, {-0.2f, 1}, {-0.1f, 0.1f}};
  float ys[n][2] = {{-1, -0.5f}, {-1, -0.5f}, {0.5f, 1}};
  for (int i = 0; i < n; ++i) {
    // Corners go (x0,y0), (x0,y1), (x1,y1), (x1,y0) around the quad.
    float q[12] = {xs[i][0], ys[i][0], 0, xs[i][0], ys[i][1], 0, xs[i][1], ys[i][1], 0, xs[i][1], ys[i][0], 0};
    std::copy(q, q + 12, pos + i * 12);
    for (int k = 0; k < 4; ++k) {
      col[i * 16 + k * 4 + 0] = 0.6f;
      col[i * 16 + k * 4 + 1] = 0.6f;
      col[i * 16 + k * 4 + 2] = 0.6f;
      col[i * 16 + k * 4 + 3] = 0.5f;
    }
  }
  r->beginFrame(1);
  // A zero count, a negative count and null positions must each return without issuing a draw call
  // or touching the framebuffer.
  r->drawParticles(0, pos, col, uv);
  r->drawParticles(-5, pos, col, uv);
  r->drawParticles(3, nullptr, col, uv);
  EXPECT_EQ(r->getStats().draw_calls, 0u);
  EXPECT_EQ(readPixels(0, 0, kWidth, kHeight).countAbove(0, 0), 0);
  r->drawParticles(n, pos, col, uv);
  EXPECT_EQ(r->getStats().draw_calls, 1u);
  EXPECT_EQ(r->getStats().particles, 3u);
  auto p = readPixels(0, 0, kWidth, kHeight);
  // With source-alpha-times-source plus destination on black, 0.6 × 0.5 = 0.3 gives 76.5 ≈ 77.
  EXPECT_NEAR(p.at(10, 10, 0), 77, 2);                    // one quad: 0.6 * 0.5
  // The centre column lies in both bottom quads, so both add up: 2 × 76.5 = 153.
  EXPECT_NEAR(p.at(kWidth / 2, 10, 0), 153, 3);           // two quads added
  EXPECT_NEAR(p.at(kWidth / 2, kHeight - 5, 1), 77, 2);   // the top quad
  EXPECT_EQ(p.at(10, kHeight / 2, 0), 0);                 // between them nothing
}

TEST_F(EngineGlTest, DepthEqualDrawsOnlyWhereAnEarlierPassLeftDepth) {
  // Pass A draws the left quad at depth 0.2 with depth writes; pass B draws a
  // quad over the whole width at the same depth with writes off.
  struct Case {
    int func;
    bool right_drawn;
  } cases[] = {{TV_DEPTH_EQUAL, false}, {TV_DEPTH_LEQUAL, true}};
  tvRenderer* r = tvRenderer::getInstance();
  useNdc();
  r->setState(TV_RS_TEXTURE_UNIT_2D, false);
  for (const Case& c : cases) {
    r->setClearColor(0, 0, 0, 1);
    r->clearColorBuffer();
    r->clearDepthBuffer();
    r->setState(TV_RS_DEPTH_TEST, true);
    r->setState(TV_RS_DEPTH_WRITE, true);
    r->setDepthFunc(TV_DEPTH_LEQUAL);
    r->setState(TV_RS_BLENDING, false);
    // The left half is written at NDC depth 0.2 in red 0.2, which reads back as 51.
    drawQuad(-1, -1, 0, 1, 0.2f, {0.2f, 0, 0, 1});
    r->setState(TV_RS_DEPTH_WRITE, false);
    r->setDepthFunc(c.func);
    r->setState(TV_RS_BLENDING, true);
    r->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE);
    // The right half still holds the cleared depth, so EQUAL rejects the green quad there while
    // LEQUAL passes it.
    drawQuad(-1, -1, 1, 1, 0.2f, {0, 0.5f, 0, 1});
    auto p = readPixels(0, 0, kWidth, kHeight);
    // The left half keeps pass A's red 51, and the green 0.5 × 255 ≈ 128 is added by the ONE, ONE
    // blend.
    EXPECT_NEAR(p.at(kWidth / 4, kHeight / 2, 0), 51, 2);
    EXPECT_NEAR(p.at(kWidth / 4, kHeight / 2, 1), 128, 2) << "func " << c.func;
    EXPECT_NEAR(p.at(3 * kWidth / 4, kHeight / 2, 1), c.right_drawn ? 128 : 0, 2) << "func " << c.func;
  }
}

TEST_F(EngineGlTest, DepthOnlyPassWritesOffsetDepthButNoColourUntilItEnds) {
  // Each round starts from what a lit pass leaves: blending, lighting and alpha
  // test on, depth writes off with EQUAL, a depth clear value of 0.5.
  tvRenderer* r = tvRenderer::getInstance();
  useNdc();
  r->setState(TV_RS_TEXTURE_UNIT_2D, false);
  // Reads one depth sample as a float; the -1 start shows up if the read leaves it unwritten.
  auto depthAt = [](int x, int y) {
    float d = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
  };
  float plain_depth = 0;
  // The first round records the depth with no units for the second round to compare against.
  for (float units : {0.0f, 64.0f}) {
    r->setClearColor(0, 0, 0.5f, 1);
    r->clearColorBuffer();
    r->setState(TV_RS_BLENDING, true);
    r->setState(TV_RS_LIGHTING, true);
    r->setState(TV_RS_ALPHA_TEST, true);
    // This is the lit-pass state that beginDepthOnlyPass has to override.
    r->setState(TV_RS_DEPTH_WRITE, false);
    r->setDepthFunc(TV_DEPTH_EQUAL);
    r->setClearDepth(0.5f);

    r->beginDepthOnlyPass(1.1f, units);
    // The pass's clear gives 1.0 even though the depth clear value was left at 0.5.
    EXPECT_FLOAT_EQ(depthAt(3 * kWidth / 4, kHeight / 2), 1.0f) << "the pass starts from a cleared depth buffer";
    drawQuad(-1, -1, 0, 1, 0.2f, {1, 0, 0, 1});
    auto p = readPixels(0, 0, kWidth, kHeight);
    EXPECT_NEAR(p.at(kWidth / 4, kHeight / 2, 0), 0, 2) << "no colour is written";
    // Blue from the 0.5 clear (≈128) survives, and the red quad left no colour.
    EXPECT_NEAR(p.at(kWidth / 4, kHeight / 2, 2), 128, 2);
    const float depth = depthAt(kWidth / 4, kHeight / 2);
    // NDC z 0.2 maps to window depth 0.2 × 0.5 + 0.5 = 0.6.
    EXPECT_NEAR(depth, 0.6f, 1e-3f);
    if (units == 0)
      plain_depth = depth;
    else
      EXPECT_GT(depth, plain_depth + 1e-6f) << "the offset pushes the depth back";
    r->endDepthOnlyPass();

    // Afterwards colour is written again, without the offset.
    r->setState(TV_RS_LIGHTING, false);
    // The right half still holds the pass's 1.0 depth, so the green quad at 0.6 passes LEQUAL.
    r->setDepthFunc(TV_DEPTH_LEQUAL);
    drawQuad(0, -1, 1, 1, 0.2f, {0, 1, 0, 1});
    p = readPixels(0, 0, kWidth, kHeight);
    EXPECT_NEAR(p.at(3 * kWidth / 4, kHeight / 2, 1), 255, 2);
    // The right half reading 0.6 shows depth writes stay on after endDepthOnlyPass.
    EXPECT_NEAR(depthAt(3 * kWidth / 4, kHeight / 2), 0.6f, 1e-3f);
  }
  // Alpha test is turned off again because each round left it on.
  r->setState(TV_RS_ALPHA_TEST, false);
}

TEST_F(EngineGlTest, ColorTargetThroughTheFullScreenQuad) {
  tvRenderer* r = tvRenderer::getInstance();
  tvRenderTarget target;
  // A return of 0 means success, and texture 0 then holds the target's colour.
  ASSERT_EQ(target.createColorTarget("finalEffect", kWidth, kHeight, TV_PF_X8R8G8B8, TV_FF_UNSIGNED_BYTE, 1, 0), 0);
  ASSERT_NE(target.getTexture(0), nullptr);
  EXPECT_EQ(target.getTexture(0)->getWidth(), kWidth);
  target.activate();
  r->setClearColor(0, 0, 1, 1);
  r->clearColorBuffer();
  r->clearDepthBuffer();
  useNdc();
  r->setState(TV_RS_TEXTURE_UNIT_2D, false);
  // A red square is drawn over the centre half of the target, which was cleared to blue.
  drawQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0, {1, 0, 0, 1});
  target.deactivate();
  r->setClearColor(0, 0, 0, 1);
  r->clearColorBuffer();
  r->setActiveTextureUnit(0);
  r->setState(TV_RS_TEXTURE_UNIT_2D, true);
  r->bindTexture(target.getTexture(0));
  r->useFixedFunction();
  // The target's texture is drawn through the fixed-function path over the whole window, which was
  // cleared to black.
  r->drawFullScreenQuad(kWidth, kHeight, 2, 2);
  auto p = readPixels(0, 0, kWidth, kHeight);
  EXPECT_EQ(p.at(kWidth / 2, kHeight / 2, 0), 255);
  EXPECT_EQ(p.at(kWidth / 2, kHeight / 2, 2), 0);
  // A corner outside the square shows the target's blue clear, not the window's black.
  EXPECT_EQ(p.at(3, 3, 2), 255);
  EXPECT_EQ(p.at(kWidth - 3, kHeight - 3, 0), 0);
  EXPECT_TRUE(r->getState(TV_RS_DEPTH_TEST)) << "the quad restores the depth test";

  // A zero width and the unknown format 99 are both refused.
  EXPECT_NE(target.createColorTarget("bad", 0, 10, TV_PF_X8R8G8B8, TV_FF_UNSIGNED_BYTE, 1, 0), 0);
  EXPECT_NE(target.createColorTarget("bad", 10, 10, 99, TV_FF_UNSIGNED_BYTE, 1, 0), 0);
  // The earlier texture is gone after the refused creations, so a failed create does not keep the
  // previous target.
  EXPECT_EQ(target.getTexture(0), nullptr);
}

TEST_F(EngineGlTest, ScreenQuadsArePlacedInPixelsFromTheCentreWithYUp) {
  tvScene* scene = tvSceneMgr::getInstance()->createScene("hud_scene");
  tvHud* hud = Tarvos::getInstance()->createHud("hud");
  scene->addObject(hud);
  hud->setSize(20, 10);
  // The position is in pixels from the window centre with y up, so the centre lands at column
  // kWidth/2 - 60 and row kHeight/2 + 30 counted from the bottom.
  hud->setPosition(-60, 30, 0);  // centre 100 px from the left, 90 px above the bottom
  hud->setColor(1, 0, 0, 1);
  tvHud* bar = Tarvos::getInstance()->createHud(nullptr);
  scene->addObject(bar);
  bar->setSize(1, 4);
  // This puts the bar's centre 1 px from the left edge and 10 px above the bottom.
  bar->setPosition(1 - kWidth / 2.0f, -kHeight / 2.0f + 10, 0);
  bar->moveVertex(1, 40, 0, 0);  // grow the right edge
  bar->moveVertex(3, 40, 0, 0);
  bar->setColor(0, 1, 0, 1);
  tvRenderer::getInstance()->setOverlayScene(scene);
  scene->update(0.016f);
  // The reads below show that endFrame draws the overlay scene set above.
  scene->endFrame(1);
  auto p = readPixels(0, 0, kWidth, kHeight);
  int cx = kWidth / 2 - 60, cy = kHeight / 2 + 30;
  EXPECT_EQ(p.at(cx, cy, 0), 255);
  // A 20 × 10 quad reaches 10 px and 5 px from its centre, so (-9, -4) is inside while +12 across
  // and +7 up are outside.
  EXPECT_EQ(p.at(cx - 9, cy - 4, 0), 255);
  EXPECT_EQ(p.at(cx + 12, cy, 0), 0);
  EXPECT_EQ(p.at(cx, cy + 7, 0), 0);
  // Exactly 200 red pixels: the red HUD covers 20 × 10 and the green bar adds none.
  EXPECT_EQ(p.countAbove(0, 128), 20 * 10);
  // The bar spans x 0.5 .. 41.5 and y 8 .. 12 from the bottom-left corner.
  EXPECT_EQ(p.at(1, 10, 1), 255);
  EXPECT_EQ(p.at(40, 10, 1), 255);
  EXPECT_EQ(p.at(43, 10, 1), 0);
  tvSceneMgr::getInstance()->destroyScene(scene);
  Tarvos::getInstance()->destroyObject(hud);
  Tarvos::getInstance()->destroyObject(bar);
}

TEST_F(EngineGlTest, TextGlyphsAppearAtTheFontPositionInItsColour) {
  tvRenderer* r = tvRenderer::getInstance();
  tvFont font;
  std::snprintf(font.name, sizeof(font.name), "Verdana");
  font.size = 16;
  ASSERT_EQ(r->buildFont(&font), 0);
  font.x = 20;
  // Because y counts from the top, the loop below converts each read-back row with kHeight - 1 -
  // y.
  font.y = 30;  // from the top
  font.color[0] = 1;
  font.color[1] = 1;
  font.color[2] = 0;
  // The literal is split because "\xB0C" would read C as a third hex digit of the escape.
  font.setText("Temp %d \xB0" "C", 42);
  EXPECT_STREQ(font.getText(), "Temp 42 \xB0" "C");
  EXPECT_GT(font.getTextWidth(), 40);
  r->beginText(0);
  r->drawFont(&font);
  r->endText(0);
  auto p = readPixels(0, 0, kWidth, kHeight);
  int lit = 0, outside = 0, blue = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (p.at(x, y, 0) < 128) continue;
      int top = kHeight - 1 - y;
      // The box allows 2 px beyond the measured width and from 2 px above the font position to 20
      // px below it.
      bool inside = x >= 20 && x < 20 + font.getTextWidth() + 2 && top >= 28 && top < 30 + 20;
      (inside ? lit : outside)++;
      blue += p.at(x, y, 2) > 64;
    }
  EXPECT_GT(lit, 60) << enginetest::savePng(p, "text");
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(blue, 0) << "yellow text has no blue";
  EXPECT_TRUE(r->getState(TV_RS_DEPTH_TEST)) << "endText restores the 3D state";
  r->releaseFont(&font);
  // releaseFont clears the atlas pointer as well as freeing it.
  EXPECT_EQ(font.atlas, nullptr);
}

TEST_F(EngineGlTest, MultisampleListHoldsSampleCountsInItsSecondField) {
  tvRenderer* r = tvRenderer::getInstance();
  tvLinkedList* list = r->get_FSAA_SamplesList();
  ASSERT_NE(list, nullptr);
  int previous = 1;
  for (tvLinkedListNode* n = list->getFirst(); n; n = n->next) {
    // Each node's data is read as int32 fields, the second being a sample count. The counts must
    // rise strictly from above 1, e.g. 2, 4, 8.
    const int32_t* fields = static_cast<const int32_t*>(n->data);
    EXPECT_GT(fields[1], previous);
    // x & (x - 1) is zero only for zero and powers of two, and zero is already excluded by the
    // check above.
    EXPECT_EQ(fields[1] & (fields[1] - 1), 0) << "a power of two";
    previous = fields[1];
  }
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  // A non-empty list is only required when GL reports at least two samples.
  if (max_samples >= 2) {
    EXPECT_GE(list->getCount(), 1);
  }
  EXPECT_EQ(r->getMultisampleCount(), enginetest::renderWindow()->getSamples());
}

TEST_F(EngineGlTest, PerFaceMaterialsDrawEachFaceWithItsOwnAndBlendedOnesLast) {
  // A 2 x 1 plane seen from above: its left cell red, its right cell green;
  // a blended blue material on a second mesh in front is drawn after both.
  tvScene* scene = tvSceneMgr::getInstance()->createScene("faces");
  tvMesh* plane = Tarvos::getInstance()->createMesh("faces_plane");
  // Two by one cells with two triangles each give four faces.
  ASSERT_TRUE(plane->createPlane(2, 1, 2, 1));
  ASSERT_EQ(plane->getNumFaces(), 4);
  tvMaterial* red = tvMaterialMgr::getInstance()->createMaterial(nullptr);
  tvMaterial* green = tvMaterialMgr::getInstance()->createMaterial(nullptr);
  tvMaterial* blue = tvMaterialMgr::getInstance()->createMaterial(nullptr);
  red->setAmbient(1, 0, 0, 1);
  green->setAmbient(0, 1, 0, 1);
  blue->setAmbient(0, 0, 1, 0.5f);
  blue->setDiffuse(0, 0, 1, 0.5f);
  blue->setState(TV_RS_BLENDING, true);
  blue->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE);
  // Black diffuse leaves only the ambient colour, and the global ambient below is white.
  for (tvMaterial* m : {red, green}) m->setDiffuse(0, 0, 0, 1);
  plane->setVertexData(TV_VD_COLOR, false, 0);
  for (int f = 0; f < 4; ++f) {
    float cx = 0;
    // Summing the x of a face's three vertices, read at offset 0 of each vertex's stride, gives
    // three times its centroid x; the sign sorts faces into left and right.
    for (int k = 0; k < 3; ++k) cx += plane->vertices()[plane->indices()[f * 3 + k] * tvMesh::kFloatsPerVertex];
    plane->setFaceMaterial(f, cx < 0 ? red : green);
  }
  plane->build();
  tvMesh* cover = Tarvos::getInstance()->createMesh("faces_cover");
  ASSERT_TRUE(cover->createPlane(0.5f, 0.5f, 1, 1));
  cover->setVertexData(TV_VD_COLOR, false, 0);
  // The cover lies 0.1 above the plane, over the green right half.
  cover->setPosition(0.5f, 0.1f, 0);
  for (int f = 0; f < cover->getNumFaces(); ++f) cover->setFaceMaterial(f, blue);
  cover->build();
  scene->addObject(cover);  // listed first, drawn after the opaque plane
  scene->addObject(plane);
  tvMaterialMgr::getInstance()->classifyMaterials();
  tvCamera* cam = tvCameraMgr::getInstance()->createCameraPerspective("faces_cam", 60, float(kWidth) / kHeight, 0.5f, 10);
  cam->setViewport(0, 0, kWidth, kHeight);
  // The camera sits 2 above the origin looking down with -z as up, so world +x appears to the
  // right on screen.
  cam->setView({0, 2, 0}, {0, 0, 0}, {0, 0, -1});
  cam->apply();
  tvRenderer* r = tvRenderer::getInstance();
  r->setGlobalAmbient(1, 1, 1, 1);
  r->setDepthFunc(TV_DEPTH_LEQUAL);
  scene->render(0.016f, TV_PASS_AMBIENT);
  auto p = readPixels(0, 0, kWidth, kHeight);
  int cx = kWidth / 2, cy = kHeight / 2, dx = kWidth / 8;
  EXPECT_EQ(p.at(cx - dx, cy, 0), 255);
  EXPECT_EQ(p.at(cx - dx, cy, 1), 0);
  EXPECT_EQ(p.at(cx + dx / 3, cy + dx, 1), 255);
  EXPECT_EQ(p.at(cx + dx / 3, cy + dx, 2), 0);
  // The blended cover adds its blue over the green it lies on.
  int bx = cx + int(0.5f / 2.0f / std::tan(30.0f * 3.14159265f / 180.0f) * kHeight / 2 * 1.0f);
  EXPECT_EQ(p.at(bx, cy, 1), 255) << enginetest::savePng(p, "faces");
  EXPECT_GE(p.at(bx, cy, 2), 120);
  // The global ambient and blending are set back so they do not carry into later tests.
  r->setGlobalAmbient(0.2f, 0.2f, 0.2f, 1);
  r->setState(TV_RS_BLENDING, false);
  tvSceneMgr::getInstance()->destroyScene(scene);
  Tarvos::getInstance()->destroyObject(plane);
  Tarvos::getInstance()->destroyObject(cover);
  tvCameraMgr::getInstance()->destroyCamera(cam);
}

TEST_F(EngineGlTest, AFontOutlivesARendererRestartAndDrawsAgain) {
  tvRenderer* r = tvRenderer::getInstance();
  tvFont font;
  ASSERT_EQ(r->buildFont(&font), 0);
  font.setText("restart");
  font.x = 5;
  font.y = 5;
  ASSERT_EQ(Tarvos::getInstance()->startupRenderer(), 0);  // shuts the renderer down and starts it again
  // Default states are applied after the restart, before text is drawn.
  r->setDefaultStates();
  r->beginText(0);
  r->drawFont(&font);
  r->endText(0);
  // More than 10 bright pixels show the font built before the restart still renders.
  EXPECT_GT(readPixels(0, 0, kWidth, kHeight).countAbove(0, 128), 10);
  r->releaseFont(&font);
}
