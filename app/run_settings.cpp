/*
 * Holds the process-wide settings and result options, and the separate steps that fill them:
 * defaults, command-line parsing through scanInt, the extreme-load override, run-length derivation
 * and window clamping. Each step is its own call, so the caller's order decides which one wins;
 * runProgram calls them in that order. The renderSettingsFrom and runSummaryFrom functions copy
 * the finished record into the plain records read by the render loop and by the results.
 */
#include "app/run_settings.h"

#include <climits>
#include <cstdlib>
#include <cstdio>

#include "os/thread.h"
#include "report/product.h"
#include "report/reporting.h"

namespace swirl {

RunSettings run_settings;
ResultOptions result_options;

void RunSettings::setDefaults() { setDefaults(os::processorCount()); }

void RunSettings::setDefaults(int processor_count) {
  show_startup_dialog = 1;
  show_menubar = 1;
  show_results = 1;
  version_only = 0;
  width = 1280;
  height = 1024;
  msaa = 0;
  fullscreen = 0;
  run_mode = 1;
  max_time = 60000;
  max_frames = 0;
  app_thread_priority = 0;
  rendering_thread_priority = 0;
  app_process_priority = 32;
  app_cpu_affinity = 1;
  // A machine with one processor has no CPU for mask 2, so it falls back to mask 1.
  rendering_cpu_affinity = processor_count > 1 ? 2 : 1;
  xtreme_burning = 0;
  num_max_particles = 60000;
  particles_rate = 2000;
}

namespace {

// Reads an int the way "%d" of sscanf does: leading white space, optional
// sign, digits. Out-of-range values saturate instead of being undefined.
// Nothing changes when the option is absent or no digit follows.
void scanInt(const std::optional<std::string>& text, int32_t& value) {
  if (!text) return;
  const char* p = text->c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // A bare sign or a non-digit such as "abc" leaves value unchanged.
  if (*p < '0' || *p > '9') return;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Growth stops past 2^40, which is already beyond the int32 range, so long long never
    // overflows. "99999999999999" still saturates to INT32_MAX.
    if (v < (1LL << 40)) v = v * 10 + (*p - '0');
  }
  // The sign is applied before saturation, so "-5000000000" gives INT32_MIN.
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  value = static_cast<int32_t>(v);
}

// For example, clampTo(50, 100, 5000) gives 100.
int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v > hi ? hi : v < lo ? lo : v; }

}  // namespace

void RunSettings::parseCommandLine(const char* line) {
  if (line) parseCommandLine(CommandLine::fromText(line));
}

void RunSettings::parseCommandLine(const CommandLine& line) {
  if (line.flag("/version")) {
    version_only = 1;
    showInfoBox("%s v%d.%d.%d", kProductName, kVersionMajor, kVersionMinor, kVersionPatch);
  }
  if (line.flag("/nogui")) show_startup_dialog = 0;
  if (line.flag("/nomenubar")) show_menubar = 0;
  if (line.flag("/noscore")) show_results = 0;
  if (line.flag("/fullscreen")) fullscreen = 1;
  scanInt(line.value("/width="), width);
  scanInt(line.value("/height="), height);
  scanInt(line.value("/msaa="), msaa);
  scanInt(line.value("/run_mode="), run_mode);
  scanInt(line.value("/max_time="), max_time);
  scanInt(line.value("/max_frames="), max_frames);
  scanInt(line.value("/app_thread_priority="), app_thread_priority);
  scanInt(line.value("/rendering_thread_priority="), rendering_thread_priority);
  scanInt(line.value("/app_process_priority="), app_process_priority);
  scanInt(line.value("/app_cpu_affinity="), app_cpu_affinity);
  scanInt(line.value("/rendering_cpu_affinity="), rendering_cpu_affinity);
  if (line.flag("/xtreme_burning")) xtreme_burning = 1;
  // The clamp runs whenever the option is there, with or without a value.
  if (line.flag("/num_max_particles") || line.value("/num_max_particles=")) {
    scanInt(line.value("/num_max_particles="), num_max_particles);
    num_max_particles = clampTo(num_max_particles, 1000, 100000);
  }
  if (line.flag("/particles_rate") || line.value("/particles_rate=")) {
    scanInt(line.value("/particles_rate="), particles_rate);
    particles_rate = clampTo(particles_rate, 100, 5000);
  }
}

std::string RunSettings::problem() const {
  // Taken as unsigned further on, a negative length would make a benchmark of about 49 days.
  if (run_mode == 1 && time_based != 0 && max_time < 0) {
    char text[160];
    std::snprintf(text, sizeof text, "/max_time=%d: a benchmark lasts at least 1 ms (0 means the default 60000).",
                  max_time);
    return text;
  }
  return {};
}

void RunSettings::applyExtremeLoad() {
  if (!xtreme_burning) return;
  // Called after parsing, so it replaces whatever the command line gave.
  num_max_particles = 60000;
  particles_rate = 3000;
}

void RunSettings::deriveRunLength() {
  // A nonzero max_frames leaves time_based as it was; this function never clears it.
  if (max_frames == 0) time_based = 1;
  if (time_based != 0 && max_time == 0) max_time = 60000;
}

void RunSettings::clampWindowSize() {
  // For example, a width of 0 becomes 640 and a width of 10000 becomes 8192.
  if (width < 1) width = 640;
  if (width > 8192) width = 8192;
  if (height < 1) height = 480;
  if (height > 8192) height = 8192;
}

RenderSettings renderSettingsFrom(const RunSettings& s) {
  RenderSettings r;
  r.width = s.width;
  r.height = s.height;
  r.fullscreen = s.fullscreen;
  r.run_mode = s.run_mode;
  r.time_based = s.time_based;
  r.max_time = s.max_time;
  r.max_frames = s.max_frames;
  r.rendering_thread_priority = s.rendering_thread_priority;
  r.rendering_cpu_affinity = s.rendering_cpu_affinity;
  return r;
}

RunSummary runSummaryFrom(const RunSettings& s) {
  RunSummary r;
  r.width = s.width;
  r.height = s.height;
  r.msaa = s.msaa;
  r.fullscreen = s.fullscreen;
  r.run_mode = s.run_mode;
  r.time_based = s.time_based;
  r.max_time = s.max_time;
  r.max_frames = s.max_frames;
  r.num_max_particles = s.num_max_particles;
  r.particles_rate = s.particles_rate;
  r.xtreme_burning = s.xtreme_burning;
  return r;
}

}  // namespace swirl
