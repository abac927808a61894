/*
 * Advances a fixed set of particles with a weakly compressible SPH scheme. The constructor copies
 * the caller's position and velocity arrays and precomputes the kernel constants. Each step() runs
 * two 0.01 s sub-steps, and each sub-step does four things in order: rebuild the grid and permute
 * every particle array into cell order, compute density and pressure for all particles, sum pair
 * forces from those pressures, then integrate and resolve collisions. Because of the permutation,
 * index i no longer names the same particle after a sub-step.
 */
#pragma once
// A plain weakly compressible SPH step, the way a straightforward solver
// writes it, to measure ours against in the same run: a uniform grid built
// with a counting sort, one density pass and one force pass over the 27
// cells around each particle (every pair evaluated from both sides), scalar
// C++ with OpenMP loops, semi-implicit Euler, the ground plane and the
// sphere as collision shapes. Same constants, the same two sub-steps per
// 0.02 s step and the same formulas as the solver, so both do the same
// physics on the same particles.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/physics/src/sph_solver.h"

class PlainWcsph {
public:
  PlainWcsph(const nxsph::SphParams& p, const float* px, const float* py, const float* pz, const float* vx,
             const float* vy, const float* vz, uint32_t n)
      : p_(p), n_(n) {
    for (auto* f : {&x_, &y_, &z_, &vx_, &vy_, &vz_, &rho_, &press_, &ax_, &ay_, &az_, &tx_, &ty_, &tz_, &tvx_,
                    &tvy_, &tvz_})
      f->resize(n);
    std::copy(px, px + n, x_.begin());
    std::copy(py, py + n, y_.begin());
    std::copy(pz, pz + n, z_.begin());
    std::copy(vx, vx + n, vx_.begin());
    std::copy(vy, vy + n, vy_.begin());
    std::copy(vz, vz + n, vz_.begin());
    cell_of_.resize(n);
    order_.resize(n);
    const float h = p.kernel_radius, pi = 3.14159265358979323846f;
    h2_ = h * h;
    // Kernel normalisations for poly6 and the spiky gradient; with h = 1 they are 315/(64π) ≈
    // 1.567 and 45/π ≈ 14.32.
    poly6_ = 315.0f / (64.0f * pi * std::pow(h, 9.0f));
    spiky_ = 45.0f / (pi * std::pow(h, 6.0f));
  }

  uint32_t size() const { return n_; }

  /// One 0.02 s step on `threads` OpenMP threads (two sub-steps, as the solver takes them).
  void step(int threads) {
    omp_set_num_threads(threads);
    for (int s = 0; s < 2; ++s) subStep(0.01f);
  }

private:
  void buildGrid() {
    // Near the float limits, so the first coordinate seen on each axis replaces them.
    float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
    const int n = static_cast<int>(n_);
#pragma omp parallel for reduction(min : lo[:3]) reduction(max : hi[:3])
    for (int i = 0; i < n; ++i) {
      lo[0] = std::min(lo[0], x_[i]);
      lo[1] = std::min(lo[1], y_[i]);
      lo[2] = std::min(lo[2], z_[i]);
      hi[0] = std::max(hi[0], x_[i]);
      hi[1] = std::max(hi[1], y_[i]);
      hi[2] = std::max(hi[2], z_[i]);
    }
    const float h = p_.kernel_radius;
    for (int k = 0; k < 3; ++k) {
      origin_[k] = lo[k];
      // One cell per kernel radius plus one, so the top coordinate still gets a cell. For example,
      // an extent of 5.3 with h = 1 gives 6 cells. The 256 cap bounds the grid, and axisCell
      // clamps anything beyond it into the edge cells.
      dim_[k] = std::clamp(static_cast<int>((hi[k] - lo[k]) / h) + 1, 1, 256);
    }
    const size_t cells = static_cast<size_t>(dim_[0]) * dim_[1] * dim_[2];
    start_.assign(cells + 1, 0);
#pragma omp parallel for
    for (int i = 0; i < n; ++i) cell_of_[i] = cellIndex(x_[i], y_[i], z_[i]);
    // Counting sort: each cell's count goes to the slot after it. The prefix sum then makes
    // start_[c] the first sorted slot of cell c and start_[cells] equal to n. For example, counts
    // {2,0,3} become {0,2,2,5}.
    for (int i = 0; i < n; ++i) ++start_[cell_of_[i] + 1];
    for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
    // Copies of the cell starts act as write cursors, so order_ lists original indices grouped by
    // cell, in rising index order within each cell.
    std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
    for (int i = 0; i < n; ++i) order_[fill[cell_of_[i]]++] = static_cast<uint32_t>(i);
    // Particles in cell order, so that neighbours are close in memory.
#pragma omp parallel for
    for (int d = 0; d < n; ++d) {
      const uint32_t i = order_[d];
      tx_[d] = x_[i];
      ty_[d] = y_[i];
      tz_[d] = z_[i];
      tvx_[d] = vx_[i];
      tvy_[d] = vy_[i];
      tvz_[d] = vz_[i];
    }
    // After the swaps the reordered copies are live. rho_, press_ and the acceleration arrays are
    // fully rewritten later in this order, so they need no permuting.
    x_.swap(tx_);
    y_.swap(ty_);
    z_.swap(tz_);
    vx_.swap(tvx_);
    vy_.swap(tvy_);
    vz_.swap(tvz_);
  }

  int axisCell(float v, int k) const {
    return std::clamp(static_cast<int>((v - origin_[k]) / p_.kernel_radius), 0, dim_[k] - 1);
  }

