#pragma once
// The passes of a sub-step. The two neighbour passes, density and forces, over
// particles sorted by grid row (y, z cells one kernel radius wide) and,
// within a row, by x. Particles of a row are taken in small groups (same
// x slot, one kernel radius wide; about six particles in the demo's pool); a
// group's neighbours can only lie in the 3 x 3 rows around its own, between
// the group's x extent -/+ h, so they are runs of consecutive indices, found
// with pointers that slide along each row.
//
// A pair of particles from two groups is evaluated once: a group meets the
// rest of its own row and the four rows after its own. The density pass
// finds those runs (a vector of positions per compare) and records them
// with the group; the force pass replays the record. Each pass packs the
// group itself and then its runs back to back into a scratch list, then
// sweeps it a vector of candidates at a time, two particles of the group
// per candidate load. Pairs within the group are counted from both sides
// into the particles' own sums, which stay in registers; the run
// candidates' shares collect in the scratch list and are added to their
// sums once per group. The density pass also notes, per group, which run
// candidates were within the kernel radius of any of the group's particles
// (about half of them); the force pass packs only those, so its costlier
// sweep skips the rest. Each worker's sums come out in a fixed order, so
// results repeat exactly for a given thread count and instruction set.
//
// Integration and collisions touch one particle at a time, a vector at a
// time; planes are handled in the vectors, and the few particles that come
// within a sphere's or box's bounds go through collideParticle one by one
// (most of the fluid is far from every shape but the ground).
//
// Every pass is written once over portable vectors and compiled for each
// instruction set of the architecture; the CPU's best is used unless
// useKernelTarget() asks for another.

#include <cstdint>
#include <string>
#include <vector>

#include "sph_collide.h"

namespace nxsph {

/// Most floats per vector; field arrays carry this many floats of padding,
/// and the per-particle passes split their work at multiples of it.
constexpr uint32_t kLanes = 16;

struct NeighbourGrid {
  const float *px, *py, *pz;
  const uint32_t* row_of;     // row index of each particle
  const uint32_t* row_start;  // first particle of each row, rows + 1 entries
  int32_t row_offset[9];      // index offsets of the 3 x 3 rows around a row
  float h, h2;
  float inv_slot;             // 1 / width of a group's x slot
};


struct ForceIn {
  // press: pressure / density^2, times particle mass and the spiky gradient's normalisation
  const float *vx, *vy, *vz, *press, *inv_rho;
  float cv;  // viscosity * particle mass * viscosity Laplacian normalisation
};

/// A worker's private sums. A pass adds into them for its own particles and
/// for neighbours further on in the order (each pair is evaluated once and
/// counted for both particles), so the worker clears them from its first
/// particle to the end before the pass, and the caller adds up the workers'
/// sums, in worker order, for each particle.
struct Sums {
  float *a, *b, *c;  // density: a only; forces: x, y, z
  float* scratch;    // room for `count` + 128 floats, eleven times
  struct GroupRuns* groups;  // room for one entry per particle: the density
  uint32_t* group_count;     // pass records its groups, the force pass replays them
  float* cost;               // the density pass's estimate of each particle's work
  uint8_t* masks;            // room for `mask_room` bytes: per group, one bit per packed
  uint32_t mask_room;        // candidate, set when it lies within the kernel radius of any of its particles
  uint32_t* index;           // room for `count` + 128 entries: where the force pass's packed candidates came from
};

/// A group and the runs it meets once per pair (see sph_kernels.cpp).
struct GroupRuns {
  uint32_t i0, i1;
  uint32_t lo[5], hi[5];
  uint32_t mask_at;  // first byte of the group's mask bits in Sums::masks; kNoMasks when they did not fit
};

/// GroupRuns::mask_at of a group whose candidates are all kept.
constexpr uint32_t kNoMasks = ~0u;

/// Poly6 kernel sums (h^2 - r^2)^3 over each particle's neighbours, itself
/// included, for the groups that start in [begin, end) of `count` particles.
void densityPass(const NeighbourGrid& g, Sums sums, uint32_t begin, uint32_t end, uint32_t count);

/// Pressure and viscosity accelerations, same split; must follow the density
/// pass of the same particles with the same split.
void forcePass(const NeighbourGrid& g, const ForceIn& in, Sums sums, uint32_t begin, uint32_t end, uint32_t count);

/// What the per-particle passes after the force pass read and write: the
/// field arrays (ox, oy, oz receive the positions before the move), the
/// workers' force sums with their split, and the sub-step's constants.
struct AdvanceIn {
  float *px, *py, *pz, *vx, *vy, *vz, *ox, *oy, *oz;
  const Sums* sums;          // per worker
  const uint32_t* part;      // worker w's neighbour-pass share starts at part[w]
  int workers;
  float sdt;                 // s, sub-step
  float keep;                // velocity kept after the sub-step's damping
  float vmax;                // m/s, speed limit
  float gx, gy, gz;          // m/s^2
};

/// y and z extent of a set of particles (non-finite coordinates left out).
struct ExtentYZ {
  float lo_y, hi_y, lo_z, hi_z;
};

/// What the pass between the two neighbour passes reads and writes.
struct PressureIn {
  const Sums* sums;          // per worker: the density pass's sums
  const uint32_t* part;      // worker w's neighbour-pass share starts at part[w]
  int workers;
  float mass_poly6;          // particle mass * poly6 normalisation
  float stiffness, rest_density;
  float pressure_scale;      // particle mass * spiky gradient normalisation
  float *rho, *inv_rho, *press;
};

/// Density (the workers' sums added in worker order), its inverse and the scaled pressure term of particles [begin, end).
void pressureRange(const PressureIn& in, uint32_t begin, uint32_t end);

/// Semi-implicit Euler for particles [begin, end): forces (the workers' sums
/// added in worker order), gravity, damping, speed limit, then the move.
void integrateRange(const AdvanceIn& in, uint32_t begin, uint32_t end);

/// Collisions of particles [begin, end) against `shapes` (collideParticle
/// for each); widens `extent` by the particles' final positions. Particles
/// that reach no shape's bounds and no plane are only measured.
void collideRange(const AdvanceIn& in, const PreparedShape* shapes, int shape_count, float cd, uint32_t begin,
                  uint32_t end, ExtentYZ& extent);

/// y and z extent of particles [begin, end), widening `extent`.
void extentRange(const float* py, const float* pz, uint32_t begin, uint32_t end, ExtentYZ& extent);

/// Names of the instruction sets the passes were built for that this CPU
/// runs, best first (on x86-64: AVX3 for AVX-512, AVX2, SSE4, SSSE3, EMU128).
std::vector<std::string> kernelTargets();

/// Name of the instruction set the passes use now.
std::string kernelTarget();

/// Makes every pass use instruction set `name` (one of kernelTargets());
/// null or empty goes back to the CPU's best. False, and no change, for a
/// name this CPU cannot run. Not while any solver steps.
bool useKernelTarget(const char* name);

}  // namespace nxsph
