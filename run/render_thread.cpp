#include "run/render_thread.h"

#include <cstdint>
#include <cstdio>

#include "os/message_queue.h"
#include "os/thread.h"
#include "os/window.h"
#include "report/product.h"

namespace swirl {

RunStats run_stats;

namespace {

void setTitle(os::Window* window, const char* format) {
  if (!window) return;
  char title[128] = {};
  std::snprintf(title, sizeof title, format, kProductName);
  window->setTitle(title);
}

// Private to the loop: the current one-second window and the running average.
struct WindowStats {
  uint32_t last_time_ms = 0;
  int32_t window_frames = 0;
  uint32_t window_ms = 0;
  bool any_window = false;
  int32_t windows = 0;
  int32_t sum = 0;
  uint32_t iterations = 0;
  bool last_run = true;   // a benchmark's end also ends the loop
  bool ended = false;     // this run's benchmark has reached its end
  // Where this run's frames sit in the frame log, which runs on across repeats.
  uint64_t log_frame_base = 0;
  int64_t log_time_base_us = 0;
  // The frame drawn last, completed when the next pass begins.
  int64_t frame_start_us = 0;
  FrameSample pending;
  uint64_t recorded = 0;  // frames completed in this run
  int64_t next_temperature_us = 0;
  float gpu_celsius = 0.0f;
};

// Completes the previous frame now that the next begins at `now_us`.
void recordFrame(RenderThreadContext& c, WindowStats& w, int64_t now_us) {
  int64_t us = now_us - w.frame_start_us;
  w.pending.frame_us = static_cast<uint32_t>(us < 0 ? 0 : us > UINT32_MAX ? UINT32_MAX : us);
  if (c.record) c.record->add(w.pending);
  if (c.frame_log)
    c.frame_log->write(w.log_frame_base + w.recorded, static_cast<uint64_t>(w.log_time_base_us + w.frame_start_us),
                       w.pending.frame_us,
                       w.pending.physics_ms, w.pending.particles, w.gpu_celsius);
  ++w.recorded;
}

// Takes the figures of the frame just drawn, which began at `start_us`.
void noteFrame(RenderThreadContext& c, WindowStats& w, int64_t start_us) {
  DemoFrameFigures f = c.demo->figures();
  w.frame_start_us = start_us;
  w.pending.physics_ms = f.physics_ms;
  w.pending.particles = f.particles;
  if (start_us >= w.next_temperature_us) {
    w.next_temperature_us = start_us - start_us % 1'000'000 + 1'000'000;
    w.gpu_celsius = f.gpu_celsius;
    if (c.record && f.gpu_celsius > 0)
      c.record->addTemperature({static_cast<uint32_t>(start_us / 1000), f.gpu_celsius});
  }
}

void iterate(RenderThreadContext& c, WindowStats& w) {
  const RenderSettings& s = *c.settings;
  RunStats& st = *c.stats;

  const bool recording = c.record || c.frame_log;
  uint32_t now = static_cast<uint32_t>(c.timer->elapsedMs());
  const int64_t now_us = recording ? c.timer->elapsedUs() : 0;
  if (recording && w.iterations > 0) recordFrame(c, w, now_us);
  uint32_t dt = now - w.last_time_ms;
  w.last_time_ms = now;
  if (dt > 2000) dt = 2000;
  w.window_ms += dt;
  st.elapsed_ms += dt;
  ++w.iterations;

  if (s.run_mode == 1) {
    bool ended = s.time_based == 1 ? st.elapsed_ms >= static_cast<uint32_t>(s.max_time)
                                   : st.frames == static_cast<uint32_t>(s.max_frames);
    if (ended) {
      st.result_fps_min = st.fps_min;
      st.result_fps_max = st.fps_max;
      st.result_fps_avg = st.fps_avg;
      if (w.last_run) st.run_complete = 1;
      st.benchmark_complete = 1;
      st.result_frames = st.frames;
      w.ended = true;
    }
  }

  c.demo->frame(static_cast<float>(static_cast<double>(dt) * static_cast<double>(0.001f)));
  if (recording) noteFrame(c, w, now_us);
  ++w.window_frames;
  if (!c.demo->paused()) ++st.frames;

  if (w.window_ms >= 1000) {
    st.fps_current = w.window_frames;
    w.window_frames = 0;
    w.window_ms = 0;
    if (!w.any_window) {
      w.any_window = true;
      st.fps_min = st.fps_max = st.fps_avg = st.fps_current;
      w.sum = st.fps_current;
      w.windows = 1;
    } else {
      if (st.fps_current < st.fps_min) st.fps_min = st.fps_current;
      if (st.fps_current > st.fps_max) st.fps_max = st.fps_current;
      w.sum += st.fps_current;
      w.windows += 1;
      st.fps_avg = w.sum / w.windows;
    }
  }
  os::yieldThread();
}

}  // namespace

void renderThreadMain(RenderThreadContext& c) {
  RenderSettings& s = *c.settings;
  os::setCurrentThreadAffinity(static_cast<uint32_t>(s.rendering_cpu_affinity));
  os::setCurrentThreadPriority(s.rendering_thread_priority);

  if (s.fullscreen == 0) setTitle(c.main_window, "--::[ OrbitexHub %s ]::-- | Init data in progress...");

  if (c.demo->init(c.main_window, s.width, s.height) != 0) {
    if (s.fullscreen == 1) {
      if (c.main_window) {
        c.main_window->showCursor(true);
        c.main_window->restoreDisplayMode();
      }
      s.fullscreen = 0;
    }
    // Without a window the close request goes straight to the main thread's
    // queue, so the main loop still learns that the run is over.
    if (!os::postMessage(c.main_window, os::WM_CLOSE, 0, 0))
      os::postThreadMessage(c.main_thread_id, os::WM_CLOSE, 0, 0);
    return;
  }

  c.stats->demo_ready = 1;
  if (c.main_window) c.main_window->updateNow();
  if (s.fullscreen == 0) setTitle(c.main_window, "--::[ OrbitexHub %s ]::-- | Running...");

  c.stats->benchmark_complete = 0;
  if (c.temperature_counter) *c.temperature_counter = 10;

  WindowStats w;
  for (int32_t run = 0;; ++run) {
    w.last_run = run + 1 >= c.repeat;
    c.timer->reset();
    w.last_time_ms = static_cast<uint32_t>(c.timer->elapsedMs());
    while (c.stats->run_complete == 0 && !w.ended) iterate(c, w);
    if (!w.ended) break;  // ended by the user
    if (c.benchmark_ended) c.benchmark_ended(run);
    if (w.last_run || c.stats->run_complete != 0 || !c.demo->restart()) break;
    // The next run: its own statistics and timer; the log's frames and times go on.
    WindowStats next;
    next.log_frame_base = w.log_frame_base + w.recorded;
    next.log_time_base_us = w.log_time_base_us + c.timer->elapsedUs();
    w = next;
    RunStats& st = *c.stats;
    st.benchmark_complete = 0;
    st.elapsed_ms = 0;
    st.frames = 0;
    st.fps_current = 0;
    st.fps_min = 10000;
    st.fps_max = st.fps_avg = 0;
    st.result_fps_min = st.result_fps_max = st.result_fps_avg = 0;
    st.result_frames = 0;
    if (c.record) c.record->clear();
  }
  // A repeat the demo could not start, or a user's end between runs, leaves the last run's figures.
  c.stats->run_complete = 1;

  c.demo->terminate();
  os::postThreadMessage(c.main_thread_id, os::WM_CLOSE, 0, 0);
}

}  // namespace swirl
