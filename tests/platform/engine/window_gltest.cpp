// Render windows on platform GL windows: the hidden start-up context, a
// context made and used on another thread, non-GL windows, and a visible
// window on a real X server (Xvfb).
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/tarvos.h"
#include "engine/tv_hardware_caps.h"
#include "engine/tv_render_target.h"
#include "engine/tv_texture.h"
#include "engine/tv_render_window.h"
#include "engine/tv_renderer.h"
#include "os/gl_window.h"
#include "os/video.h"
#include "support/gl_draw.h"
#include "support/gl_test_context.h"
#include "tools/engine_reference_scene.h"

using namespace Tarvos_nsp;

namespace {

std::unique_ptr<os::GlWindow> makeWindow(int w, int h, int samples, bool visible = false) {
  os::GlWindowDesc d;
  d.width = w;
  d.height = h;
  d.samples = samples;
  d.visible = visible;
  std::string error;
  auto win = os::GlWindow::create(d, error);
  // A failed creation is recorded here but nullptr is still returned, so callers assert on it.
  EXPECT_NE(win, nullptr) << error;
  return win;
}

// Clears to `rgb` and reads the centre pixel back.
void clearAndRead(float r, float g, float b, uint8_t out[4], int w, int h) {
  tvRenderer* rr = tvRenderer::getInstance();
  rr->setClearColor(r, g, b, 1);
  rr->clearColorBuffer();
  // The clear is finished before the single RGBA pixel at the centre is read.
  glFinish();
  glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

// An os::Window with no GL behind it, used to check that open refuses such windows.
class NotAGlWindow : public os::Window {
public:
  void setTitle(const char*) override {}
  void updateNow() override {}
  void showCursor(bool) override {}
  void restoreDisplayMode() override {}
  uint32_t ownerThreadId() const override { return 0; }
};

}  // namespace

TEST(RenderWindowGl, HiddenTwoByTwoStartupContextQueriesTheRenderer) {
  ASSERT_TRUE(enginetest::openEngine(320, 240));
  Tarvos* t = Tarvos::getInstance();
  auto win = makeWindow(2, 2, 2);
  ASSERT_TRUE(win);
  tvRenderWindow* rw = t->createRenderWindow();
  // The window asks for 2 samples and a 32-bit colour, 24-bit depth and 8-bit stencil buffer.
  ASSERT_EQ(rw->open(win.get(), 2, 2, 32, 24, 8, 2), 0) << rw->lastError();
  t->setCurrentRenderWindow(rw);
  ASSERT_EQ(t->startupRenderer(), 0);
  tvHardwareCaps* caps = tvRenderer::getInstance()->getHardwareCaps();
  EXPECT_GE(caps->getOpenGLMajorVersion(), 2);
  EXPECT_STRNE(caps->getHardwareModelStr(), "");
  GLint samples = -1, depth = 0, stencil = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  // A granted count of 1 or less is reported as 0, so a driver giving 1 sample must show 0 here.
  EXPECT_EQ(rw->getSamples(), samples > 1 ? samples : 0) << "the granted count is what GL has";
  EXPECT_EQ(tvRenderer::getInstance()->getMultisampleCount(), rw->getSamples());
  EXPECT_GE(depth, 24);
  EXPECT_GE(stencil, 8);
  uint8_t px[4];
  clearAndRead(0, 0, 1, px, 2, 2);
  // Clearing to (0, 0, 1) must read 255 in the blue byte.
  EXPECT_EQ(px[2], 255);
  t->destroyRenderWindow(rw);
  EXPECT_FALSE(tvRenderer::getInstance()->isStarted()) << "destroying the renderer's window stops it";
}

TEST(RenderWindowGl, ContextMadeAndUsedOnAnotherThread) {
  ASSERT_TRUE(enginetest::openEngine(320, 240));
  auto win = makeWindow(64, 48, 0);  // made on this thread
  ASSERT_TRUE(win);
  uint8_t px[4] = {};
  int opened = -1, started = -1;
  // The window comes from this thread, while the context is made, used and released on the render
  // thread; results go out through the captured variables, read only after join.
  std::thread render([&] {
    Tarvos* t = Tarvos::getInstance();
    tvRenderWindow* rw = t->createRenderWindow();
    opened = rw->open(win.get(), 64, 48, 32, 24, 8, 0);
    // Returning early leaves started at -1, so the failed step shows in the expectations.
    if (opened != 0) return;
    t->setCurrentRenderWindow(rw);
    started = t->startupRenderer();
    if (started == 0) {
      clearAndRead(0, 1, 0, px, 64, 48);
      t->displayCurrentRenderWindow();
    }
    t->destroyRenderWindow(rw);  // releases the context on this thread
  });
  render.join();
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(started, 0);
  // The clear to (0, 1, 0) gives green 255 and red 0.
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[0], 0);
}

