#include "app/run_settings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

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
  rendering_cpu_affinity = processor_count > 1 ? 2 : 1;
  xtreme_burning = 0;
  num_max_particles = 60000;
  particles_rate = 2000;
}

namespace {

// Reads an int the way "%d" of sscanf does after a literal prefix: leading
// white space, optional sign, digits. Out-of-range values saturate instead
// of being undefined. False when no digit follows.
bool scanInt(const char* text, int32_t& value) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v < (1LL << 40)) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  value = static_cast<int32_t>(v);
  return true;
}

// Finds `option` in `line`; when `field` is given, reads "<option>%d" there.
bool findOption(const char* line, const char* option, int32_t* field) {
  const char* at = std::strstr(line, option);
  if (!at) return false;
  if (field) scanInt(at + std::strlen(option), *field);
  return true;
}

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v > hi ? hi : v < lo ? lo : v; }

}  // namespace

void RunSettings::parseCommandLine(const char* line) {
  if (!line) return;
  if (findOption(line, "/version", nullptr)) {
    version_only = 1;
    showInfoBox("%s v%d.%d.%d", kProductName, kVersionMajor, kVersionMinor, kVersionPatch);
  }
  if (findOption(line, "/nogui", nullptr)) show_startup_dialog = 0;
  if (findOption(line, "/nomenubar", nullptr)) show_menubar = 0;
  if (findOption(line, "/noscore", nullptr)) show_results = 0;
  if (findOption(line, "/fullscreen", nullptr)) fullscreen = 1;
  findOption(line, "/width=", &width);
  findOption(line, "/height=", &height);
  findOption(line, "/msaa=", &msaa);
  findOption(line, "/run_mode=", &run_mode);
  findOption(line, "/max_time=", &max_time);
  findOption(line, "/max_frames=", &max_frames);
  findOption(line, "/app_thread_priority=", &app_thread_priority);
  findOption(line, "/rendering_thread_priority=", &rendering_thread_priority);
  findOption(line, "/app_process_priority=", &app_process_priority);
  findOption(line, "/app_cpu_affinity=", &app_cpu_affinity);
  findOption(line, "/rendering_cpu_affinity=", &rendering_cpu_affinity);
  if (findOption(line, "/xtreme_burning", nullptr)) xtreme_burning = 1;
  // These two search texts carry no '=': the clamp runs whenever the name is there.
  if (const char* at = std::strstr(line, "/num_max_particles")) {
    if (std::strncmp(at, "/num_max_particles=", 19) == 0) scanInt(at + 19, num_max_particles);
    num_max_particles = clampTo(num_max_particles, 1000, 100000);
  }
  if (const char* at = std::strstr(line, "/particles_rate")) {
    if (std::strncmp(at, "/particles_rate=", 16) == 0) scanInt(at + 16, particles_rate);
    particles_rate = clampTo(particles_rate, 100, 5000);
  }
}

void RunSettings::applyExtremeLoad() {
  if (!xtreme_burning) return;
  num_max_particles = 60000;
  particles_rate = 3000;
}

void RunSettings::deriveRunLength() {
  if (max_frames == 0) time_based = 1;
  if (time_based != 0 && max_time == 0) max_time = 60000;
}

void RunSettings::clampWindowSize() {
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
