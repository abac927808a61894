/*
 * Drives SphSolver directly with hand-built collider shapes and checks its per-slot field arrays
 * against geometry and hand-computed sums. Helpers build planes, spheres and boxes rotated about
 * y, give a signed distance to each kind, and scan every particle for its closest approach or for
 * non-finite values. The plain tests cover resting on planes, never entering shapes, pushing by a
 * moving box, the per-step motion limit, lifetimes and removed ids, capacity, and a dam break. A
 * suite parameterised by each name from kernelTargets() calls useKernelTarget in SetUp. It repeats
 * the kernel-sensitive checks for every instruction set, including a pair-by-pair reference sum
 * and bit-identical reruns.
 */
#include "platform/physics/src/sph_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/physics/src/sph_demo_scene.h"
#include "platform/physics/src/sph_kernels.h"

namespace nxsph {
namespace {

// The single step length used throughout; each speed limit below is motion_limit / kDt.
constexpr float kDt = 0.02f;

// Normalises the normal so that plane_d is a true distance along it. For example, (0,2,0) with d=1
// becomes normal (0,1,0), which is the plane y=1. A zero normal would divide by zero.
ColliderShape plane(float nx, float ny, float nz, float d) {
  ColliderShape s;
  s.kind = ColliderShape::Plane;
  const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  s.plane_normal[0] = nx / len;
  s.plane_normal[1] = ny / len;
  s.plane_normal[2] = nz / len;
  s.plane_d = d;
  return s;
}

ColliderShape sphere(float x, float y, float z, float r) {
  ColliderShape s;
  s.kind = ColliderShape::Sphere;
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = z;
  s.radius = r;
  return s;
}

ColliderShape box(float x, float y, float z, float hx, float hy, float hz, float angle_about_y = 0.0f) {
  ColliderShape s;
  s.kind = ColliderShape::Box;
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = z;
  s.half_extents[0] = hx;
  s.half_extents[1] = hy;
  s.half_extents[2] = hz;
  const float c = std::cos(angle_about_y), sn = std::sin(angle_about_y);
  // A rotation about y, stored row-major. Row k is r[3k..3k+2].
  const float r[9] = {c, 0, sn, 0, 1, 0, -sn, 0, c};
  std::memcpy(s.rotation, r, sizeof r);
  return s;
}

// Signed distance from a shape's surface, positive outside.
float distanceTo(const ColliderShape& s, float x, float y, float z) {
  const float p[3] = {x - s.position[0], y - s.position[1], z - s.position[2]};
  switch (s.kind) {
    case ColliderShape::Plane:
      // A plane has no position, so the raw point is used rather than p. The distance is positive
      // on the side the normal points to.
      return s.plane_normal[0] * x + s.plane_normal[1] * y + s.plane_normal[2] * z - s.plane_d;
    case ColliderShape::Sphere:
      return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - s.radius;
    case ColliderShape::Box: {
      // out2 sums the squared per-axis overshoot of an outside point. inside keeps the largest
      // per-axis gap, which is the negative depth of an inside point. Example: half-extents
      // (0.5,0.8,0.3) and local point (0.1,0,0) give gaps -0.4, -0.8 and -0.3, so the distance is
      // -0.3.
      float out2 = 0.0f, inside = -3.4e38f;
      for (int k = 0; k < 3; ++k) {
        // Reads column k of the rotation, multiplying p by the transpose, which takes p into the
        // box's local frame.
        const float q = s.rotation[k] * p[0] + s.rotation[3 + k] * p[1] + s.rotation[6 + k] * p[2];
        const float d = std::fabs(q) - s.half_extents[k];
        if (d > 0.0f) out2 += d * d;
        inside = std::max(inside, d);
      }
      return out2 > 0.0f ? std::sqrt(out2) : inside;
    }
  }
  // Reached only for a kind outside the three cases above.
  return 0.0f;
}

// Lowest distance of any particle to `s`.
float closestApproach(const SphSolver& f, const ColliderShape& s) {
  // Starts near the float maximum, so an empty solver reports a huge distance and passes any
  // lower-bound check.
  float best = 3.4e38f;
  for (uint32_t i = 0; i < f.size(); ++i)
    best = std::min(best, distanceTo(s, f.positionX()[i], f.positionY()[i], f.positionZ()[i]));
  return best;
}

bool allFinite(const SphSolver& f) {
  for (uint32_t i = 0; i < f.size(); ++i) {
    // Density is checked along with motion, because a blow-up can show there first.
    const float v[7] = {f.positionX()[i], f.positionY()[i], f.positionZ()[i], f.velocityX()[i],
                        f.velocityY()[i], f.velocityZ()[i], f.density()[i]};
    for (float x : v)
      if (!std::isfinite(x)) return false;
  }
  return true;
}

SphParams params() {
  SphParams p = demoFluidParams();
  return p;
}

// Drops one particle from 1 m above each plane at 5 m/s downward. After 150 steps (3 s) it must
// rest collision_distance above the plane, still holding id 7. The third case checks a negative
// plane_d.
TEST(SphSolverTest, ParticleComesToRestAtTheCollisionDistanceAbovePlanes) {
  struct Case {
    const char* name;
    ColliderShape ground;
  } cases[] = {
      {"level ground", plane(0, 1, 0, 0)},
      {"raised ground", plane(0, 1, 0, 1.5f)},
      {"ground below zero", plane(0, 1, 0, -2.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SphSolver fluid(params(), 16, 1);
    const float pos[3] = {0.3f, c.ground.plane_d + 1.0f, -0.2f}, vel[3] = {0.0f, -5.0f, 0.0f};
    ASSERT_TRUE(fluid.add(pos, vel, 0.0f, 7));
    for (int s = 0; s < 150; ++s) fluid.step(kDt, &c.ground, 1);
    ASSERT_EQ(fluid.size(), 1u);
    // The normal is (0,1,0), so height above the plane is y minus plane_d.
    EXPECT_NEAR(fluid.positionY()[0] - c.ground.plane_d, params().collision_distance, 1e-4f);
    EXPECT_NEAR(fluid.velocityY()[0], 0.0f, 1e-3f);
    EXPECT_EQ(fluid.ids()[0], 7u);
  }
}

TEST(SphSolverTest, ParticlesNeverEnterShapesTheyAreThrownAt) {
  struct Case {
    const char* name;
    ColliderShape shape;
  } cases[] = {
      {"sphere", sphere(0, 0, 0, 1.0f)},
      {"box", box(0, 0, 0, 0.5f, 0.8f, 0.3f)},
      {"rotated box", box(0, 0, 0, 0.6f, 0.4f, 0.2f, 0.7f)},
      {"thin plate, thinner than one step's travel", box(0, 0, 0, 1.0f, 1.0f, 0.03f)},
  };
  SphParams p = params();
  p.gravity[1] = 0.0f;
  p.damping = 0.0f;
  // At this speed each step covers exactly motion_limit, which the comment further down puts at
  // 3/7 m. The 0.06 m plate is far thinner than that.
  const float speed = p.motion_limit / kDt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SphSolver fluid(p, 256, 1);
    // A ring of particles aimed at the centre from all around, at full speed,
    // spaced widely enough that they do not push each other.
    for (int i = 0; i < 24; ++i) {
      // a steps by 0.2618 rad, so 24 particles go once round the circle. e cycles through -0.5, 0
      // and 0.5 rad of elevation as i % 3 gives 0, 1, 2.
      const float a = static_cast<float>(i) * 0.2618f, e = (i % 3 - 1) * 0.5f;
      const float dir[3] = {std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)};
      const float pos[3] = {3.0f * dir[0], 3.0f * dir[1], 3.0f * dir[2]};
      const float vel[3] = {-speed * dir[0], -speed * dir[1], -speed * dir[2]};
      ASSERT_TRUE(fluid.add(pos, vel, 0.0f, static_cast<uint32_t>(i)));
    }
    // Taking the minimum over every step means a particle found inside a shape after any step
    // fails, even if it is pushed out later.
    float closest = 3.4e38f;
    for (int s = 0; s < 30; ++s) {
      fluid.step(kDt, &c.shape, 1);
      closest = std::min(closest, closestApproach(fluid, c.shape));
    }
    EXPECT_GE(closest, p.collision_distance - 1e-4f);
    EXPECT_TRUE(allFinite(fluid));
  }
}

TEST(SphSolverTest, MovingBoxPushesParticlesAhead) {
  SphParams p = params();
  ColliderShape ground = plane(0, 1, 0, 0);
  // The box is centred at z=-2 with half-depth 0.25, so its front face is at z=-1.75. Its x span
  // of -0.5..0.5 covers all five particles at z=0.
  ColliderShape pusher = box(0, 0.5f, -2.0f, 0.5f, 0.5f, 0.25f);
  pusher.is_dynamic = true;
  // linear_velocity gives the solver the box's motion. The test moves position itself, by 4 × 0.02
  // = 0.08 m per step.
  pusher.linear_velocity[2] = 4.0f;
  SphSolver fluid(p, 64, 1);
  for (int i = 0; i < 5; ++i) {
    const float pos[3] = {-0.4f + 0.2f * static_cast<float>(i), 0.05f, 0.0f}, vel[3] = {0, 0, 0};
    ASSERT_TRUE(fluid.add(pos, vel, 0.0f, static_cast<uint32_t>(i)));
  }
  ColliderShape shapes[2] = {ground, pusher};
  for (int s = 0; s < 50; ++s) {
    // The position moves before each step. After 50 steps the box centre is at z=2, with its front
    // face at 2.25.
    shapes[1].position[2] += pusher.linear_velocity[2] * kDt;
    fluid.step(kDt, shapes, 2);
    ASSERT_GE(closestApproach(fluid, shapes[1]), p.collision_distance - 1e-4f) << "step " << s;
  }
  // The box has travelled 4 m; every particle it met is in front of it.
  for (uint32_t i = 0; i < fluid.size(); ++i)
    EXPECT_GT(fluid.positionZ()[i], shapes[1].position[2] + 0.25f) << "particle " << fluid.ids()[i];
}

TEST(SphSolverTest, NoParticleMovesFartherPerStepThanTheMotionLimit) {
  SphParams p = params();
  SphSolver fluid(p, 8, 1);
  // Emitted at 50 m/s; the limit is 3/7 m per 0.02 s step (about 21 m/s).
  const float pos[3] = {0.0f, 5.0f, 0.0f}, vel[3] = {0.0f, 30.0f, 40.0f};
  ASSERT_TRUE(fluid.add(pos, vel, 0.0f, 1));
  const float limit = p.motion_limit / kDt;
  auto speed = [&] {
    return std::sqrt(fluid.velocityX()[0] * fluid.velocityX()[0] + fluid.velocityY()[0] * fluid.velocityY()[0] +
                     fluid.velocityZ()[0] * fluid.velocityZ()[0]);
  };
  // The 50 m/s asked for is already at the limit straight after add, before any step runs.
  EXPECT_NEAR(speed(), limit, 1e-3f);
  for (int s = 0; s < 20; ++s) {
    const float y = fluid.positionY()[0], z = fluid.positionZ()[0];
    fluid.step(kDt, nullptr, 0);
    const float dy = fluid.positionY()[0] - y, dz = fluid.positionZ()[0] - z;
    // The 1.0001 factor allows float rounding and nothing more.
    ASSERT_LE(std::sqrt(dy * dy + dz * dz), p.motion_limit * 1.0001f) << "step " << s;
    ASSERT_LE(speed(), limit * 1.0001f);
  }
}

TEST(SphSolverTest, ParticlesExpireAtTheEndOfTheirLifetimeAndReportTheirIds) {
  SphParams p = params();
  ColliderShape ground = plane(0, 1, 0, 0);
  SphSolver fluid(p, 8, 1);
  // Lifetimes: 0.05 s dies in the third step, 0.09 s in the fifth, 0 never.
  const float lifetimes[6] = {0.05f, 0.0f, 0.09f, 0.05f, 0.0f, 0.09f};
  for (uint32_t i = 0; i < 6; ++i) {
    const float pos[3] = {static_cast<float>(i), 0.5f, 0.0f}, vel[3] = {0, 0, 0};
    // Ids 100+i show which lifetimes ended: 100 and 103 at 0.06 s elapsed, 102 and 105 at 0.10 s.
    ASSERT_TRUE(fluid.add(pos, vel, lifetimes[i], 100 + i));
  }
  std::vector<std::vector<uint32_t>> removed;
  for (int s = 0; s < 6; ++s) {
    fluid.step(kDt, &ground, 1);
    // Sorted, because only which ids were removed in each step is checked, not their order.
    std::vector<uint32_t> ids = fluid.removedIds();
    std::sort(ids.begin(), ids.end());
    removed.push_back(ids);
  }
  const std::vector<std::vector<uint32_t>> expected = {{}, {}, {100, 103}, {}, {102, 105}, {}};
  EXPECT_EQ(removed, expected);
  ASSERT_EQ(fluid.size(), 2u);
  std::vector<uint32_t> left(fluid.ids(), fluid.ids() + fluid.size());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<uint32_t>{101, 104}));
  // A zero lifetime is never counted down.
  EXPECT_EQ(fluid.lifetime()[0], 0.0f);
  EXPECT_EQ(fluid.lifetime()[1], 0.0f);
}

