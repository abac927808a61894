#pragma once
// The benchmark's own scene run headless through the render thread's loop on
// a clock that advances exactly 1/30 s per frame, so the demo sees the frame
// times, frame counts and once-a-second statistics a real run at 30 frames
// per second would give it. Gives back the last frame's pixels. Used by the
// demo_snapshot command and by the test that compares its picture with a
// stored one.

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/demo_driver.h"
#include "engine/tarvos.h"
#include "os/clock.h"
#include "os/gl_window.h"
#include "os/message_box.h"
#include "os/message_queue.h"
#include "os/thread.h"
#include "os/video.h"
#include "run/frame_timer.h"
#include "run/render_thread.h"

namespace demo_snapshot {

/// What to run.
struct Options {
  int mode = 1;            ///< 1 benchmark, 2 stability test
  double seconds = 2;      ///< demo time
  int width = 800, height = 600;
  int msaa = 0;
  int rate = 2000;         ///< particles per second
  int physx_threads = 0;   ///< fluid solver threads, 0 = one per hardware thread
};

/// What came out.
struct Result {
  std::vector<uint8_t> rgb;  ///< last frame, rows bottom first
  int frames = 0;            ///< frames drawn
  int live_particles = 0;    ///< particles in the last frame
  float gpu_temperature = 0; ///< the demo's reading
  std::string temperature_text;
};

/// A clock that advances only when told: frame n ends at n/30 s.
struct FrameClock : os::Clock {
  int64_t frames = 0;
  int64_t performanceCounter() override { return frames * 1000000 / 30; }
  int64_t performanceFrequency() override { return 1000000; }
  uint32_t tickCountMs() override { return static_cast<uint32_t>(frames * 1000 / 30); }
};

/// The demo as the loop drives it, plus the clock step after each frame and the
/// read-back of the last one.
class SnapshotDemo : public swirl::RenderDemo {
public:
  SnapshotDemo(swirl::DemoDriver& driver, FrameClock& clock, swirl::RunStats& stats, int frames, int w, int h)
      : driver_(driver), clock_(clock), stats_(stats), frames_left_(frames), width_(w), height_(h) {}
  int init(os::Window* window, int width, int height) override { return driver_.init(window, width, height); }
  void frame(float dt) override {
    driver_.frame(dt);
    ++clock_.frames;
    if (--frames_left_ > 0) return;
    pixels.resize(size_t(width_) * height_ * 3);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    live_particles = driver_.demo().num_particles;
    stats_.run_complete = 1;
  }
  void terminate() override { driver_.terminate(); }
  bool paused() const override { return driver_.paused(); }
  std::vector<uint8_t> pixels;
  int live_particles = 0;

private:
  swirl::DemoDriver& driver_;
  FrameClock& clock_;
  swirl::RunStats& stats_;
  int frames_left_;
  int width_, height_;
};


/// Runs the demo as described; false and a message when it could not start.
inline bool run(const Options& o, Result& result, std::string& error) {
  if (!os::initVideo(true, error)) return false;
  os::GlWindowDesc desc;
  desc.width = o.width;
  desc.height = o.height;
  desc.visible = false;
  desc.samples = o.msaa;
  std::unique_ptr<os::GlWindow> window = os::GlWindow::create(desc, error);
  if (!window) return false;
  Tarvos_nsp::Tarvos* tarvos = Tarvos_nsp::Tarvos::getInstance();
  tarvos->startup("./");
  tarvos->initializeRenderer(1);

  swirl::RunSettings settings;
  settings.setDefaults(os::processorCount());
  settings.width = o.width;
  settings.height = o.height;
  settings.msaa = o.msaa;
  settings.run_mode = o.mode == 1 ? 1 : 0;
  settings.time_based = 1;
  settings.max_time = 60000;
  settings.particles_rate = o.rate;
  settings.rendering_cpu_affinity = -1;
  swirl::RunStats stats;
  swirl::cDemo demo;
  demo.physx_threads = o.physx_threads;
  swirl::DemoDriver driver(demo, settings, stats);
  FrameClock clock;
  swirl::FrameTimer timer(clock);
  result.frames = static_cast<int>(o.seconds * 30.0 + 0.5);
  if (result.frames < 1) result.frames = 1;
  SnapshotDemo snapshot(driver, clock, stats, result.frames, o.width, o.height);
  swirl::RenderThreadContext context;
  swirl::RenderSettings render_settings = swirl::renderSettingsFrom(settings);
  context.settings = &render_settings;
  context.stats = &stats;
  context.demo = &snapshot;
  context.timer = &timer;
  context.main_window = window.get();
  context.main_thread_id = os::currentThreadId();
  context.temperature_counter = &swirl::temperature_counter;
  os::ensureMessageQueue();
  swirl::renderThreadMain(context);
  os::destroyMessageQueue();

  result.rgb = std::move(snapshot.pixels);
  result.live_particles = snapshot.live_particles;
  result.gpu_temperature = demo.gpu_temperature;
  result.temperature_text = demo.temperature_text;
  demo.freeEffectTarget();
  tarvos->shutdownRenderer();
  tarvos->shutdown();
  window.reset();
  if (result.rgb.empty()) {
    error = "the demo did not start";
    return false;
  }
  return true;
}

}  // namespace demo_snapshot
