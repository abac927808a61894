// The demo scene on real GL (llvmpipe, headless): construction and its
// failures, the frame's passes, overlay, progress bar and particles, and the
// teardown's heap balance. Each test starts the engine afresh, as the
// program does once per run, so the engine's named objects never carry over.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "demo/c_demo.h"
#include "engine/tarvos.h"
#include "engine/tv_camera.h"
#include "engine/tv_hud.h"
#include "engine/tv_kma.h"
#include "engine/tv_light.h"
#include "engine/tv_png.h"
#include "engine/tv_render_target.h"
#include "engine/tv_renderer.h"
#include "engine/tv_texture.h"
#include "os/gl_window.h"
#include "os/message_box.h"
#include "os/video.h"
#include "platform/engine/src/image_codec.h"

namespace {

using namespace Tarvos_nsp;
namespace fs = std::filesystem;

// Size of the hidden test window and of every readback; the HUD positions and progress-bar rows
// checked below are derived from it, with HUD coordinates measured from the window centre.
constexpr int kWidth = 320, kHeight = 240;

// A readback of the default framebuffer in RGBA, rows in the order glReadPixels returns them,
// bottom row first, which is why at() flips y.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Channel c of the pixel x from the left, y from the top.
  int at(int x, int y, int c) const { return rgba[(size_t(height - 1 - y) * width + x) * 4 + c]; }
  // Mean of the 3x3 block around (x, y) over all three channels: 9 pixels times 3 channels gives
  // the 27, so the result stays 0-255. x and y must stay at least one pixel from every edge.
  int luminance(int x, int y) const {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += at(x + dx, y + dy, 0) + at(x + dx, y + dy, 1) + at(x + dx, y + dy, 2);
    return sum / 27;
  }
};

// Keeps a picture for a look after a failure: /tmp/swirl-demo-tests/NAME.png.
std::string save(const Pixels& p, const char* name) {
  fs::create_directories("/tmp/swirl-demo-tests");
  const std::string path = std::string("/tmp/swirl-demo-tests/") + name + ".png";
  std::string error;
  // The error text is not checked: the path is returned whether or not the write worked, for
  // SCOPED_TRACE to print.
  Tarvos_nsp::writePng(path.c_str(), p.width, p.height, 4, p.rgba.data(), true, error);
  return path;
}

