// The real demo driven by the real render thread, headless: a frame-based
// benchmark of 120 frames from init to terminate, as the program runs it,
// while the main thread pauses the fluid and moves the camera.
// Run under the sanitizer builds this is the demo's thread-safety and
// memory check.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/demo_driver.h"
#include "engine/tarvos.h"
#include "engine/tv_kma.h"
#include "os/clock.h"
#include "os/gl_window.h"
#include "os/message_box.h"
#include "os/message_queue.h"
#include "os/thread.h"
#include "os/video.h"
#include "run/frame_timer.h"
#include "run/render_thread.h"

namespace {

using Tarvos_nsp::Tarvos;
using Tarvos_nsp::tvKma;

TEST(DemoDriver, RenderThreadRunsTheDemoFor120FramesAndLeavesOnlyTheEffectTarget) {
  std::string error;
  ASSERT_TRUE(os::initVideo(true, error)) << error;
  os::GlWindowDesc desc;
  desc.width = 160;
  desc.height = 120;
  desc.visible = false;
  std::unique_ptr<os::GlWindow> window = os::GlWindow::create(desc, error);
  ASSERT_NE(window, nullptr) << error;
  std::vector<std::string> boxes;
  os::setMessageBoxHook([&](const char*, const char* text, os::BoxIcon) {
    boxes.push_back(text);
    return 1;
  });
  Tarvos::getInstance()->startup("./");
  ASSERT_EQ(Tarvos::getInstance()->initializeRenderer(1), 1);
  const size_t blocks_before = tvKma::liveBlocks();

  swirl::RunSettings settings;
  settings.setDefaults(2);
  settings.width = 160;
  settings.height = 120;
  settings.run_mode = 1;
  settings.time_based = 0;
  settings.max_frames = 120;
  settings.num_max_particles = 1000;
  settings.particles_rate = 2000;
  settings.rendering_cpu_affinity = 0xFFFF;
  swirl::RunStats stats;
  swirl::cDemo demo;
  swirl::DemoDriver driver(demo, settings, stats);
  swirl::FrameTimer timer(os::systemClock());
  swirl::RenderThreadContext context;
  swirl::RenderSettings render_settings = swirl::renderSettingsFrom(settings);
  context.settings = &render_settings;
  context.stats = &stats;
  context.demo = &driver;
  context.timer = &timer;
  context.main_window = window.get();
  context.main_thread_id = os::currentThreadId();
  context.temperature_counter = &swirl::temperature_counter;

  os::ensureMessageQueue();
  std::atomic<bool> render_done{false};
  std::thread render([&] {
    swirl::renderThreadMain(context);
    render_done = true;
  });
  // Meanwhile the main thread does what its window procedure would: the [P]
  // key and mouse drags, pans and wheel turns, once the demo is ready.
  int moves = 0;
  // A render thread that gives up (the demo's data not found, say) ends the
  // wait too: its message box is the test's failure, not a hang.
  while (stats.run_complete == 0 && !render_done) {
    if (stats.demo_ready == 0 || demo.getState(0) == 0) {
      os::yieldThread();
      continue;
    }
    demo.paused = demo.paused ? 0 : 1;
    demo.beginDrag(0, 0);
    demo.drag(moves % 7, moves % 5);
    demo.dragPan(moves % 3, moves % 4);
    demo.zoomCamera(1, moves % 2 ? 1 : -1);
    ++moves;
    os::yieldThread();
  }
  render.join();
  EXPECT_GT(moves, 0);

  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(stats.demo_ready, 1);
  EXPECT_EQ(stats.benchmark_complete, 1);
  EXPECT_EQ(stats.result_frames, 120u);
  EXPECT_EQ(demo.getState(0), 0) << "terminated";
  EXPECT_EQ(swirl::temperature_counter, 10) << "set before the loop; a benchmark never counts";
  EXPECT_EQ(tvKma::liveBlocks(), blocks_before + 1) << "only the effect target is left after terminate";
  demo.freeEffectTarget();
  EXPECT_EQ(tvKma::liveBlocks(), blocks_before);
  os::Message message;
  bool closed = false;
  while (os::peekMessage(message, true)) closed |= message.message == os::WM_CLOSE;
  EXPECT_TRUE(closed) << "the main thread is told the run is over";
  os::destroyMessageQueue();

  Tarvos::getInstance()->shutdownRenderer();
  Tarvos::getInstance()->shutdown();
  os::setMessageBoxHook({});
  window.reset();
  os::shutdownVideo();
}

}  // namespace
