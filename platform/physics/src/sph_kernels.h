#pragma once
// The two neighbour passes of a sub-step, density and forces, over
// particles sorted by grid row (y, z cells one kernel radius wide) and,
// within a row, by x. Particles of a row are taken in small groups (same
// x slot, half a kernel radius wide); a group's neighbours can only lie in
// the 3 x 3 rows around its own, between the group's x extent -/+ h, so they
// are nine runs of consecutive indices, found with pointers that slide along
// each row. Every particle of the group sweeps those runs 16 candidates at
// a time with AVX-512 masks (a scalar version serves other machines; the
// choice is made once, at run time). Every particle gathers from its
// neighbours and writes only its own
// results, in a fixed order: the sums do not depend on the thread split.

#include <cstdint>

namespace nxsph {

/// Candidates per vector step; field arrays carry this many floats of padding.
constexpr uint32_t kLanes = 16;

struct NeighbourGrid {
  const float *px, *py, *pz;
  const uint32_t* row_of;     // row index of each particle
  const uint32_t* row_start;  // first particle of each row, rows + 1 entries
  int32_t row_offset[9];      // index offsets of the 3 x 3 rows around a row
  float h, h2;
  float inv_slot;             // 1 / width of a group's x slot
};


struct DensityOut {
  float *rho, *inv_rho, *press;  // press: pressure / density^2
};

struct DensityConsts {
  float mass_poly6;  // particle mass * poly6 normalisation
  float stiffness, rest_density;
};

struct ForceIn {
  const float *vx, *vy, *vz, *press, *inv_rho;
  float cp;  // particle mass * spiky gradient normalisation
  float cv;  // viscosity * particle mass * viscosity Laplacian normalisation
};

struct ForceOut {
  float *ax, *ay, *az;
};

/// Density, 1 / density and pressure / density^2 of the groups that start in
/// [begin, end) of the `count` particles.
void densityPass(const NeighbourGrid& g, const DensityConsts& c, DensityOut out, uint32_t begin, uint32_t end,
                 uint32_t count);

/// Pressure and viscosity accelerations of the groups that start in [begin, end).
void forcePass(const NeighbourGrid& g, const ForceIn& in, ForceOut out, uint32_t begin, uint32_t end,
               uint32_t count);

}  // namespace nxsph