TEST(SphSolverTest, LifetimeCountsDownAndMovesWithItsParticle) {
  SphSolver fluid(params(), 8, 1);
  ColliderShape ground = plane(0, 1, 0, 0);
  const float far[3] = {5.0f, 0.5f, 0.0f}, near[3] = {-5.0f, 0.5f, 0.0f}, vel[3] = {0, 0, 0};
  ASSERT_TRUE(fluid.add(far, vel, 2.0f, 1));
  ASSERT_TRUE(fluid.add(near, vel, 3.0f, 2));
  for (int s = 0; s < 10; ++s) fluid.step(kDt, &ground, 1);
  for (uint32_t i = 0; i < fluid.size(); ++i) {
    const float start = fluid.ids()[i] == 1 ? 2.0f : 3.0f;
    EXPECT_NEAR(fluid.lifetime()[i], start - 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(fluid.positionX()[i], fluid.ids()[i] == 1 ? 5.0f : -5.0f);
  }
}

TEST(SphSolverTest, AddFailsWhenFullAndSucceedsAgainOnceSlotsFree) {
  // Capacity 3. Particle 0 lives 0.01 s and so dies in the first step, freeing one slot for id 9
  // while id 10 still finds the solver full.
  SphSolver fluid(params(), 3, 1);
  ColliderShape ground = plane(0, 1, 0, 0);
  const float vel[3] = {0, 0, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    const float pos[3] = {static_cast<float>(i), 1.0f, 0.0f};
    ASSERT_TRUE(fluid.add(pos, vel, i == 0 ? 0.01f : 0.0f, i));
  }
  const float pos[3] = {9.0f, 1.0f, 0.0f};
  EXPECT_FALSE(fluid.add(pos, vel, 0.0f, 9));
  EXPECT_EQ(fluid.size(), 3u);
  fluid.step(kDt, &ground, 1);
  EXPECT_EQ(fluid.size(), 2u);
  EXPECT_TRUE(fluid.add(pos, vel, 0.0f, 9));
  EXPECT_FALSE(fluid.add(pos, vel, 0.0f, 10));
}

TEST(SphSolverTest, DamBreakStaysInsideItsTankWithoutBlowingUp) {
  SphParams p = params();
  const float s = p.rest_spacing;
  // Floor and four walls of a 3 m x 3 m tank; a 1 m x 1.5 m x 1 m block in a corner.
  ColliderShape tank[5] = {plane(0, 1, 0, 0), plane(1, 0, 0, 0), plane(-1, 0, 0, -3.0f), plane(0, 0, 1, 0),
                           plane(0, 0, -1, -3.0f)};
  SphSolver fluid(p, 4000, 2);
  uint32_t id = 0;
  for (int y = 0; y < 10; ++y)
    for (int z = 0; z < 7; ++z)
      for (int x = 0; x < 7; ++x) {
        // Cell centres are offset by half a spacing, so the 7 × 10 × 7 block starts inside the
        // walls at x=0 and z=0.
        const float pos[3] = {(x + 0.5f) * s, (y + 0.5f) * s, (z + 0.5f) * s}, vel[3] = {0, 0, 0};
        ASSERT_TRUE(fluid.add(pos, vel, 0.0f, id++));
      }
  float max_speed = 0.0f;
  for (int step = 0; step < 150; ++step) {
    fluid.step(kDt, tank, 5);
    ASSERT_TRUE(allFinite(fluid)) << "step " << step;
    for (const ColliderShape& wall : tank) ASSERT_GE(closestApproach(fluid, wall), p.collision_distance - 1e-4f);
    for (uint32_t i = 0; i < fluid.size(); ++i) {
      const float vx = fluid.velocityX()[i], vy = fluid.velocityY()[i], vz = fluid.velocityZ()[i];
      max_speed = std::max(max_speed, std::sqrt(vx * vx + vy * vy + vz * vz));
    }
  }
  // Every lifetime is 0 and no particle is lost, so all 7 × 10 × 7 = 490 remain.
  EXPECT_EQ(fluid.size(), 490u);
  // max_speed covers every particle at every step, not only the end state.
  EXPECT_LE(max_speed, p.motion_limit / kDt * 1.0001f);
  // After 3 s the water has spread over the floor and settled: low and slow.
  float top = 0.0f, fastest = 0.0f;
  for (uint32_t i = 0; i < fluid.size(); ++i) {
    top = std::max(top, fluid.positionY()[i]);
    const float vx = fluid.velocityX()[i], vy = fluid.velocityY()[i], vz = fluid.velocityZ()[i];
    fastest = std::max(fastest, std::sqrt(vx * vx + vy * vy + vz * vz));
  }
  EXPECT_LT(top, 1.0f);
  EXPECT_LT(fastest, 2.0f);
}

// Runs the demo 120 steps and folds the particle count and the raw bytes of every field into one
// 64-bit hash, xoring each byte in and then multiplying. A one-bit difference anywhere almost
// surely changes the result.
uint64_t hashRun(int threads) {
  DemoFluid demo(3000.0f, 60000, threads);
  for (int s = 0; s < 120; ++s) demo.step();
  const SphSolver& f = demo.solver();
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t bytes) {
    const unsigned char* c = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ c[i]) * 1099511628211ull;
  };
  const uint32_t n = f.size();
  mix(&n, sizeof n);
  for (const float* field : {f.positionX(), f.positionY(), f.positionZ(), f.velocityX(), f.velocityY(),
                             f.velocityZ(), f.density(), f.lifetime()})
    mix(field, sizeof(float) * n);
  mix(f.ids(), sizeof(uint32_t) * n);
  return h;
}

