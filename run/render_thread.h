#pragma once
// The render thread: builds the demo, runs the timed frame loop with its
// once-a-second statistics and the end-of-benchmark test, releases the demo
// and tells the main thread the run is over by posting WM_CLOSE to its queue.
// A repeated benchmark runs the loop once per repeat: after each run but the
// last the figures are handed over, the demo restarted and the statistics
// and the timer start again, while the frame log goes on (its frame numbers
// and times continue across the runs).
// Everything it touches comes in through RenderThreadContext, so tests run
// the real loop on a scripted clock with a recording demo and window.

#include <atomic>
#include <cstdint>
#include <functional>

#include "run/frame_timer.h"
#include "run/frame_log.h"
#include "run/frame_record.h"
#include "run/render_settings.h"
#include "run/run_stats.h"

namespace os {
class Window;
}

namespace swirl {

/// What a demo can tell about the frame it has just drawn; negative (or 0 for the temperature) = unknown.
struct DemoFrameFigures {
  float physics_ms = -1.0f;  ///< the fluid step's time, ms
  int32_t particles = -1;    ///< live particles
  float gpu_celsius = 0.0f;  ///< latest GPU temperature reading, degrees C
};

/// The three calls the loop makes into the demo, and its paused flag.
class RenderDemo {
public:
  virtual ~RenderDemo() = default;
  /// Builds the demo on `window` (may be null); 0 = ready, anything else = failed (already reported).
  virtual int init(os::Window* window, int width, int height) = 0;
  /// Simulates and draws one frame; `dt` in seconds, at most 2.
  virtual void frame(float dt) = 0;
  /// Releases everything init built; called once after the loop, only after a successful init.
  virtual void terminate() = 0;
  /// True while the simulation is paused (read once per frame).
  virtual bool paused() const = 0;
  /// Readies the demo for another benchmark of the same settings (the fluid emptied); false when it
  /// cannot, which ends the repeats. Render thread, between runs. Cannot by default.
  virtual bool restart() { return false; }
  /// Figures of the frame just drawn, for the per-frame record; none by default.
  virtual DemoFrameFigures figures() const { return {}; }
};

/// What the render thread works on. Pointers are not owned and must outlive the thread.
struct RenderThreadContext {
  RenderSettings* settings = nullptr;///< the loop's own copy; it clears `fullscreen` after a failed start
  RunStats* stats = nullptr;
  RenderDemo* demo = nullptr;
  FrameTimer* timer = nullptr;
  os::Window* main_window = nullptr; ///< may be null (titles and repaint are then skipped)
  uint32_t main_thread_id = 0;       ///< receives the WM_CLOSE thread message at the end
  std::atomic<int32_t>* temperature_counter = nullptr;  ///< set to 10 before the loop when given
  FrameRecord* record = nullptr;     ///< when given, every completed frame goes here (a benchmark's up to its end)
  FrameLog* frame_log = nullptr;     ///< when given and open, every completed frame is also written here
  int32_t repeat = 1;                ///< benchmarks to run one after another (the demo restarted between)
  /// Called on the render thread when a benchmark has reached its end (`run` from 0), its figures and
  /// record complete; before the next one's figures and record are reset. May be empty.
  std::function<void(int32_t run)> benchmark_ended = {};
};

/// The render thread's whole body; returns when the thread is to end.
void renderThreadMain(RenderThreadContext& context);

}  // namespace swirl
