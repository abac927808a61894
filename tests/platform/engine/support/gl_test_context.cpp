/*
 * Keeps one GL context for every engine test in the process. openEngine builds it on the first
 * call: offscreen video, a hidden platform window, the engine with its OpenGL renderer, then the
 * engine's render window opened on that platform window; it returns at once when the render window
 * already exists. The two windows live in file-scope variables read by renderWindow, glWindow and
 * EngineGlTest::SetUp. A gtest environment registered on the first call tears everything down
 * after the last test, and EngineGlTest::SetUp makes the context current again if needed, resets
 * states and clears colour and depth before each test.
 */
#include "gl_test_context.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>

#include "engine/tarvos.h"
#include "engine/tv_png.h"
#include "engine/tv_render_window.h"
#include "engine/tv_renderer.h"
#include "os/gl_window.h"
#include "os/video.h"

namespace enginetest {
namespace {

std::unique_ptr<os::GlWindow> window;
Tarvos_nsp::tvRenderWindow* render_window = nullptr;

// Closes the engine and SDL after the last test, so the process ends clean.
class CloseEngine : public ::testing::Environment {
public:
  // Shuts down in the reverse order of openEngine: render window, renderer, engine, then the
  // platform window and finally video.
  void TearDown() override {
    auto* tarvos = Tarvos_nsp::Tarvos::getInstance();
    if (render_window) tarvos->destroyRenderWindow(render_window);
    render_window = nullptr;
    tarvos->shutdownRenderer();
    tarvos->shutdown();
    window.reset();
    os::shutdownVideo();
  }
};

}  // namespace

int Pixels::countAbove(int c, int threshold) const {
  int n = 0;
  // Starts at channel c and steps one pixel (4 bytes) at a time; for c = 3 it visits bytes 3, 7,
  // 11 and so on, the alpha of each pixel.
  for (size_t i = c; i < rgba.size(); i += 4) n += rgba[i] > threshold;
  return n;
}

Pixels readPixels(int x, int y, int w, int h) {
  Pixels p;
  p.width = w;
  p.height = h;
  p.rgba.resize(size_t(w) * h * 4);
  // Packs rows tightly so the read fills exactly the w * h * 4 bytes reserved above.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  return p;
}

std::string savePng(const Pixels& p, const char* name) {
  std::string dir = "/tmp/swirl-engine-tests";
  // mkdir -p succeeds when the folder already exists, so every call can run it.
  std::system(("mkdir -p " + dir).c_str());
  std::string path = dir + "/" + name + ".png";
  std::string error;
  Tarvos_nsp::writePng(path.c_str(), p.width, p.height, 4, p.rgba.data(), true, error);
  return path;
}

bool openEngine(int width, int height) {
  if (render_window) return true;
  // The flag keeps the environment from being registered twice when an earlier call failed and a
  // later test calls again; gtest owns the object once added.
  static bool registered = false;
  if (!registered) {
    registered = true;
    ::testing::AddGlobalTestEnvironment(new CloseEngine());
  }
  std::string error;
  if (!os::initVideo(true, error)) {
    ADD_FAILURE() << error;
    return false;
  }
  os::GlWindowDesc desc;
  desc.title = "engine test";
  desc.width = width;
  desc.height = height;
  desc.visible = false;
  window = os::GlWindow::create(desc, error);
  if (!window) {
    ADD_FAILURE() << error;
    return false;
  }
  auto* tarvos = Tarvos_nsp::Tarvos::getInstance();
  // With data path "./" relative names such as "data/cement.dds" open from the working directory.
  tarvos->startup("./");
  // Only renderer type 1 (OpenGL) starts and returns 1; any other type returns 0.
  if (tarvos->initializeRenderer(1) != 1) {
    ADD_FAILURE() << "initializeRenderer";
    return false;
  }
  render_window = tarvos->createRenderWindow();
  if (render_window->open(window.get(), width, height, 32, 24, 8, 0) != 0) {
    ADD_FAILURE() << render_window->lastError();
    return false;
  }
  // The render window must be current before startupRenderer runs on it.
  tarvos->setCurrentRenderWindow(render_window);
  if (tarvos->startupRenderer() != 0) {
    ADD_FAILURE() << "startupRenderer";
    return false;
  }
  return true;
}

Tarvos_nsp::tvRenderWindow* renderWindow() { return render_window; }
os::GlWindow* glWindow() { return window.get(); }

void EngineGlTest::SetUp() {
  ASSERT_TRUE(openEngine(kWidth, kHeight));
  auto* r = Tarvos_nsp::tvRenderer::getInstance();
  // When another context is current, switching back alone is not enough; the renderer is started
  // again on this window.
  if (!r->isWindow(render_window)) {
    // Another test made its own context current: come back to ours.
    Tarvos_nsp::Tarvos::getInstance()->setCurrentRenderWindow(render_window);
    ASSERT_EQ(Tarvos_nsp::Tarvos::getInstance()->startupRenderer(), 0);
  }
  // Binds the default framebuffer so a render target left bound by an earlier test does not
  // receive the clears below.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  r->setDefaultStates();
  r->setClearColor(0, 0, 0, 1);
  r->clearColorBuffer();
  r->setClearDepth(1.0f);
  r->clearDepthBuffer();
}

}  // namespace enginetest
