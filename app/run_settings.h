#pragma once
// How a run is to be made. The main thread fills the one process-wide record
// in a fixed order (defaults, command line, extreme-load override, run
// length, startup dialog, window-size clamp) before the render thread exists;
// afterwards every thread only reads it. The record is plain data so the
// render loop and the tests can also use a record of their own.

#include <cstdint>
#include <string>

#include "report/command_line.h"
#include "results/result_options.h"
#include "results/run_summary.h"
#include "run/render_settings.h"

namespace swirl {

/// Run settings; every field a signed 32-bit integer, flags 0 or 1.
struct RunSettings {
  int32_t show_startup_dialog = 0;   ///< 1 = startup options dialog before the run (default 1)
  int32_t show_menubar = 0;          ///< 1 = windowed main window has the menu bar (default 1)
  int32_t show_results = 0;          ///< 1 = results dialog after a completed benchmark (default 1)
  int32_t version_only = 0;          ///< 1 = show the version box and end
  int32_t width = 0;                 ///< window (or screen) width, pixels (default 1280)
  int32_t height = 0;                ///< window (or screen) height, pixels (default 1024)
  int32_t msaa = 0;                  ///< requested multisample count, 0 = none
  int32_t fullscreen = 0;            ///< 1 = switch the display mode, fullscreen window
  int32_t run_mode = 0;              ///< 1 = benchmarking; anything else = stability test (default 1)
  int32_t time_based = 1;            ///< 1 = ends after max_time ms; 0 = after max_frames frames
  int32_t max_time = 0;              ///< benchmark length, ms (default 60000)
  int32_t max_frames = 0;            ///< benchmark length, frames (default 0)
  int32_t app_thread_priority = 0;   ///< main thread priority, Windows scale (0 = normal)
  int32_t rendering_thread_priority = 0;  ///< render thread priority, same scale
  int32_t app_process_priority = 0;  ///< process priority class (default 32 = normal)
  int32_t app_cpu_affinity = 0;      ///< process affinity mask (default 1)
  int32_t rendering_cpu_affinity = 0;///< render thread affinity mask (default 1, or 2 with several processors)
  int32_t xtreme_burning = 0;        ///< extreme-load flag
  int32_t num_max_particles = 0;     ///< fluid capacity (default 60000, 1000..100000 from the command line)
  int32_t particles_rate = 0;        ///< emitter rate, particles/s (default 2000, 100..5000 from the command line)

  /// Writes every default, asking the platform for the processor count. time_based is not touched.
  void setDefaults();
  /// As setDefaults(), with the processor count given (it chooses rendering_cpu_affinity).
  void setDefaults(int processor_count);
  /// Applies the options of `command_line`, each matched at the start of a
  /// word. "/version" shows the version box at once.
  void parseCommandLine(const CommandLine& command_line);
  /// As above on a text split into words; null changes nothing.
  void parseCommandLine(const char* command_line);
  /// Empty when the settings make a run; otherwise why not, for the user
  /// (a benchmark length below 0 ms). Called after the command line.
  std::string problem() const;
  /// With xtreme_burning set: 60000 particles at 3000 per second.
  void applyExtremeLoad();
  /// max_frames 0 forces a time-based run; a time-based run of 0 ms becomes 60000 ms.
  void deriveRunLength();
  /// Width below 1 -> 640, height below 1 -> 480, either above 8192 -> 8192.
  void clampWindowSize();
};

/// What the render loop reads of `settings`.
RenderSettings renderSettingsFrom(const RunSettings& settings);
/// What the results read of `settings`.
RunSummary runSummaryFrom(const RunSettings& settings);

/// The process-wide record. Main thread writes, before the render thread starts.
extern RunSettings run_settings;

/// The process-wide result options. Main thread writes, at start-up.
extern ResultOptions result_options;

}  // namespace swirl
