// demo_snapshot --mode 1|2 --seconds S --out FILE.png [--width W --height H] [--msaa N] [--rate R]
//
// Runs the benchmark's scene headless for S seconds of demo time at a fixed
// 1/30 s per frame (see tools/demo_snapshot_run.h), writes the last frame to
// a PNG and prints the machine summary the run recorded. Mode 1 is the
// benchmark (orbiting camera, progress bar), mode 2 the stability test. Run
// from the repository root (it reads data/).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/tv_png.h"
#include "results/system_info.h"
#include "tools/demo_snapshot_run.h"

namespace {
constexpr const char* kUsage =
    "usage: demo_snapshot --mode 1|2 --seconds S --out FILE.png [--width W --height H] [--msaa N] [--rate R]\n";
}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  demo_snapshot::Options o;
  o.seconds = -1;
  o.mode = 0;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "demo_snapshot: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    const char* option = argv[i];
    const char* value = argv[++i];
    if (!std::strcmp(option, "--out")) out = value;
    else if (!std::strcmp(option, "--mode")) o.mode = std::atoi(value);
    else if (!std::strcmp(option, "--seconds")) o.seconds = std::atof(value);
    else if (!std::strcmp(option, "--width")) o.width = std::atoi(value);
    else if (!std::strcmp(option, "--height")) o.height = std::atoi(value);
    else if (!std::strcmp(option, "--msaa")) o.msaa = std::atoi(value);
    else if (!std::strcmp(option, "--rate")) o.rate = std::atoi(value);
    else {
      std::fprintf(stderr, "demo_snapshot: unknown option %s\n%s", option, kUsage);
      return 2;
    }
  }
  if (!out || (o.mode != 1 && o.mode != 2) || !(o.seconds > 0 && o.seconds <= 600) || o.width < 64 ||
      o.height < 64 || o.width > 4096 || o.height > 4096 || o.msaa < 0 || o.msaa > 16 || o.rate < 0 ||
      o.rate > 100000) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  os::setHeadless(true);
  demo_snapshot::Result r;
  std::string error;
  const bool ran = demo_snapshot::run(o, r, error);
  if (ran && !Tarvos_nsp::writePng(out, o.width, o.height, 3, r.rgb.data(), true, error)) {
    std::fprintf(stderr, "demo_snapshot: %s\n", error.c_str());
    return 1;
  }
  os::shutdownVideo();
  if (!ran) {
    std::fprintf(stderr, "demo_snapshot: %s\n", error.c_str());
    return 1;
  }
  const swirl::SystemInfo& s = swirl::system_info;
  std::printf("demo_snapshot: wrote %s (%dx%d, mode %d, %.2f s = %d frames, %d particles live)\n", out, o.width,
              o.height, o.mode, o.seconds, r.frames, r.live_particles);
  std::printf("renderer: %s\ndrivers: %s\ncpu: %s, %s\nmemory: %s\nos: %s\nmsaa: %d\ngpus: %d\n", s.renderer,
              s.drivers, s.cpu_name, s.cpu_speed, s.memory, s.os_name, s.msaa_samples, s.num_gpus);
  std::printf("gpu temperature: %.1f C (%s)\n", r.gpu_temperature, r.temperature_text.c_str());
  return 0;
}