Pixels readWindow() {
  // glFinish completes the frame before it is read; binding framebuffer 0 reads the window even
  // when a pass left a render target bound, and pack alignment 1 keeps rows unpadded.
  glFinish();
  Pixels p;
  p.width = kWidth;
  p.height = kHeight;
  p.rgba.resize(size_t(kWidth) * kHeight * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  return p;
}

// Window pixel (x from the left, y from the top) of a world point seen by `camera`.
void project(tvCamera* camera, tvVector3 p, int& x, int& y) {
  // Projection times view maps the point to -1..1; ndc (0, 0) lands at pixel (160, 119), the
  // window centre, and y is flipped because window rows are counted from the top here.
  const tvVector3 ndc = (camera->getProjectionMatrix() * camera->getViewMatrix()).transformPoint(p);
  x = int((ndc.x * 0.5f + 0.5f) * kWidth);
  y = kHeight - 1 - int((ndc.y * 0.5f + 0.5f) * kHeight);
}

os::GlWindow* testWindow() {
  // One window for the whole test program, shared by every test; a failed initVideo or create
  // leaves it null, so the next call tries again and SetUp's assertion fails.
  static std::unique_ptr<os::GlWindow> window;
  if (!window) {
    std::string error;
    if (!os::initVideo(true, error)) return nullptr;
    os::GlWindowDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.visible = false;
    window = os::GlWindow::create(desc, error);
  }
  return window.get();
}

class DemoGl : public ::testing::Test {
protected:
  void SetUp() override {
    window_ = testWindow();
    ASSERT_NE(window_, nullptr);
    // Message boxes are captured instead of shown, each answered with 1; start-up failures are
    // judged by the texts collected here.
    os::setMessageBoxHook([this](const char*, const char* text, os::BoxIcon) {
      boxes_.push_back(text);
      return 1;
    });
    Tarvos::getInstance()->startup("./");
    ASSERT_EQ(Tarvos::getInstance()->initializeRenderer(TV_RENDERER_OPENGL), 1);
    // Counted after the engine and renderer have started, so the heap check in TearDown measures
    // only what the demo allocates.
    blocks_before_ = tvKma::liveBlocks();
    demo_ = std::make_unique<swirl::cDemo>();
    demo_->settings.num_max_particles = 2000;
    demo_->settings.particles_rate = 100;
    demo_->physx_threads = 1;
  }
  void TearDown() override {
    // terminate runs only while state 0 is 1, the running state; terminate leaves the effect
    // target behind, so it is freed separately, and the demo is destroyed before the heap is
    // counted and before the engine shuts down.
    if (demo_->getState(0) == 1) demo_->terminate();
    demo_->freeEffectTarget();
    demo_.reset();
    EXPECT_EQ(tvKma::liveBlocks(), blocks_before_) << "the engine heap holds what it held before the demo";
    Tarvos::getInstance()->shutdownRenderer();
    Tarvos::getInstance()->shutdown();
    os::setMessageBoxHook({});
  }

  void initDemo(int run_mode) {
    demo_->settings.run_mode = run_mode;
    // init returns 0 on success; on failure the last message box text explains why, and even a
    // successful start must not have raised any box.
    ASSERT_EQ(demo_->init(window_, kWidth, kHeight), 0) << (boxes_.empty() ? "" : boxes_.back());
    ASSERT_TRUE(boxes_.empty());
  }

  os::GlWindow* window_ = nullptr;
  std::vector<std::string> boxes_;
  size_t blocks_before_ = 0;
  std::unique_ptr<swirl::cDemo> demo_;
};

// A copy of data/ in a temporary folder, with one file left out, as the working directory.
class DataFolder {
public:
  explicit DataFolder(const char* missing) {
    // The folder is named by the process id, so only one DataFolder may exist at a time, and any
    // leftover is removed first. The engine starts with the path "./", so changing the working
    // directory is what points it at this copy.
    dir_ = fs::temp_directory_path() / ("swirl_demo_data_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy(fs::path(SWIRL_SOURCE_DIR) / "data", dir_ / "data");
    if (missing) fs::remove(dir_ / missing);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~DataFolder() {
    // The old working directory is restored before the copy is removed.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

private:
  fs::path dir_, old_;
};

}  // namespace

TEST_F(DemoGl, InitBuildsTheSceneAndTerminateGivesEveryHeapBlockBackButTheEffectTarget) {
  // Run mode 1 has the logos and the progress bar; run mode 0, the stability test, has no bar.
  initDemo(1);
  EXPECT_EQ(demo_->getState(0), 1);
  EXPECT_NE(demo_->bump_shader, nullptr);
  EXPECT_NE(demo_->amb_shader, nullptr);
  EXPECT_NE(demo_->effect_shader, nullptr);
  ASSERT_NE(demo_->logo_hud, nullptr);
  ASSERT_NE(demo_->physx_logo_hud, nullptr);
  EXPECT_EQ(demo_->logo_hud->getWidth(), 420);
  // HUD positions are measured from the centre: 150 - 160 = -10 and 40 - 120 = -80 put the logo's
  // centre 150 pixels from the left and 40 from the bottom.
  EXPECT_EQ(demo_->logo_hud->getPosition(), tvVector3(150 - kWidth / 2, 40 - kHeight / 2, 0));
  EXPECT_EQ(demo_->physx_logo_hud->getPosition(), tvVector3(kWidth / 2 - 130, 60 - kHeight / 2, 0));
  ASSERT_NE(demo_->progress_bar, nullptr);
  EXPECT_EQ(demo_->progress_bar_bkg->getPosition(), tvVector3(0, kHeight / 2 - 110, -0.1f));
  EXPECT_EQ(demo_->lights.getCount(), 1);
  EXPECT_EQ(demo_->shadow_target->getTexture(0)->getWidth(), 1024);
  ASSERT_NE(demo_->effect_target, nullptr);
  EXPECT_EQ(demo_->max_particles, 2000);
  EXPECT_NE(demo_->fluid_emitter, nullptr);
  EXPECT_EQ(std::string(demo_->temperature_text), "GPU Temperature: N.A.");

  demo_->frame(0.02f);
  demo_->terminate();
  EXPECT_EQ(demo_->getState(0), 0);
  EXPECT_EQ(demo_->render_window, nullptr);
  // After terminate exactly one heap block is still live, the effect target, and freeEffectTarget
  // returns it.
  EXPECT_EQ(tvKma::liveBlocks(), blocks_before_ + 1) << "only the effect target is left";
  demo_->freeEffectTarget();
  EXPECT_EQ(tvKma::liveBlocks(), blocks_before_);
}

TEST_F(DemoGl, StabilityTestModeHasNoProgressBar) {
  initDemo(0);
  EXPECT_EQ(demo_->progress_bar, nullptr);
  EXPECT_EQ(demo_->progress_bar_bkg, nullptr);
}

// Each missing data file either stops start-up with its message (and leaves
// the heap as it was) or is no failure at all.
TEST_F(DemoGl, MissingDataFilesStopStartUpOnlyWhenTheyMust) {
  struct Case {
    const char* missing;
    const char* message_start;  // null: start-up succeeds
  };
  const Case cases[] = {
      {"data/bump_mapping.vp", "Vertex Shader Error: "},
      {"data/amb_pass.fp", "Pixel Shader Error: "},
      {"data/effect.vp", "Vertex Shader Error: "},
      {"data/missf.jpg", "could not load particle texture!"},
      {"data/cement.dds", nullptr},
      {"data/stones_NM.jpg", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    // A fresh engine per case: textures are cached by name.
    Tarvos::getInstance()->shutdown();
    Tarvos::getInstance()->startup("./");
    Tarvos::getInstance()->initializeRenderer(TV_RENDERER_OPENGL);
    boxes_.clear();
    demo_ = std::make_unique<swirl::cDemo>();
    demo_->settings.num_max_particles = 1000;
    // The copy is made after the engine starts but before init, which is when the data files are
    // read; it is removed at the end of each iteration, after the heap check.
    DataFolder data(c.missing);
    const int result = demo_->init(window_, kWidth, kHeight);
    if (c.message_start == nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(boxes_.empty());
      demo_->frame(0.02f);
      demo_->terminate();
      demo_->freeEffectTarget();
    } else {
      EXPECT_EQ(result, 1);
      ASSERT_EQ(boxes_.size(), 1u);
      // rfind at position 0 is a starts-with check: the box text must begin with the expected
      // message.
      EXPECT_EQ(boxes_[0].rfind(c.message_start, 0), 0u) << boxes_[0];
      EXPECT_EQ(demo_->getState(0), 0);
      // A failed start-up undoes itself: state back to 0, physics shut down, no render window, and
      // the heap as it was before.
      EXPECT_EQ(demo_->physics_sdk, nullptr) << "physics was shut down";
      EXPECT_EQ(demo_->render_window, nullptr);
    }
    EXPECT_EQ(tvKma::liveBlocks(), blocks_before_);
  }
}

TEST_F(DemoGl, AWindowWithoutGlStopsStartUpWithTheRenderWindowMessage) {
  // A null window makes init return 1 with that exact message, and physics is never left running.
  EXPECT_EQ(demo_->init(nullptr, kWidth, kHeight), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Could not create a render window. Benchmark startup failed.");
  EXPECT_EQ(demo_->physics_sdk, nullptr);
}

// The light sits straight above the origin, so a ground point and its mirror
// through the light's axis get the same light, unless something stands between.
TEST_F(DemoGl, FrameShowsTheLitGroundAndTheSphereShadowBelowIt) {
  initDemo(0);
  demo_->logo_hud->setVisible(false);
  demo_->physx_logo_hud->setVisible(false);
  demo_->paused = 1;
  demo_->frame(0.02f);
  const Pixels p = readWindow();
  // The sphere (centre (0, 4, 4), radius 2) blocks the light from (0, 15, 0) to the ground around z = 5.5.
  int sx, sy, mx, my, fx, fy;
  // Worked numbers: the ray from the light (0, 15, 0) to (-0.3, 0, 5.4) reaches height 4 at 11/15
  // of the way, at (-0.22, 4, 3.96), about 0.22 from the sphere's centre and so inside it. The
  // mirror point (5.4, 0, 0.3) swaps x and z, is just as far from the light, and its ray passes
  // 5.5 from the centre.
  project(demo_->main_camera, {-0.3f, 0, 5.4f}, sx, sy);
  project(demo_->main_camera, {5.4f, 0, 0.3f}, mx, my);
  project(demo_->main_camera, {0, 0, -40}, fx, fy);
  const int shadow = p.luminance(sx, sy), lit = p.luminance(mx, my), far = p.luminance(fx, fy);
  SCOPED_TRACE(save(p, "scene_frame"));
  SCOPED_TRACE(testing::Message() << "shadow at " << sx << "," << sy << " lit at " << mx << "," << my);
  EXPECT_GT(lit, 40) << "the ground under the light is lit";
  // The shadow must be under half the lit brightness, and the point 40 units behind the origin
  // darker than the lit one.
  EXPECT_LT(shadow * 2, lit) << "the sphere's shadow lies where the light puts it";
  EXPECT_GT(lit, far) << "the light falls off away from it";
}

TEST_F(DemoGl, LightPassAddsOnlyWhereTheAmbientPassLeftDepth) {
  initDemo(0);
  tvRenderer* r = tvRenderer::getInstance();
  // One full frame first; then the passes are called by hand with one context and the scene's
  // first light.
  demo_->frame(0.02f);  // first frame: camera and materials set up
  swirl::LightPassContext c = demo_->lightPassContext();
  swirl::cDemo::setPassLight(c, static_cast<tvLight*>(demo_->lights.getAt(0)));
  auto clear = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    r->setClearColor(0, 0, 0, 1);
    r->clearColorBuffer();
    r->setClearDepth(1.0f);
    r->clearDepthBuffer();
  };

  // With only a cleared depth of 1 and no ambient pass, the light pass must leave the bottom
  // centre, pixel (160, 220), black.
  clear();
  demo_->shadowPass(0.02f, &c);
  demo_->lightPass(0.02f, &c);
  EXPECT_EQ(readWindow().luminance(kWidth / 2, kHeight - 20), 0) << "no depth from an ambient pass: nothing lit";

  clear();
  demo_->ambientPass(0.02f, &c);
  const Pixels ambient = readWindow();
  demo_->shadowPass(0.02f, &c);
  demo_->lightPass(0.02f, &c);
  const Pixels both = readWindow();
  // A pixel counts as brighter or darker only when its channel sum changes by more than 6;
  // lit_where_empty counts pixels the ambient pass left black with alpha 0 that the light pass
  // then lit.
  int brighter = 0, darker = 0, lit_where_empty = 0;
  for (int y = 1; y < kHeight - 1; ++y)
    for (int x = 1; x < kWidth - 1; ++x) {
      const int a = ambient.at(x, y, 0) + ambient.at(x, y, 1) + ambient.at(x, y, 2);
      const int b = both.at(x, y, 0) + both.at(x, y, 1) + both.at(x, y, 2);
      brighter += b > a + 6;
      darker += b + 6 < a;
      lit_where_empty += a == 0 && b > 0 && ambient.at(x, y, 3) == 0;
    }
  // At least a tenth of the window, 7680 pixels, must gain light.
  EXPECT_GT(brighter, kWidth * kHeight / 10) << "the light adds to the ambient image";
  EXPECT_EQ(darker, 0) << "blending (1, 1) only adds";
  EXPECT_EQ(lit_where_empty, 0);
  // Null contexts draw nothing and do not crash.
  demo_->ambientPass(0.02f, nullptr);
  demo_->shadowPass(0.02f, nullptr);
  demo_->lightPass(0.02f, nullptr);
}

TEST_F(DemoGl, OverlayFirstLineIsYellowAtTenTen) {
  initDemo(1);
  demo_->stats.fps_current = 42;
  demo_->frame(0.02f);
  const Pixels p = readWindow();
  int min_x = kWidth, min_y = kHeight, max_x = 0, count = 0;
  // Yellow here is red and green above 180 with blue under 90, searched in the top 30 rows; the
  // box of those pixels must start 10-13 from the left and 10-14 from the top and reach past x =
  // 200.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (p.at(x, y, 0) > 180 && p.at(x, y, 1) > 180 && p.at(x, y, 2) < 90) {
        ++count;
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
      }
  EXPECT_GT(count, 100);
  EXPECT_GE(min_x, 10);
  EXPECT_LE(min_x, 13);
  EXPECT_GE(min_y, 10);
  EXPECT_LE(min_y, 14);
  EXPECT_GT(max_x, 200) << "the whole first line";
}

// The logo as the scene made it (its opacity map applied) and the part of it
// that lands on screen: its quad sits at a fixed place from the picture's
// bottom left corner, so the same part shows at every size the dialog offers.
TEST_F(DemoGl, LogoShowsTheWholeWordOnAClearGround) {
  initDemo(1);
  const tvTexture* logo = tvTextureMgr::getInstance()->getTexture("logotex");
  ASSERT_NE(logo, nullptr);
  const Tarvos_nsp::detail::Image& img = *logo->getImage();
  ASSERT_EQ(img.channels, 4);
  const tvHud& hud = *demo_->logo_hud;
  // Quad centre from the bottom left corner, and half its size, pixels.
  const float cx = hud.getPosition().x + kWidth / 2, cy = hud.getPosition().y + kHeight / 2;
  const float hw = hud.getWidth() / 2, hh = hud.getHeight() / 2;
  for (const auto& [w, h] : {std::pair{640, 480}, {800, 600}, {1920, 1200}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    // Texture columns and rows on screen (row 0 at the quad's top).
    const float u0 = (std::max(0.0f, cx - hw) - (cx - hw)) / (2 * hw), u1 = (std::min(float(w), cx + hw) - (cx - hw)) / (2 * hw);
    const float v0 = ((cy + hh) - std::min(float(h), cy + hh)) / (2 * hh), v1 = ((cy + hh) - std::max(0.0f, cy - hh)) / (2 * hh);
    // hidden_ink counts any alpha off screen, letters counts strong alpha on screen, and clear
    // counts fully transparent texels over the whole image.
    int hidden_ink = 0, clear = 0, letters = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const int alpha = img.pixels[(size_t(y) * img.width + x) * 4 + 3];
        const bool shown = x >= u0 * img.width && x < u1 * img.width && y >= v0 * img.height && y < v1 * img.height;
        hidden_ink += !shown && alpha > 0;
        clear += alpha == 0;
        letters += shown && alpha > 200;
      }
    EXPECT_EQ(hidden_ink, 0) << "texture x " << u0 * img.width << " to " << u1 * img.width << ", y " << v0 * img.height
                             << " to " << v1 * img.height << " shows";
    EXPECT_GT(letters, 1500) << "the word is there";
    EXPECT_GT(clear, img.width * img.height / 2) << "the ground is clear, not a dark box";
  }
}

// The bar reads as red against its band, and only as far as it has grown.
TEST_F(DemoGl, ProgressBarIsPlainlyRedOnItsBand) {
  demo_->settings.time_based = 0;
  demo_->settings.max_frames = 4;
  initDemo(1);
  demo_->logo_hud->setVisible(false);
  demo_->physx_logo_hud->setVisible(false);
  // Frame-based with 4 frames: after the second frame the bar is half grown, its right edge at the
  // window centre, x = 160.
  demo_->frame(0.001f);
  demo_->frame(0.02f);  // half way
  const Pixels p = readWindow();
  SCOPED_TRACE(save(p, "progress_bar"));
  // The band sits 10 pixels above the centre (kHeight / 2 - 110 = 10), which is 120 - 10 = 110
  // rows from the top.
  const int row = 110;  // the bar's middle, from the top
  // Redness is red minus the larger of green and blue; x = 80 lies in the grown half and x = 240
  // in the half still ahead.
  auto redness = [&](int x) { return p.at(x, row, 0) - std::max(p.at(x, row, 1), p.at(x, row, 2)); };
  EXPECT_GT(p.at(kWidth / 4, row, 0), 200) << "the grown part";
  EXPECT_GT(redness(kWidth / 4), 150);
  EXPECT_LT(redness(3 * kWidth / 4), 60) << "the band ahead of it";
}

// The bar's right edge (vertices 1 and 3) grows by width / N per frame in a
// frame-based run and by width x dt / length in a time-based one.
TEST_F(DemoGl, ProgressBarGrowsToSpanTheDrawingArea) {
  demo_->settings.time_based = 0;
  demo_->settings.max_frames = 4;
  initDemo(1);
  // An edge is the bar's position plus one vertex's x; vertices 1 and 3 form the right edge that
  // grows.
  const float left = demo_->progress_bar->getPosition().x + demo_->progress_bar->getVertex(0).x;
  // In a frame-based run dt does not matter: 320 / 4 = 80 per frame, so four frames take the right
  // edge from about -160 to 160.
  for (int i = 0; i < 4; ++i) demo_->frame(i == 0 ? 0.001f : 1.5f);
  const float right = demo_->progress_bar->getPosition().x + demo_->progress_bar->getVertex(1).x;
  EXPECT_EQ(demo_->progress_bar->getVertex(1).x, demo_->progress_bar->getVertex(3).x);
  EXPECT_NEAR(left, -kWidth / 2.0f, 1.0f);
  EXPECT_NEAR(right, kWidth / 2.0f, 2.0f);
  EXPECT_GE(right, kWidth / 2.0f) << "after N of N frames the bar spans the drawing area";

  struct Case {
    int32_t max_time;
    float dt;
    float growth;
  };
  demo_->settings.time_based = 1;
  // max_time is in milliseconds: 60000 with dt 2 gives 320 x 2 / 60 = 10.67, 10000 with dt 0.5
  // gives 320 x 0.05 = 16, and a length of 0 gives no growth.
  for (const Case& c : {Case{60000, 2.0f, kWidth * 2.0f / 60.0f}, Case{10000, 0.5f, kWidth * 0.05f},
                        Case{0, 1.0f, 0.0f}}) {
    demo_->settings.max_time = c.max_time;
    const float before = demo_->progress_bar->getVertex(3).x;
    demo_->growProgressBar(c.dt);
    EXPECT_NEAR(demo_->progress_bar->getVertex(3).x - before, c.growth, 1e-3f) << c.max_time;
  }
  demo_->settings.time_based = 0;
  demo_->settings.max_frames = 0;
  const float before = demo_->progress_bar->getVertex(3).x;
  demo_->growProgressBar(1.0f);
  EXPECT_EQ(demo_->progress_bar->getVertex(3).x, before) << "a run of 0 frames leaves the bar alone";
}

// The CPUs handed to the demo size the solver's pool; the demo's count of the
// fluid's cost agrees with the scene's own step count and leaves paused frames out.
TEST_F(DemoGl, FluidRunsOnTheCpusHandedOverAndItsCostCountsEveryStep) {
  demo_->physx_threads = 0;
  // No thread count is set, but one CPU is handed over, so the solver's pool is sized from that
  // list: one thread.
  demo_->physx_cpus = {0};
  demo_->settings.particles_rate = 2000;
  initDemo(0);
  EXPECT_EQ(demo_->fluid_cost.solver_threads, 1);
  EXPECT_FALSE(demo_->fluid_cost.kernel_target.empty());
  uint64_t particle_steps = 0;
  for (int i = 0; i < 6; ++i) {
    const uint64_t live = demo_->fluid->getNbParticles(), before = demo_->physx_scene->getStepCount();
    demo_->paused = i >= 4 ? 1 : 0;
    demo_->frame(0.05f);  // two 0.02 s steps at most
    // Each frame adds the particles alive before it times the steps the scene took during it; the
    // totals must agree with the demo's own counts, paused frames included.
    particle_steps += live * (demo_->physx_scene->getStepCount() - before);
  }
  EXPECT_EQ(demo_->fluid_cost.steps, demo_->physx_scene->getStepCount());
  // At least 7 steps over the four running frames of 0.05 s.
  EXPECT_GE(demo_->fluid_cost.steps, 7u);
  EXPECT_EQ(demo_->fluid_cost.particle_steps, particle_steps);
  EXPECT_GT(demo_->fluid_cost.particle_steps, 0u);
  EXPECT_GT(demo_->fluid_cost.step_ns, 0u);
}

TEST_F(DemoGl, PausedFluidKeepsItsParticlesOnScreen) {
  demo_->settings.particles_rate = 2000;
  initDemo(0);
  for (int i = 0; i < 5; ++i) demo_->frame(0.02f);
  // The count after five running frames; pausing must keep it and the first particle's position,
  // and the renderer must still draw every particle.
  const int32_t live = demo_->num_particles;
  ASSERT_GT(live, 0);
  const float x0 = demo_->particles[0].position[0], y0 = demo_->particles[0].position[1];
  demo_->paused = 1;
  for (int i = 0; i < 3; ++i) {
    demo_->frame(0.02f);
    EXPECT_EQ(demo_->num_particles, live);
    EXPECT_EQ(tvRenderer::getInstance()->getStats().particles, uint32_t(live)) << "still drawn";
  }
  EXPECT_EQ(demo_->particles[0].position[0], x0);
  EXPECT_EQ(demo_->particles[0].position[1], y0);
  demo_->paused = 0;
  demo_->frame(0.02f);
  // Unpaused again at a rate of 2000, the fluid gains particles within one frame.
  EXPECT_GT(demo_->num_particles, live);
}

TEST_F(DemoGl, SceneWithoutTheEffectTargetStillRenders) {
  initDemo(0);
  // Freed before the first frame, so the frame must render without it; the lit ground point used
  // earlier must still show above 40.
  demo_->freeEffectTarget();
  demo_->logo_hud->setVisible(false);
  demo_->physx_logo_hud->setVisible(false);
  demo_->frame(0.02f);
  const Pixels p = readWindow();
  int mx, my;
  project(demo_->main_camera, {5.4f, 0, 0.3f}, mx, my);
  EXPECT_GT(p.luminance(mx, my), 40);
}

// Stability-test overlay: the temperature line from a source that reads
// 65.5 degrees, refreshed on the 11th frame, and the [P] line below it.
TEST_F(DemoGl, TemperatureLineRefreshesOnTheEleventhFrameThenEveryTwentyFirst) {
  // Statics, so that the captureless lambdas can reach them; reads is reset here and reading at
  // the end, because statics outlive the test.
  static int reads = 0;
  static float reading = 65.5f;
  reads = 0;
  demo_->machine.read_temperature = [] {
    ++reads;
    return reading;
  };
  demo_->machine.to_fahrenheit = [](float c) { return c * 1.8f + 32.0f; };
  initDemo(0);
  EXPECT_EQ(reads, 1) << "one reading at start-up";
  // With the counter at 10, the next ten calls only count down, and the eleventh reads.
  swirl::temperature_counter = 10;
  for (int frame = 1; frame <= 10; ++frame) demo_->updateTemperatureLine();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(std::string(demo_->temperature_text), "GPU Temperature: N.A.");
  demo_->updateTemperatureLine();
  EXPECT_EQ(reads, 2);
  // 65.5 shows as 65, and 65.5 x 1.8 + 32 = 149.9 shows as 149: both figures are cut, not rounded.
  EXPECT_EQ(std::string(demo_->temperature_text), "GPU Temperature: 65 \xB0" "C / 149 \xB0" "F");
  // Calls 12 to 31 are twenty without a reading; the next, the twenty-first after a reading, reads
  // again.
  for (int frame = 12; frame <= 31; ++frame) demo_->updateTemperatureLine();
  EXPECT_EQ(reads, 2);
  reading = 0.0f;
  demo_->updateTemperatureLine();
  EXPECT_EQ(reads, 3);
  for (int frame = 0; frame < 50; ++frame) demo_->updateTemperatureLine();
  EXPECT_EQ(reads, 3) << "a reading of 0 stops the refreshes for good";
  reading = 65.5f;
}

TEST_F(DemoGl, StateTableChecksItsIndexUnsigned) {
  // setState returns the index it is given either way; 12 is stored, while 13 and uint32_t(-1),
  // which is 4294967295, are not stored and read back 0.
  EXPECT_EQ(demo_->setState(12, 7), 12u);
  EXPECT_EQ(demo_->getState(12), 7);
  EXPECT_EQ(demo_->setState(13, 5), 13u);
  EXPECT_EQ(demo_->getState(13), 0);
  EXPECT_EQ(demo_->setState(uint32_t(-1), 5), uint32_t(-1));
  EXPECT_EQ(demo_->getState(uint32_t(-1)), 0);
}

TEST_F(DemoGl, OrbitCameraClampsElevationAndRefusesZoomingIntoTheOrigin) {
  initDemo(0);
  tvCamera* cam = demo_->main_camera;
  const tvVector3 center = demo_->orbit_center.xyz();
  const float distance = length(cam->getPosition() - center);
  demo_->beginDrag(0, 0);
  // Ten drag units per degree: 2000 is 200 degrees, clamped to 80, and the drag down clamps to
  // -80.
  demo_->drag(0, 2000);  // 200 degrees up
  EXPECT_EQ(demo_->orbit_elevation, 80.0f);
  demo_->drag(0, -4000);
  EXPECT_EQ(demo_->orbit_elevation, -80.0f);
  EXPECT_NEAR(length(cam->getPosition() - center), distance, 1e-3f) << "rotating keeps the distance";
  const float up = (cam->getPosition() - center).y / distance;
  // The camera's height above the centre, divided by the distance, is the sine of the elevation;
  // 0.017453292 converts degrees to radians.
  EXPECT_NEAR(up, std::sin(-80.0f * 0.017453292f), 1e-4f);

  demo_->resetCamera();
  int steps = 0;
  // Zooms in one step at a time until within 10 units of the origin, stopping after 10000 steps at
  // most.
  while (length(cam->getPosition()) >= 10.0f && steps < 10000) {
    demo_->zoomCamera(1, -1);
    ++steps;
  }
  const tvVector3 stopped = cam->getPosition();
  demo_->zoomCamera(1, -1);
  EXPECT_EQ(cam->getPosition(), stopped) << "zooming in refused within 10 units of the origin";
  demo_->zoomCamera(1, 1);
  EXPECT_GT(length(cam->getPosition()), length(stopped)) << "zooming out is never refused";
  demo_->zoomCamera(1, 0);

  const tvVector4 before = demo_->orbit_center;
  demo_->dragPan(0, 0);
  // Moving 20 units to the left of the first call must shift the orbit centre's x.
  demo_->dragPan(-20, 0);
  EXPECT_NE(demo_->orbit_center.x, before.x) << "the orbit follows the pan";
}