TEST(RenderWindowGl, RefusesWindowsWithoutGlAndARendererWithoutAWindow) {
  ASSERT_TRUE(enginetest::openEngine(320, 240));
  Tarvos* t = Tarvos::getInstance();
  NotAGlWindow plain;
  tvRenderWindow* rw = t->createRenderWindow();
  // A non-GL window and a null window both make open return 1 and leave it closed.
  EXPECT_EQ(rw->open(&plain, 64, 64, 32, 24, 8, 0), 1);
  EXPECT_NE(rw->lastError().find("not a GL window"), std::string::npos);
  EXPECT_EQ(rw->open(nullptr, 64, 64, 32, 24, 8, 0), 1);
  EXPECT_FALSE(rw->isOpen());
  t->setCurrentRenderWindow(rw);
  // Starting the renderer on a window that never opened must fail.
  EXPECT_NE(t->startupRenderer(), 0);
  t->destroyRenderWindow(rw);
  // Destroying the current render window clears the current pointer.
  EXPECT_EQ(t->getCurrentRenderWindow(), nullptr);
}

TEST(RenderWindowGl, MultisampledWindowGivesColourTargetsSmoothEdges) {
  ASSERT_TRUE(enginetest::openEngine(320, 240));
  Tarvos* t = Tarvos::getInstance();
  auto win = makeWindow(64, 64, 4);
  ASSERT_TRUE(win);
  tvRenderWindow* rw = t->createRenderWindow();
  ASSERT_EQ(rw->open(win.get(), 64, 64, 32, 24, 8, 4), 0);
  t->setCurrentRenderWindow(rw);
  ASSERT_EQ(t->startupRenderer(), 0);
  // Fewer than 2 samples granted means there is nothing to test; the window is destroyed before
  // skipping.
  if (rw->getSamples() < 2) {
    t->destroyRenderWindow(rw);
    GTEST_SKIP() << "the driver gives no multisampled window";
  }
  tvRenderer* r = tvRenderer::getInstance();
  int partial = 0;
  {
    tvRenderTarget target;
    ASSERT_EQ(target.createColorTarget("finalEffect", 64, 64, TV_PF_X8R8G8B8, TV_FF_UNSIGNED_BYTE, 1, 0), 0);
    // A colour target takes the window's sample count.
    EXPECT_EQ(target.getSamples(), rw->getSamples());
    target.activate();
    r->setClearColor(0, 0, 0, 1);
    r->clearColorBuffer();
    enginetest::useNdc();
    r->setState(TV_RS_TEXTURE_UNIT_2D, false);
    r->setState(TV_RS_DEPTH_TEST, false);
    // Four xyz corners on the axes at ±0.8 in NDC, and an RGBA of 1 for each corner.
    float diamond[12] = {0, -0.8f, 0, -0.8f, 0, 0, 0, 0.8f, 0, 0.8f, 0, 0};
    float white[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    r->drawParticles(1, diamond, white, nullptr);
    target.deactivate();  // resolves into the texture
    r->setClearColor(0, 0, 0, 1);
    r->clearColorBuffer();
    r->setActiveTextureUnit(0);
    r->setState(TV_RS_TEXTURE_UNIT_2D, true);
    r->bindTexture(target.getTexture(0));
    r->useFixedFunction();
    // Draws the resolved texture over the whole 64 × 64 window so its pixels can be read back.
    r->drawFullScreenQuad(64, 64, 2, 2);
    enginetest::Pixels p = enginetest::readPixels(0, 0, 64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) partial += p.at(x, y, 0) > 20 && p.at(x, y, 0) < 235;
    // The centre lies inside the diamond and reads full white; (2, 2) lies outside it and reads
    // black.
    EXPECT_EQ(p.at(32, 32, 0), 255);
    EXPECT_EQ(p.at(2, 2, 0), 0);
  }
  t->destroyRenderWindow(rw);
  EXPECT_GT(partial, 40) << "the diamond's slanted edges are anti-aliased";
}

// ---- a visible window on an X server ----

namespace {

bool waitForChild(pid_t pid, int seconds, int& status) {
  // Polls waitpid every 20 ms until the deadline; on timeout the child is killed and reaped,
  // status then holds the kill, and false is returned.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

int freeDisplay() {
  // Returns the first display number from 57 to 98 that has neither an X socket nor a lock file,
  // or -1 when every one is taken.
  for (int n = 57; n < 99; ++n) {
    struct stat st;
    char sock[64], lock[64];
    std::snprintf(sock, sizeof(sock), "/tmp/.X11-unix/X%d", n);
    std::snprintf(lock, sizeof(lock), "/tmp/.X%d-lock", n);
    if (stat(sock, &st) != 0 && stat(lock, &st) != 0) return n;
  }
  return -1;
}

}  // namespace

TEST(XvfbWindow, VisibleWindowDrawsOnAnXServer) {
  // The test runs twice: the parent starts Xvfb and re-runs this binary filtered to this test with
  // SWIRL_XVFB_CHILD set, and this branch, in the child, does the drawing.
  if (std::getenv("SWIRL_XVFB_CHILD")) {
    // The child: real X11 video, a visible window with MSAA asked for.
    std::string error;
    ASSERT_TRUE(os::initVideo(false, error)) << error;
    ASSERT_FALSE(os::videoIsHeadless());
    ASSERT_STREQ(os::videoDriverName(), "x11");
    auto win = makeWindow(96, 64, 4, true);
    ASSERT_TRUE(win);
    Tarvos* t = Tarvos::getInstance();
    ASSERT_EQ(t->initializeRenderer(1), 1);
    tvRenderWindow* rw = t->createRenderWindow();
    ASSERT_EQ(rw->open(win.get(), 96, 64, 32, 24, 8, 4), 0) << rw->lastError();
    EXPECT_FALSE(rw->isHeadless());
    t->setCurrentRenderWindow(rw);
    ASSERT_EQ(t->startupRenderer(), 0);
    win->setSwapInterval(1);  // may fail under Xvfb; not an error
    uint8_t px[4];
    clearAndRead(1, 0, 0, px, 96, 64);
    t->displayCurrentRenderWindow();
    // The clear to (1, 0, 0) must read 255 in the red byte.
    EXPECT_EQ(px[0], 255);
    {
      // The whole pipeline (targets, shaders, overlay) on the X server's GL.
      reference::Scene scene;
      std::string build_error;
      ASSERT_TRUE(reference::build(scene, 96, 64, 200, build_error)) << build_error;
      reference::renderFrame(scene, 0.016f);
      enginetest::Pixels p = enginetest::readPixels(0, 0, 96, 64);
      t->displayCurrentRenderWindow();
      EXPECT_GT(p.countAbove(0, 60), 300) << "the lit ground shows";
      reference::release(scene);
    }
    win->setTitle("SwirlBench \xB0");
    // Teardown runs in reverse order of set-up: render window, engine, platform window, then
    // video.
    t->destroyRenderWindow(rw);
    t->shutdown();
    win.reset();
    os::shutdownVideo();
    return;
  }
  // Without Xvfb there is no X server to test against, so the test is skipped instead of failed.
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  int display = freeDisplay();
  ASSERT_GE(display, 0);
  char name_buf[16];
  std::snprintf(name_buf, sizeof(name_buf), ":%d", display);
  const std::string name = name_buf;
  pid_t xvfb = fork();
  ASSERT_GE(xvfb, 0);
  if (xvfb == 0) {
    // The server's output is discarded, and 127 is the exit code if exec fails.
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", nullptr);
    _exit(127);
  }
  char sock_buf[64];
  std::snprintf(sock_buf, sizeof(sock_buf), "/tmp/.X11-unix/X%d", display);
  const std::string sock = sock_buf;
  bool up = false;
  // Waits up to 250 × 20 ms = 5 s for the server's socket to appear.
  for (int i = 0; i < 250 && !up; ++i) {
    struct stat st;
    up = stat(sock.c_str(), &st) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int status = 0;
  if (!up) {
    // The server is stopped and reaped before failing so it does not outlive the test.
    kill(xvfb, SIGTERM);
    waitForChild(xvfb, 5, status);
    FAIL() << "Xvfb did not start on " << name;
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child sees only the new X display, with Wayland and forced headless mode removed, and
    // asserts that the x11 driver is chosen.
    setenv("DISPLAY", name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SWIRLBENCH_HEADLESS");
    setenv("SWIRL_XVFB_CHILD", "1", 1);
    // libX11, libdbus and the GL driver keep allocations until exit; in
    // sanitizer builds the leak check would fail the child for them.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    // /proc/self/exe re-runs this same test binary.
    execl("/proc/self/exe", "engine_gltests", "--gtest_filter=XvfbWindow.VisibleWindowDrawsOnAnXServer", nullptr);
    _exit(127);
  }
  bool finished = waitForChild(child, 60, status);
  // Xvfb is stopped before the assertions so a failed ASSERT cannot leave it running.
  kill(xvfb, SIGTERM);
  int xstatus = 0;
  waitForChild(xvfb, 5, xstatus);
  ASSERT_TRUE(finished) << "the windowed child did not finish";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// ---- choosing the video driver ----

namespace {

// Runs this test program filtered to `filter` with `env` changes; returns its
// exit status and what it wrote to stderr.
int runChild(const char* filter, const std::vector<std::pair<const char*, const char*>>& env, std::string& err) {
  int fds[2];
  // Returns -1 if the pipe cannot be made; otherwise the child's wait status.
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    // The child's stderr goes into the pipe so the parent can search what initVideo printed.
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (auto& [k, v] : env) {
      // A null value removes the variable instead of setting it.
      if (v)
        setenv(k, v, 1);
      else
        unsetenv(k);
    }
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    std::string f = std::string("--gtest_filter=") + filter;
    execl("/proc/self/exe", "engine_gltests", f.c_str(), nullptr);
    _exit(127);
  }
  // The parent closes its write end so read sees end of file once the child exits.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) err.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitForChild(child, 60, status);
  return status;
}

}  // namespace

TEST(VideoChoice, HeadlessOnlyWhenAskedOrWithoutADisplay) {
  // In the child: video must come up headless with the offscreen driver, and windows made there
  // report headless.
  if (const char* mode = std::getenv("SWIRL_VIDEO_CHILD")) {
    std::string error;
    ASSERT_TRUE(os::initVideo(false, error)) << error;
    EXPECT_TRUE(os::videoIsHeadless()) << mode;
    EXPECT_STREQ(os::videoDriverName(), "offscreen");
    auto win = makeWindow(8, 8, 0);
    EXPECT_TRUE(win && win->headless());
    win.reset();
    os::shutdownVideo();
    return;
  }
  struct Case {
    const char* name;
    const char* display;
    const char* forced;
    const char* reason;
  } cases[] = {
      {"no display", nullptr, nullptr, "no DISPLAY or WAYLAND_DISPLAY"},
      {"asked for", ":999", "1", "SWIRLBENCH_HEADLESS=1"},  // the bogus display is never tried
  };
  for (const Case& c : cases) {
    std::string err;
    // Each case re-runs this test in a child with DISPLAY set or removed and SWIRLBENCH_HEADLESS
    // set or removed.
    int status = runChild("VideoChoice.*",
                          {{"SWIRL_VIDEO_CHILD", c.name}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", nullptr},
                           {"SWIRLBENCH_HEADLESS", c.forced}},
                          err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << "\n" << err;
    // stderr must give the reason in the form "headless (reason)".
    EXPECT_NE(err.find(std::string("headless (") + c.reason + ")"), std::string::npos) << c.name << "\n" << err;
    size_t first = err.find("initVideo: headless"), second = err.find("initVideo: headless", first + 1);
    // The headless line appears once, not repeated by later calls.
    EXPECT_EQ(second, std::string::npos) << "said once";
  }
}
