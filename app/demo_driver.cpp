/*
 * Adapts a cDemo to the render thread's RenderDemo calls. init copies the run settings into the
 * demo and installs the machine-service callbacks before the scene is built. frame mirrors the run
 * statistics into the demo before each draw and, with a stability monitor attached, reports
 * counted frames to it. terminate records the particle count, then releases the monitor's GL
 * resources, then the demo.
 */
#include "app/demo_driver.h"

#include "results/gpu_temperature.h"
#include "results/system_info.h"

namespace swirl {

DemoSettings demoSettingsFrom(const RunSettings& s) {
  DemoSettings d;
  d.run_mode = s.run_mode;
  d.msaa = s.msaa;
  d.time_based = s.time_based;
  d.max_time = s.max_time;
  d.max_frames = s.max_frames;
  d.num_max_particles = s.num_max_particles;
  d.particles_rate = s.particles_rate;
  return d;
}

int DemoDriver::init(os::Window* window, int width, int height) {
  demo_.settings = demoSettingsFrom(settings_);
  // Captureless lambdas adapt the free result functions to the demo's callback slots.
  demo_.machine.fill_system_info = [] { fillSystemInfo(); };
  demo_.machine.init_temperature = [] { initGpuTemperature(); };
  demo_.machine.read_temperature = [] { return readGpuTemperature(); };
  demo_.machine.to_fahrenheit = celsiusToFahrenheit;
  return demo_.init(window, width, height);
}

void DemoDriver::frame(float dt) {
  DemoStats& s = demo_.stats;
  s.fps_current = stats_.fps_current;
  s.fps_min = stats_.fps_min;
  s.fps_avg = stats_.fps_avg;
  s.fps_max = stats_.fps_max;
  s.frames = stats_.frames;
  s.elapsed_ms = stats_.elapsed_ms;
  demo_.last_step_ms = -1.0f;  // stays so when the frame steps no fluid
  demo_.frame(dt);
  // Frames where the demo's state index 0 is zero are not passed to the monitor.
  if (stability_ && demo_.getState(0) != 0) {
    stability_->frameDone(demo_);
    // end_run_ is optional; the only write here sets it to 1.
    if (end_run_ && stability_->lengthReached()) *end_run_ = 1;
  }
}

void DemoDriver::terminate() {
  // Taken before demo_.terminate(), after which the fluid no longer exists.
  particles_at_end_ = demo_.num_particles;
  // The monitor's GL objects go before the demo tears its scene down.
  if (stability_) stability_->releaseGl();
  demo_.terminate();
}

}  // namespace swirl