  uint32_t cellIndex(float x, float y, float z) const {
    // x varies fastest, so the x cells of one (y, z) row are adjacent in start_, which
    // forNeighbours depends on.
    return static_cast<uint32_t>((axisCell(z, 2) * dim_[1] + axisCell(y, 1)) * dim_[0] + axisCell(x, 0));
  }

  // Calls fn(j) for every particle in the 27 cells around particle i's.
  template <class Fn>
  void forNeighbours(int i, Fn&& fn) const {
    const int cx = axisCell(x_[i], 0), cy = axisCell(y_[i], 1), cz = axisCell(z_[i], 2);
    for (int z = std::max(cz - 1, 0); z <= std::min(cz + 1, dim_[2] - 1); ++z)
      for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, dim_[1] - 1); ++y) {
        const int row = (z * dim_[1] + y) * dim_[0];
        // One contiguous range covers the up to three x cells of the row; the +1 reads the end of
        // the last one. With cx = 0, only cells 0 and 1 are scanned.
        const uint32_t b = start_[row + std::max(cx - 1, 0)], e = start_[row + std::min(cx + 1, dim_[0] - 1) + 1];
        for (uint32_t j = b; j < e; ++j) fn(static_cast<int>(j));
      }
  }

  void subStep(float dt) {
    buildGrid();
    const int n = static_cast<int>(n_);
    const float h = p_.kernel_radius, mass = p_.particle_mass;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
      // Starts at h^6, the value of (h² − r²)³ at r = 0, because the loop skips j == i.
      float sum = h2_ * h2_ * h2_;
      forNeighbours(i, [&](int j) {
        const float dx = x_[i] - x_[j], dy = y_[i] - y_[j], dz = z_[i] - z_[j];
        const float q = h2_ - (dx * dx + dy * dy + dz * dz);
        if (q > 0.0f && j != i) sum += q * q * q;
      });
      rho_[i] = mass * poly6_ * sum;
      const float pr = p_.stiffness * (rho_[i] - p_.rest_density);
      // Stores pressure already scaled by mass, spiky_ and 1/ρ², and zero below rest density, so
      // particles only push apart. The force pass adds both sides' values.
      press_[i] = pr > 0.0f ? mass * spiky_ * pr / (rho_[i] * rho_[i]) : 0.0f;
    }
    const float cv = p_.viscosity * mass * spiky_;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
      float fx = 0.0f, fy = 0.0f, fz = 0.0f;
      forNeighbours(i, [&](int j) {
        const float dx = x_[i] - x_[j], dy = y_[i] - y_[j], dz = z_[i] - z_[j];
        const float r2 = dx * dx + dy * dy + dz * dz;
        // Skips pairs outside the kernel and coincident pairs, which would divide by r = 0.
        if (r2 >= h2_ || r2 <= 1e-12f) return;
        const float r = std::sqrt(r2), hr = h - r;
        const float fp = (press_[i] + press_[j]) * hr * hr / r, fv = cv / rho_[i] * hr / rho_[j];
        fx += fp * dx + fv * (vx_[j] - vx_[i]);
        fy += fp * dy + fv * (vy_[j] - vy_[i]);
        fz += fp * dz + fv * (vz_[j] - vz_[i]);
      });
      ax_[i] = fx;
      ay_[i] = fy;
      az_[i] = fz;
    }
    // keep applies exponential damping over dt. vmax turns the per-step motion limit into a speed
    // over the 0.02 s step; a limit of 0.1 gives 5 per second.
    const float keep = std::exp(-p_.damping * dt), vmax = p_.motion_limit / 0.02f, cd = p_.collision_distance;
    // A sphere of radius 2 centred at (0, 2, 4); reach pads it by the collision distance.
    const float sphere[3] = {0.0f, 2.0f, 4.0f}, reach = 2.0f + cd;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
      float v[3] = {(vx_[i] + (ax_[i] + p_.gravity[0]) * dt) * keep, (vy_[i] + (ay_[i] + p_.gravity[1]) * dt) * keep,
                    (vz_[i] + (az_[i] + p_.gravity[2]) * dt) * keep};
      const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (speed > vmax)
        for (float& c : v) c *= vmax / speed;
      float x[3] = {x_[i] + v[0] * dt, y_[i] + v[1] * dt, z_[i] + v[2] * dt};
      const float d[3] = {x[0] - sphere[0], x[1] - sphere[1], x[2] - sphere[2]};
      const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      // A particle inside reach is moved onto its surface. Only the inward normal velocity is
      // removed, so tangential motion is kept. The lower bound avoids dividing by zero at the
      // centre.
      if (d2 < reach * reach && d2 > 1e-12f) {
        const float len = std::sqrt(d2), vn = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len;
        for (int k = 0; k < 3; ++k) {
          x[k] = sphere[k] + d[k] / len * reach;
          if (vn < 0.0f) v[k] -= vn * d[k] / len;
        }
      }
      // The ground is the plane y = cd; only downward velocity is cancelled, so rebounds are kept.
      if (x[1] < cd) {
        x[1] = cd;
        if (v[1] < 0.0f) v[1] = 0.0f;
      }
      x_[i] = x[0];
      y_[i] = x[1];
      z_[i] = x[2];
      vx_[i] = v[0];
      vy_[i] = v[1];
      vz_[i] = v[2];
    }
  }

  nxsph::SphParams p_;
  uint32_t n_;
  float h2_ = 0, poly6_ = 0, spiky_ = 0;
  float origin_[3] = {0, 0, 0};
  int dim_[3] = {1, 1, 1};
  std::vector<float> x_, y_, z_, vx_, vy_, vz_, rho_, press_, ax_, ay_, az_, tx_, ty_, tz_, tvx_, tvy_, tvz_;
  std::vector<uint32_t> cell_of_, order_, start_;
};