// Every instruction set this CPU runs, one at a time, so that the path a
// user's CPU takes is tested here whatever this machine's best is.
class SphKernelTargetTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override { ASSERT_TRUE(useKernelTarget(GetParam().c_str())); }
  void TearDown() override { useKernelTarget(nullptr); }

  // The long demo runs take many minutes per instruction set under
  // ThreadSanitizer; the threading they check is the same code for every
  // instruction set, so there they run for the CPU's best only.
  bool skipUnderThreadSanitizer() const {
#if defined(__SANITIZE_THREAD__)
    return GetParam() != kernelTargets().front();
#else
    return false;
#endif
  }
};

// Selecting a target must really switch the kernels, not silently keep another one.
TEST_P(SphKernelTargetTest, RunsTheInstructionSetItWasAskedFor) { EXPECT_EQ(kernelTarget(), GetParam()); }

// A jittered block of particles (denser along x, so groups hold several),
// a pair at the same place, a particle alone, all moving, after one sub-step
// without gravity, damping or shapes: densities and velocity changes against
// the same formulas summed pair by pair in double precision.
TEST_P(SphKernelTargetTest, NeighbourPassesMatchAPairByPairSum) {
  SphParams p = params();
  p.gravity[1] = 0.0f;
  p.damping = 0.0f;
  // With gravity and damping off and one sub-step, the velocity change equals one force evaluation
  // times kDt.
  p.substeps = 1;
  const double h = p.kernel_radius, h2 = h * h, pi = 3.14159265358979323846;
  // The poly6 and spiky normalisations for kernel radius h, in double precision.
  const double poly6 = 315.0 / (64.0 * pi * std::pow(h, 9.0)), spiky = 45.0 / (pi * std::pow(h, 6.0));
  struct P {
    float x[3], v[3];
  };
  std::vector<P> in;
  uint64_t rng = 12345;
  auto jitter = [&rng] {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    // A xorshift step, whose top 24 bits scaled by 2^-24 give a value in [-0.5, 0.5).
    return static_cast<float>(rng >> 40) / 16777216.0f - 0.5f;
  };
  for (int z = 0; z < 7; ++z)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x) {
        const float s = p.rest_spacing;
        // The x index is scaled by half a spacing, which makes the block denser along x.
        in.push_back(P{{(x + 0.3f * jitter()) * 0.5f * s, (y + 0.3f * jitter()) * s, (z + 0.3f * jitter()) * s},
                       {jitter(), jitter(), jitter()}});
      }
  in.push_back(in[100]);  // the same place as another particle: full weight in the density, no force
  // Far from everything: its density is its own term alone, and it feels no force.
  in.push_back(P{{30.0f, 30.0f, 30.0f}, {1.0f, 0.0f, 0.0f}});
  const size_t n = in.size();
  std::vector<double> rho(n), press(n);
  for (size_t i = 0; i < n; ++i) {
    // The self term (h2-0)^3 is counted once here. The loop skips j==i but fully counts the
    // duplicate at distance 0.
    double sum = h2 * h2 * h2;
    for (size_t j = 0; j < n; ++j) {
      const double dx = in[i].x[0] - in[j].x[0], dy = in[i].x[1] - in[j].x[1], dz = in[i].x[2] - in[j].x[2];
      const double q = h2 - (dx * dx + dy * dy + dz * dz);
      if (j != i && q > 0.0) sum += q * q * q;
    }
    rho[i] = p.particle_mass * poly6 * sum;
    const double pr = p.stiffness * (rho[i] - p.rest_density);
    // Stored already scaled by mass and spiky and divided by rho^2. Negative pressure clamps to
    // zero, so only compression pushes.
    press[i] = pr > 0.0 ? p.particle_mass * spiky * pr / (rho[i] * rho[i]) : 0.0;
  }
  const double cv = p.viscosity * p.particle_mass * spiky;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    SphSolver fluid(p, static_cast<uint32_t>(n), threads);
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(fluid.add(in[i].x, in[i].v, 0.0f, static_cast<uint32_t>(i)));
    fluid.step(kDt, nullptr, 0);
    ASSERT_EQ(fluid.size(), n);
    double worst_rho = 0.0, worst_force = 0.0;
    for (uint32_t k = 0; k < fluid.size(); ++k) {
      // Matched through ids, because the solver may store particles in a different slot order.
      const size_t i = fluid.ids()[k];
      worst_rho = std::max(worst_rho, std::fabs(fluid.density()[k] - rho[i]) / rho[i]);
      // scale sums |term| from a floor of 1e-3, so the error is relative to the force's size and
      // the lone particle does not divide by zero.
      double f[3] = {0, 0, 0}, scale = 1e-3;
      for (size_t j = 0; j < n; ++j) {
        double d[3], r2 = 0.0;
        for (int c = 0; c < 3; ++c) {
          d[c] = static_cast<double>(in[i].x[c]) - in[j].x[c];
          r2 += d[c] * d[c];
        }
        // Skips pairs beyond h and the coincident pair, which has no direction for a force.
        if (r2 >= h2 || r2 <= 1e-12) continue;
        const double r = std::sqrt(r2), hr = h - r;
        const double fp = (press[i] + press[j]) * hr * hr / r, fv = cv / rho[i] * hr / rho[j];
        for (int c = 0; c < 3; ++c) {
          const double term = fp * d[c] + fv * (in[j].v[c] - in[i].v[c]);
          f[c] += term;
          scale += std::fabs(term);
        }
      }
      const float v[3] = {fluid.velocityX()[k], fluid.velocityY()[k], fluid.velocityZ()[k]};
      for (int c = 0; c < 3; ++c)
        worst_force = std::max(worst_force, std::fabs((v[c] - in[i].v[c]) / kDt - f[c]) / scale);
    }
    EXPECT_LT(worst_rho, 1e-5);
    EXPECT_LT(worst_force, 2e-3);  // 1/r is taken to about 12 bits
  }
}

