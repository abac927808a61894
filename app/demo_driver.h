#pragma once
// The render thread's three calls carried out by the demo: init fills the
// demo's own settings from the run settings and wires in the machine
// services (system information, GPU temperature), then builds the scene;
// frame copies the run statistics the overlay shows and draws; terminate
// releases the scene. The render thread's temperature counter is
// swirl::temperature_counter (give its address to RenderThreadContext).

#include "app/run_settings.h"
#include "demo/c_demo.h"
#include "run/render_thread.h"
#include "run/run_stats.h"
#include "stability/stability_monitor.h"

namespace swirl {

/// The demo's settings taken from the run settings.
DemoSettings demoSettingsFrom(const RunSettings& settings);

/// RenderDemo over a cDemo. Render thread, except paused() (any thread).
class DemoDriver : public RenderDemo {
public:
  /// `demo`, `settings` and `stats` must outlive the driver.
  DemoDriver(cDemo& demo, const RunSettings& settings, const RunStats& stats)
      : demo_(demo), settings_(settings), stats_(stats) {}
  int init(os::Window* window, int width, int height) override;
  void frame(float dt) override;
  void terminate() override;
  bool paused() const override { return demo_.paused != 0; }
  /// The fluid step's time (none in a paused frame), the live particles and the last GPU reading.
  DemoFrameFigures figures() const override {
    return {demo_.last_step_ms, demo_.num_particles, demo_.gpu_temperature};
  }
  /// Empties the fluid for the next of repeated benchmarks.
  bool restart() override { return demo_.restartFluid(); }
  /// Live particles when terminate began (the results report them; the fluid is gone afterwards).
  int32_t particlesAtEnd() const { return particles_at_end_; }
  /// The demo driven.
  cDemo& demo() { return demo_; }
  /// Has `monitor` watch every frame; once it has run its length, `end_run` is set to 1. Before the render thread starts.
  void watchStability(StabilityMonitor* monitor, std::atomic<int32_t>* end_run) {
    stability_ = monitor;
    end_run_ = end_run;
  }

private:
  cDemo& demo_;
  const RunSettings& settings_;
  const RunStats& stats_;
  int32_t particles_at_end_ = 0;
  StabilityMonitor* stability_ = nullptr;
  std::atomic<int32_t>* end_run_ = nullptr;
};

}  // namespace swirl
