// fluid_soak: runs the demo's fluid (built by the demo's own code) at 100000
// particles capacity and 3000 particles/s for a number of simulated minutes,
// 0.02 s a step, and checks every step: positions and velocities finite, no
// particle below the ground or inside the sphere or the box (deeper than the
// collision distance allows), particle ids distinct and inside the capacity,
// and no lost slots: while the fluid has room, each step's emission must come
// out of the emitter in full. Prints one summary line; exits 1 when any check
// failed. A progress line per simulated minute goes to stderr.
//
//   fluid_soak --minutes M [--threads T]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/demo_fluid_scene.h"

namespace {

constexpr int kCapacity = 100000;
constexpr int kRate = 3000;          // particles/s
constexpr float kStep = 0.02f;       // s
constexpr float kLifetime = 15.0f;   // s, as the demo's emitter
constexpr float kTolerance = 0.05f;  // m a particle may sit inside a surface (collision distance and one step's slack)

int usage() {
  std::fprintf(stderr, "usage: fluid_soak --minutes M [--threads T]\n");
  return 2;
}

struct Counts {
  long nan = 0, below_ground = 0, in_sphere = 0, in_box = 0, bad_ids = 0, short_steps = 0;
  long total() const { return nan + below_ground + in_sphere + in_box + bad_ids + short_steps; }
};

}  // namespace

int main(int argc, char** argv) {
  double minutes = -1.0;
  int threads = 0;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--minutes") && has_value) {
      minutes = std::strtod(argv[++i], nullptr);
    } else if (!std::strcmp(argv[i], "--threads") && has_value) {
      threads = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (!(minutes >= 0.0 && minutes <= 24 * 60.0)) return usage();

  DemoFluidScene demo(kRate, kCapacity, threads < 0 ? 0 : threads);
  if (!demo.ok()) {
    std::fprintf(stderr, "fluid_soak: the demo scene could not be built\n");
    return 1;
  }
  const long steps = std::lround(minutes * 60.0 / kStep);
  const float sphere_radius = demo.sphere().getShapes()[0]->isSphere()->getRadius();
  const NxVec3 box_half = demo.box().getShapes()[0]->isBox()->getDimensions();
  const int per_step = static_cast<int>(std::lround(kRate * kStep));
  std::vector<long> seen(kCapacity, -1);  // step at which each id was last seen
  Counts bad;
  int live_min_steady = kCapacity, live_max = 0;
  uint32_t emitted_before = demo.emitter().getNbParticlesEmitted();
  for (long s = 0; s < steps; ++s) {
    demo.step();
    const int n = demo.count();
    const swirl::ParticleRecord* rec = demo.records();
    const uint32_t emitted = demo.emitter().getNbParticlesEmitted();
    // Room for a whole step's particles, yet fewer came out: slots went missing.
    if (n + per_step < kCapacity && static_cast<int>(emitted - emitted_before) < per_step) ++bad.short_steps;
    emitted_before = emitted;
    live_max = std::max(live_max, n);
    if (s * kStep > kLifetime + 1.0f) live_min_steady = std::min(live_min_steady, n);

    const NxVec3 c = demo.sphere().getShapes()[0]->getGlobalPose().t;
    const NxMat34 box_pose = demo.box().getShapes()[0]->getGlobalPose();
    for (int i = 0; i < n; ++i) {
      const swirl::ParticleRecord& r = rec[i];
      const float* p = r.position;
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(r.velocity[0]) ||
          !std::isfinite(r.velocity[1]) || !std::isfinite(r.velocity[2])) {
        ++bad.nan;
        continue;
      }
      if (p[1] < -kTolerance) ++bad.below_ground;
      const NxVec3 d(p[0] - c.x, p[1] - c.y, p[2] - c.z);
      if (d.magnitude() < sphere_radius - kTolerance) ++bad.in_sphere;
      const NxVec3 q = box_pose.multiplyByInverseRT(NxVec3(p[0], p[1], p[2]));
      if (std::fabs(q.x) < box_half.x - kTolerance && std::fabs(q.y) < box_half.y - kTolerance &&
          std::fabs(q.z) < box_half.z - kTolerance)
        ++bad.in_box;
      if (r.id >= static_cast<uint32_t>(kCapacity) || seen[r.id] == s) {
        ++bad.bad_ids;
      } else {
        seen[r.id] = s;
      }
    }
    const long per_minute = std::lround(60.0f / kStep);
    if ((s + 1) % per_minute == 0)
      std::fprintf(stderr, "fluid_soak: minute %ld: live=%d problems=%ld\n", (s + 1) / per_minute, n, bad.total());
  }
  if (steps * kStep <= kLifetime + 1.0f) live_min_steady = 0;
  std::printf(
      "fluid_soak: minutes=%.1f steps=%ld capacity=%d rate=%d live_end=%d live_min_steady=%d live_max=%d "
      "emitted=%u nan=%ld below_ground=%ld in_sphere=%ld in_box=%ld bad_ids=%ld short_steps=%ld %s\n",
      minutes, steps, kCapacity, kRate, demo.count(), live_min_steady, live_max,
      demo.emitter().getNbParticlesEmitted(), bad.nan, bad.below_ground, bad.in_sphere, bad.in_box, bad.bad_ids,
      bad.short_steps, bad.total() == 0 ? "ok" : "FAILED");
  return bad.total() == 0 ? 0 : 1;
}