TEST_P(SphKernelTargetTest, SameInputsGiveBitIdenticalParticlesForAGivenThreadCount) {
  if (skipUnderThreadSanitizer()) GTEST_SKIP() << "long run: the best instruction set only under ThreadSanitizer";
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    // Only two runs with the same thread count must match; runs with 1 and 2 threads are never
    // compared.
    EXPECT_EQ(hashRun(threads), hashRun(threads));
  }
}

TEST_P(SphKernelTargetTest, DemoJetStaysOutOfGroundSphereAndBox) {
  if (skipUnderThreadSanitizer()) GTEST_SKIP() << "long run: the best instruction set only under ThreadSanitizer";
  DemoFluid demo(3000.0f, 60000, 2);
  const SphParams p = demoFluidParams();
  const float limit = p.motion_limit / kDt * 1.0001f;
  for (int s = 0; s < 200; ++s) {
    demo.step();
    // Checks only every 20th step (19, 39, …, 199) to keep the long run affordable.
    if (s % 20 != 19) continue;
    const SphSolver& f = demo.solver();
    ASSERT_TRUE(allFinite(f)) << "step " << s;
    for (int k = 0; k < DemoFluid::kShapeCount; ++k)
      ASSERT_GE(closestApproach(f, demo.shapes()[k]), p.collision_distance - 1e-4f) << "shape " << k << " step " << s;
    for (uint32_t i = 0; i < f.size(); ++i) {
      const float vx = f.velocityX()[i], vy = f.velocityY()[i], vz = f.velocityZ()[i];
      ASSERT_LE(std::sqrt(vx * vx + vy * vy + vz * vz), limit);
    }
  }
  // Four seconds of jet: it has reached the ground around the sphere.
  const SphSolver& f = demo.solver();
  int near_ground_past_sphere = 0;
  for (uint32_t i = 0; i < f.size(); ++i)
    if (f.positionY()[i] < 0.5f && f.positionZ()[i] > 0.0f) ++near_ground_past_sphere;
  EXPECT_GT(near_ground_past_sphere, 1000);
}

// Each test name takes the target string as its suffix.
INSTANTIATE_TEST_SUITE_P(InstructionSets, SphKernelTargetTest, ::testing::ValuesIn(kernelTargets()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace nxsph
