// The shadow pass: depth seen from the light into a depth target, with the
// culling and polygon offset the pass selects.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/tarvos.h"
#include "engine/tv_camera.h"
#include "engine/tv_mesh.h"
#include "engine/tv_render_target.h"
#include "engine/tv_renderer.h"
#include "engine/tv_scene.h"
#include "engine/tv_texture.h"
#include "support/gl_test_context.h"

using namespace Tarvos_nsp;
using enginetest::EngineGlTest;

namespace {

// A ground plane with a 2 x 2 x 2 box standing on it, seen from 10 units above.
class ShadowDepthTest : public EngineGlTest {
protected:
  static constexpr int kSize = 128;
  void SetUp() override {
    EngineGlTest::SetUp();
    scene_ = tvSceneMgr::getInstance()->createScene("shadow_scene");
    ground_ = Tarvos::getInstance()->createMesh("ground");
    ground_->createPlane(40, 40, 2, 2);
    box_ = Tarvos::getInstance()->createMesh("box");
    box_->createBox(2, 2, 2, 1, 1, 1);
    box_->setPosition(0, 1, 0);
    scene_->addObject(ground_);
    scene_->addObject(box_);
    camera_ = tvCameraMgr::getInstance()->createCameraPerspective("light_cam", 90, 1, 1, 20);
    camera_->setViewport(0, 0, kSize, kSize);
    camera_->setView({0, 10, 0}, {0, 0, 0}, {0, 0, -1});
    ASSERT_EQ(target_.createDepthTarget("shadow_rt", kSize, kSize), 0);
    ASSERT_TRUE(target_.getTexture(0)->isDepth());
  }
  void TearDown() override {
    target_.destroy();
    tvSceneMgr::getInstance()->destroyScene(scene_);
    Tarvos::getInstance()->destroyObject(ground_);
    Tarvos::getInstance()->destroyObject(box_);
    tvCameraMgr::getInstance()->destroyCamera(camera_);
  }
  // Renders depth with the given cull mode and offset; returns the depth image.
  std::vector<float> renderDepth(int cull_mode, bool offset) {
    tvRenderer* r = tvRenderer::getInstance();
    target_.activate();
    r->setState(TV_RS_DEPTH_TEST, true);
    r->setState(TV_RS_DEPTH_WRITE, true);
    r->setDepthFunc(TV_DEPTH_LEQUAL);
    r->setClearDepth(1.0f);
    r->clearDepthBuffer();
    r->setColorWrites(false);
    r->setState(TV_RS_MATERIALS, false);
    r->setPolygonOffset(1.1f, 4.0f);
    r->setState(TV_RS_POLYGON_OFFSET, offset);
    r->setState(TV_RS_CULL_FACE, true);
    r->setCullMode(cull_mode);
    scene_->renderCamera(camera_);
    scene_->renderDepth(0.016f);
    std::vector<float> depth(kSize * kSize);
    glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    r->setState(TV_RS_POLYGON_OFFSET, false);
    r->setCullMode(TV_CULL_BACK);
    r->setState(TV_RS_CULL_FACE, false);
    r->setColorWrites(true);
    r->setState(TV_RS_MATERIALS, true);
    target_.deactivate();
    return depth;
  }
  float at(const std::vector<float>& d, int x, int y) { return d[size_t(y) * kSize + x]; }

  tvScene* scene_ = nullptr;
  tvMesh* ground_ = nullptr;
  tvMesh* box_ = nullptr;
  tvCamera* camera_ = nullptr;
  tvRenderTarget target_;
};

}  // namespace

TEST_F(ShadowDepthTest, BackCullingSeesTheBoxTopNearerThanTheGround) {
  auto d = renderDepth(TV_CULL_BACK, false);
  float centre = at(d, kSize / 2, kSize / 2), corner = at(d, 4, 4);
  EXPECT_LT(corner, 1.0f) << "the ground was drawn";
  EXPECT_LT(centre, corner) << "the box top (8 units away) is nearer than the ground (10 units)";
}

TEST_F(ShadowDepthTest, FrontCullingKeepsOnlyBackFacesAndOffsetPushesDepthAway) {
  auto d = renderDepth(TV_CULL_FRONT, false);
  EXPECT_EQ(at(d, 4, 4), 1.0f) << "the one-sided ground faces the light and is culled";
  float box_back = at(d, kSize / 2, kSize / 2);
  EXPECT_LT(box_back, 1.0f) << "the box's bottom face is written";
  auto back = renderDepth(TV_CULL_BACK, false);
  EXPECT_GT(box_back, at(back, kSize / 2, kSize / 2)) << "the bottom lies beyond the top";
  auto offset = renderDepth(TV_CULL_FRONT, true);
  EXPECT_GT(at(offset, kSize / 2, kSize / 2), box_back) << "polygon offset moves depth away from the light";
}
