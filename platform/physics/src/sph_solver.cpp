// SPH fluid solver.
//
// Formulation: weakly compressible SPH, p = stiffness * (density - rest
// density), clamped at zero so that sparse spray does not clump; the
// symmetric pressure force (p_i/rho_i^2 + p_j/rho_j^2, spiky gradient), a
// viscosity force proportional to the velocity differences (viscosity
// Laplacian), densities with the poly6 kernel; global damping and the speed
// limit that follows from the motion limit; semi-implicit Euler.
//
// Why this and at what sub-step: the demo's constants (stiffness 140 on a
// 1000 kg/m^3 fluid: sound speed ~12 m/s; kernel radius 0.29 m; 21 m/s
// speed limit) make a 0.02 s step cross about one kernel radius. Measured in
// the demo scene at 3000 particles/s after 20 s (fluid_snapshot pictures):
// with one explicit step per 0.02 s the pool never settles (particles keep
// popping out of it as spray over a 30 m disc); capping each step's pressure
// push at a quarter kernel radius stops the spray, but the restless pool
// still creeps out into a one-particle-thick 30 m disc; with two sub-steps
// the jet lands on the sphere and the pool is calm and compact (about 18 m
// across, thickest by the sphere); three look the same as two at 1.5x the
// cost. So the sub-step keeps sound within half a kernel radius and the
// fastest particle within 0.8 of one (two sub-steps for the demo). A
// position-based or predictive-corrective solver would need several
// neighbour passes per step too, and would no longer treat the stiffness as
// the gas constant it is given as.
//
// Neighbours: particles are sorted every sub-step by grid row (y and z cells
// one kernel radius wide over the fluid's bounding box, x left unbounded)
// with a stable counting sort, then by x within each row (insertion sort:
// the order barely changes between sub-steps), each row gathered into the
// new order right after its sort. See sph_kernels.h for the passes that use
// this order and evaluate most pairs once. Every pass splits
// the particles into fixed index ranges per worker thread (the neighbour
// passes by the work each particle took last time, worked out from the
// data, never from timing); per-worker sums are added in worker order, so
// a given thread count always gives bit-identical results.
//
// Lifetimes are counted down at the start of a step's last sub-step; the
// particles that run out are left out of that sub-step's sort, so the live
// particles stay packed at the front of the arrays.
//
// Scaling. A sub-step hands five passes to the workers (row histogram,
// scatter, sort-and-gather, density with pressure, forces with integration
// and collisions); each needs the one before it complete, so each ends in a
// wait for the slowest worker. Inside the last two a worker goes on from the
// neighbour pass to its particles' pressure, or their move, once the workers
// before it are done (the neighbour passes add into later particles only).
// Between the first three the stepping thread alone adds
// up the row histogram (rows x workers entries), gathers the removed ids and
// places the split points. On few cores the neighbour passes dominate and
// scale with the cores, as their split follows each particle's measured
// work. On 8 and more the serial row sum grows with the worker count while
// each worker's share of the passes shrinks, and the scatter and gather
// passes, which move every field of every particle through memory, stop
// gaining once memory bandwidth is shared out. Measured at 2 workers, the
// serial parts take ~0.5 ns per particle-step; growing with the workers
// against a step that shrinks with them, that makes ~5 % of a step at 8
// workers and ~20 % at 16 (an estimate, no such machine here), so at 16
// cores the sort stage, not the kernels, sets the limit. More workers
// than CPUs (oversubscription) cost each pass a scheduler time slice per
// descheduled worker, which is why waiting workers then yield instead of
// spinning.

#include "sph_solver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "sph_collide.h"
#include "sph_kernels.h"
#include "sph_worker_pool.h"

namespace nxsph {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kReferenceStep = 0.02f;  // the motion limit is given per step of this length
constexpr uint32_t kMaxCellsPerAxis = 254; // rows of the grid in y and in z, before the border rows
constexpr uint32_t kDead = ~0u;

// x as an unsigned integer in the same order as the float (NaN past the ends).
uint32_t orderedBits(float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;
}

uint64_t nowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Allocator of the per-particle arrays. Large blocks come straight from the
// system at a page boundary plus a fixed header, so every array would start
// at the same place within a page: element i of all of them then falls into
// the same set of the first-level cache, and a pass that walks twenty arrays
// at once (the gather after the sort, the integration) misses on nearly every
// access (1-thread step 5-25 % slower, the sort twice as slow, measured). Each
// block starts on a cache line at its own offset within the page instead.
template <class T>
struct StaggeredAllocator {
  using value_type = T;
  StaggeredAllocator() = default;
  template <class U>
  StaggeredAllocator(const StaggeredAllocator<U>&) {}
  T* allocate(size_t n) {
    static std::atomic<uint32_t> next{0};
    const size_t stagger = (next.fetch_add(1, std::memory_order_relaxed) * 5u % 64u) * 64u;  // cache lines; 5 and 64 coprime
    char* raw = static_cast<char*>(::operator new(n * sizeof(T) + 2 * 4096 + 64));
    const uintptr_t page = (reinterpret_cast<uintptr_t>(raw) + 64 + 4095) & ~uintptr_t{4095};
    char* p = reinterpret_cast<char*>(page) + stagger;
    std::memcpy(p - sizeof(char*), &raw, sizeof(char*));
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, size_t) {
    char* raw;
    std::memcpy(&raw, reinterpret_cast<char*>(p) - sizeof(char*), sizeof(char*));
    ::operator delete(raw);
  }
  template <class U>
  bool operator==(const StaggeredAllocator<U>&) const { return true; }
};
template <class T>
using ParticleArray = std::vector<T, StaggeredAllocator<T>>;

// Field arrays of one particle set, padded for whole-vector reads.
struct Fields {
  ParticleArray<float> px, py, pz, vx, vy, vz, life;
  ParticleArray<uint32_t> id, row;
  void resize(uint32_t n) {
    for (auto* f : {&px, &py, &pz, &vx, &vy, &vz, &life}) f->assign(n + kLanes, 0.0f);
    id.assign(n, 0);
    row.assign(n + kLanes, 0);
  }
  void swap(Fields& o) {
    px.swap(o.px);
    py.swap(o.py);
    pz.swap(o.pz);
    vx.swap(o.vx);
    vy.swap(o.vy);
    vz.swap(o.vz);
    life.swap(o.life);
    id.swap(o.id);
    row.swap(o.row);
  }
};

using Bounds = ExtentYZ;

}  // namespace

struct SphSolver::Impl {
  SphParams p;
  uint32_t cap = 0;
  uint32_t n = 0;
  WorkerPool pool;
  Fields a, b;  // a: current, b: sort target
  // press: pressure / density^2 scaled by mass and spiky normalisation (see ForceIn).
  ParticleArray<float> rho, press, inv_rho, ox, oy, oz, weight, cost;
  // Sort keys: x as an ordered integer above the particle's index before the sort.
  ParticleArray<uint64_t> xkey;
  std::vector<uint32_t> range_lo, range_hi;  // per worker: the particles its gather pass took
  // Split of the neighbour passes between the workers, balanced by the work
  // each particle took in the last density pass (`cost`, carried through the
  // sort): worker w takes [part[w], part[w + 1]).
  std::vector<uint32_t> part;
  std::vector<double> chunk_weight;  // per worker: weight of its share of the gather pass
  // Per worker: three sum arrays and a scratch list (see sph_kernels.h).
  ParticleArray<float> sums_mem;
  std::vector<GroupRuns> groups_mem;
  std::vector<uint8_t> masks_mem;
  std::vector<uint32_t> index_mem;
  std::vector<uint32_t> group_counts;
  std::vector<Sums> sums;
  ParticleArray<uint32_t> key, removed_buf;
  std::vector<uint32_t> removed, removed_count;
  std::vector<Bounds> bounds;  // per worker: y and z extent of its particles
  bool bounds_known = false;    // `bounds` hold every live particle (set by the advance pass, widened by add)
  StageTimes times;
  std::vector<PreparedShape> prepared;

  // Rows: cy + cz * row_stride, cy in [1, ny], cz in [1, nz]; row 0 and the
  // last ones are empty borders so that every row has nine neighbour rows.
  float inv_h = 0.0f;
  int32_t base_y = 0, base_z = 0;
  uint32_t ny = 1, nz = 1, row_stride = 3, rows = 9;
  std::vector<uint32_t> row_start;  // rows + 1
  std::vector<uint32_t> hist;       // per worker, max rows each
  uint32_t max_rows = 0;

  float h = 0, h2 = 0, poly6 = 0, spiky = 0, visc_lap = 0;

  Impl(const SphParams& params, uint32_t capacity, int threads, const std::vector<uint32_t>& cpus)
      : p(params), cap(capacity), pool(threads, cpus) {
    a.resize(cap);
    b.resize(cap);
    for (auto* f : {&rho, &press, &inv_rho, &ox, &oy, &oz, &weight}) f->assign(cap + kLanes, 0.0f);
    xkey.assign(cap, 0);
    range_lo.assign(static_cast<size_t>(pool.size()), 0);
    range_hi.assign(static_cast<size_t>(pool.size()), 0);
    cost.assign(cap + kLanes, 1.0f);
    part.assign(static_cast<size_t>(pool.size()) + 1, 0);
    chunk_weight.assign(static_cast<size_t>(pool.size()), 0.0);
    const size_t sum_len = static_cast<size_t>(cap) + kLanes, scratch_len = 11 * (static_cast<size_t>(cap) + 128);
    const size_t per_worker = 3 * sum_len + scratch_len;
    sums_mem.assign(per_worker * static_cast<size_t>(pool.size()), 0.0f);
    groups_mem.resize(static_cast<size_t>(cap) * static_cast<size_t>(pool.size()));
    group_counts.assign(static_cast<size_t>(pool.size()), 0);
    // Mask bits: one per packed candidate of each group, plus a few bytes;
    // a group's candidates are each within reach of about 25 groups, so this
    // holds every worker's share in practice (a group that does not fit
    // keeps all its candidates).
    const uint32_t mask_room = 6 * cap + 1024;
    masks_mem.assign(static_cast<size_t>(mask_room) * static_cast<size_t>(pool.size()), 0);
    const size_t index_len = static_cast<size_t>(cap) + 128;
    index_mem.assign(index_len * static_cast<size_t>(pool.size()), 0);
    for (int w = 0; w < pool.size(); ++w) {
      float* base = sums_mem.data() + per_worker * static_cast<size_t>(w);
      sums.push_back(Sums{base, base + sum_len, base + 2 * sum_len, base + 3 * sum_len,
                          groups_mem.data() + static_cast<size_t>(cap) * static_cast<size_t>(w),
                          &group_counts[static_cast<size_t>(w)], cost.data(),
                          masks_mem.data() + static_cast<size_t>(mask_room) * static_cast<size_t>(w), mask_room,
                          index_mem.data() + index_len * static_cast<size_t>(w)});
    }
    key.assign(cap, 0);
    removed.reserve(cap);
    removed_buf.assign(cap, 0);
    removed_count.assign(static_cast<size_t>(pool.size()), 0);
    bounds.resize(static_cast<size_t>(pool.size()));
    max_rows = (kMaxCellsPerAxis + 2) * (kMaxCellsPerAxis + 2);
    row_start.assign(max_rows + 1, 0);
    hist.assign(static_cast<size_t>(max_rows) * static_cast<size_t>(pool.size()), 0);
    h = p.kernel_radius;
    h2 = h * h;
    inv_h = 1.0f / h;
    poly6 = 315.0f / (64.0f * kPi * std::pow(h, 9.0f));
    spiky = 45.0f / (kPi * std::pow(h, 6.0f));
    visc_lap = 45.0f / (kPi * std::pow(h, 6.0f));
  }

  int substepsFor(float dt) const {
    if (p.substeps > 0) return p.substeps;
    const float sound = std::sqrt(std::max(p.stiffness, 0.0f));
    const float fastest = p.motion_limit / kReferenceStep;
    const float by_sound = dt * sound / (0.5f * h), by_speed = dt * fastest / (0.8f * h);
    const int s = static_cast<int>(std::ceil(std::max(by_sound, by_speed) - 1e-4f));
    return std::clamp(s, 1, 16);
  }

  // Row coordinate 1..count of `v` for cells starting at cell `base`
  // (clamped; NaN goes to the first). No floor: v * inv_h - base is >= 0
  // for every particle inside the box the grid was made for.
  static uint32_t cell(float v, float inv_cell, float base, float last) {
    float c = v * inv_cell - base;
    c = c >= 0.0f ? c : 0.0f;
    c = c < last ? c : last;
    return static_cast<uint32_t>(c) + 1;
  }

  // Sorts the particles by row, then by x within each row, leaving out those
  // whose lifetime runs out when `expire_dt` > 0 (their ids go to `removed`).
  void sortByRow(float expire_dt) {
    const int workers = pool.size();
    const uint32_t count = n;
    auto bound = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(count, workers, w, lo, hi);
      Bounds bb{3.4e38f, -3.4e38f, 3.4e38f, -3.4e38f};
      extentRange(a.py.data(), a.pz.data(), lo, hi, bb);
      bounds[static_cast<size_t>(w)] = bb;
    };
    if (!bounds_known) pool.run(bound);
    bounds_known = false;  // used up: advance() measures the moved particles again
    Bounds all{3.4e38f, -3.4e38f, 3.4e38f, -3.4e38f};
    for (const Bounds& bb : bounds) {
      all.lo_y = std::min(all.lo_y, bb.lo_y);
      all.hi_y = std::max(all.hi_y, bb.hi_y);
      all.lo_z = std::min(all.lo_z, bb.lo_z);
      all.hi_z = std::max(all.hi_z, bb.hi_z);
    }
    auto span = [&](float lo, float hi, int32_t& base, uint32_t& cells) {
      if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) {
        base = 0;
        cells = 1;
        return;
      }
      const float l = std::clamp(std::floor(lo * inv_h), -1.0e9f, 1.0e9f);
      const float u = std::clamp(std::floor(hi * inv_h), -1.0e9f, 1.0e9f);
      base = static_cast<int32_t>(l);
      const float c = u - l + 1.0f;
      cells = c >= static_cast<float>(kMaxCellsPerAxis) ? kMaxCellsPerAxis : static_cast<uint32_t>(c);
    };
    span(all.lo_y, all.hi_y, base_y, ny);
    span(all.lo_z, all.hi_z, base_z, nz);
    row_stride = ny + 2;
    rows = row_stride * (nz + 2);

    const float fy = static_cast<float>(base_y), fz = static_cast<float>(base_z);
    const float ly = static_cast<float>(ny - 1), lz = static_cast<float>(nz - 1);
    auto histogram = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(count, workers, w, lo, hi);
      uint32_t* hw = hist.data() + static_cast<size_t>(w) * max_rows;
      std::memset(hw, 0, sizeof(uint32_t) * rows);
      uint32_t dead = 0;
      for (uint32_t i = lo; i < hi; ++i) {
        if (expire_dt > 0.0f) {
          float life = a.life[i];
          if (life > 0.0f) {
            life -= expire_dt;
            a.life[i] = life;
            if (life <= 0.0f) {
              key[i] = kDead;
              removed_buf[lo + dead++] = a.id[i];
              continue;
            }
          }
        }
        const uint32_t k = cell(a.py[i], inv_h, fy, ly) + cell(a.pz[i], inv_h, fz, lz) * row_stride;
        key[i] = k;
        ++hw[k];
      }
      removed_count[static_cast<size_t>(w)] = dead;
    };
    pool.run(histogram);
    const uint64_t serial_start = nowNs();
    uint32_t running = 0;
    for (uint32_t r = 0; r < rows; ++r) {
      row_start[r] = running;
      for (int w = 0; w < workers; ++w) {
        uint32_t& c = hist[static_cast<size_t>(w) * max_rows + r];
        const uint32_t add = c;
        c = running;
        running += add;
      }
    }
    row_start[rows] = running;
    const uint32_t live = running;
    for (int w = 0; w < workers; ++w) {
      uint32_t lo, hi;
      WorkerPool::split(count, workers, w, lo, hi);
      removed.insert(removed.end(), removed_buf.begin() + lo, removed_buf.begin() + lo + removed_count[static_cast<size_t>(w)]);
    }
    times.serial += nowNs() - serial_start;

    auto scatter = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(count, workers, w, lo, hi);
      uint32_t* hw = hist.data() + static_cast<size_t>(w) * max_rows;
      for (uint32_t i = lo; i < hi; ++i) {
        const uint32_t k = key[i];
        if (k == kDead) continue;
        const uint32_t d = hw[k]++;
        xkey[d] = (static_cast<uint64_t>(orderedBits(a.px[i])) << 32) | i;
        b.row[d] = k;
      }
    };
    pool.run(scatter);

    // Within each row by x, then the fields in the new order. A worker takes
    // the rows that start in its share, so that each row is sorted by one
    // worker and then gathered while still in cache.
    auto by_x = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(live, workers, w, lo, hi);
      uint32_t r = static_cast<uint32_t>(std::lower_bound(row_start.begin(), row_start.begin() + rows, lo) - row_start.begin());
      const uint32_t first = r < rows ? row_start[r] : live;
      uint32_t last = first;
      double sum = 0.0;
      for (; r < rows && row_start[r] < hi; ++r) {
        const uint32_t s = row_start[r], e = row_start[r + 1];
        for (uint32_t i = s + 1; i < e; ++i) {
          const uint64_t k = xkey[i];
          if (!(k < xkey[i - 1])) continue;
          uint32_t j = i;
          while (j > s && k < xkey[j - 1]) {
            xkey[j] = xkey[j - 1];
            --j;
          }
          xkey[j] = k;
        }
        for (uint32_t d = s; d < e; ++d) {
          const uint32_t i = static_cast<uint32_t>(xkey[d]);
          b.px[d] = a.px[i];
          b.py[d] = a.py[i];
          b.pz[d] = a.pz[i];
          b.vx[d] = a.vx[i];
          b.vy[d] = a.vy[i];
          b.vz[d] = a.vz[i];
          b.life[d] = a.life[i];
          b.id[d] = a.id[i];
          weight[d] = cost[i];
          sum += weight[d];
        }
        last = e;
      }
      if (lo >= hi) last = first;
      range_lo[static_cast<size_t>(w)] = first;
      range_hi[static_cast<size_t>(w)] = last;
      chunk_weight[static_cast<size_t>(w)] = sum;
    };
    pool.run(by_x);
    a.swap(b);
    n = live;
    const uint64_t balance_start = nowNs();
    balance();
    times.serial += nowNs() - balance_start;
  }

  // Split points with equal total weight, from the per-worker sums of the
  // gather pass (over the ranges each worker gathered): only the chunk a
  // split point falls in is walked.
  void balance() {
    const int workers = pool.size();
    double sum = 0.0;
    for (int w = 0; w < workers; ++w) sum += chunk_weight[static_cast<size_t>(w)];
    part[0] = 0;
    for (int w = 1; w < workers; ++w) {
      const double target = sum * w / workers;
      double before = 0.0;
      int c = 0;
      while (c + 1 < workers && before + chunk_weight[static_cast<size_t>(c)] < target)
        before += chunk_weight[static_cast<size_t>(c++)];
      uint32_t i = range_lo[static_cast<size_t>(c)];
      const uint32_t end = range_hi[static_cast<size_t>(c)];
      while (i < end && before < target) before += weight[i++];
      part[static_cast<size_t>(w)] = std::max(i, part[static_cast<size_t>(w) - 1]);
    }
    part[static_cast<size_t>(workers)] = n;
  }

  NeighbourGrid grid() const {
    NeighbourGrid g;
    g.px = a.px.data();
    g.py = a.py.data();
    g.pz = a.pz.data();
    g.row_of = a.row.data();
    g.row_start = row_start.data();
    int k = 0;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy) g.row_offset[k++] = dy + dz * static_cast<int32_t>(row_stride);
    g.h = h;
    g.h2 = h2;
    g.inv_slot = inv_h;
    return g;
  }

  // First particle of worker w's share of the per-particle work that
  // follows a neighbour pass: its neighbour-pass share rounded down to whole
  // vectors, so that vector stores of two workers never meet.
  uint32_t vectorStart(int w) const {
    if (w >= pool.size()) return n;
    const uint32_t at = part[static_cast<size_t>(w)];
    return at - at % kLanes;
  }

  // The density pass, then density and pressure of each worker's share. A
  // particle's density sums come from its own worker and the earlier ones
  // (the pass adds into later particles only), so a worker goes on to its
  // share's pressure as soon as the workers before it are done.
  void computeDensity() {
    const int workers = pool.size();
    const NeighbourGrid g = grid();
    const uint32_t count = n;
    const PressureIn in{sums.data(),  part.data(),    workers,          p.particle_mass * poly6,
                        p.stiffness,  p.rest_density, p.particle_mass * spiky, rho.data(),
                        inv_rho.data(), press.data()};
    auto job = [&](int w) {
      const uint32_t lo = part[static_cast<size_t>(w)], hi = part[static_cast<size_t>(w) + 1];
      const Sums& mine = sums[static_cast<size_t>(w)];
      std::memset(mine.a + lo, 0, sizeof(float) * (count - lo));
      densityPass(g, mine, lo, hi, count);
      pool.arrive(w);
      pool.waitForEarlier(w);
      pressureRange(in, vectorStart(w), vectorStart(w + 1));
    };
    pool.run(job);
  }

  // The force pass, then integration and collisions of each worker's share,
  // a block at a time so that the block is still in cache for the second
  // half (both touch only the particle itself); also the y and z extent of
  // the result, which the next sort needs. A worker moves its particles once
  // the earlier workers, whose force passes read them and add into their
  // sums, are done; later workers read only particles past its share. Worker
  // 0 times its three parts to split the pass's wall time between the stages.
  void forcesAndAdvance(float sdt, const PreparedShape* shapes, int shape_count) {
    constexpr uint32_t kBlock = 1024;
    const int workers = pool.size();
    const NeighbourGrid g = grid();
    const ForceIn force_in{a.vx.data(), a.vy.data(), a.vz.data(), press.data(), inv_rho.data(),
                           p.viscosity * p.particle_mass * visc_lap};
    AdvanceIn in{a.px.data(), a.py.data(), a.pz.data(), a.vx.data(), a.vy.data(), a.vz.data(),
                 ox.data(),   oy.data(),   oz.data(),   sums.data(), part.data(), workers,
                 sdt,         std::exp(-std::max(p.damping, 0.0f) * sdt),
                 p.motion_limit / kReferenceStep, p.gravity[0], p.gravity[1], p.gravity[2]};
    const float cd = p.collision_distance;
    const uint32_t count = n;
    uint64_t forces_ns = 0, integrate_ns = 0, collide_ns = 0;
    auto job = [&](int w) {
      const uint64_t t_start = w == 0 ? nowNs() : 0;
      {
        const uint32_t lo = part[static_cast<size_t>(w)], hi = part[static_cast<size_t>(w) + 1];
        const Sums& mine = sums[static_cast<size_t>(w)];
        for (float* f : {mine.a, mine.b, mine.c}) std::memset(f + lo, 0, sizeof(float) * (count - lo));
        forcePass(g, force_in, mine, lo, hi, count);
      }
      pool.arrive(w);
      pool.waitForEarlier(w);
      const uint32_t lo = vectorStart(w), hi = vectorStart(w + 1);
      Bounds bb{3.4e38f, -3.4e38f, 3.4e38f, -3.4e38f};
      uint64_t t_integrate = 0, t_collide = 0;
      const uint64_t t_forces = w == 0 ? nowNs() - t_start : 0;
      for (uint32_t b = lo; b < hi; b += kBlock) {
        const uint32_t e = std::min(hi, b + kBlock);
        const uint64_t t0 = w == 0 ? nowNs() : 0;
        integrateRange(in, b, e);
        const uint64_t t1 = w == 0 ? nowNs() : 0;
        collideRange(in, shapes, shape_count, cd, b, e, bb);
        if (w == 0) {
          t_integrate += t1 - t0;
          t_collide += nowNs() - t1;
        }
      }
      bounds[static_cast<size_t>(w)] = bb;
      if (w == 0) {
        forces_ns = t_forces;
        integrate_ns = t_integrate;
        collide_ns = t_collide;
      }
    };
    const uint64_t start = nowNs();
    pool.run(job);
    const uint64_t wall = nowNs() - start;
    const uint64_t own = forces_ns + integrate_ns + collide_ns;
    const uint64_t to_forces = own > 0 ? wall * forces_ns / own : wall;
    const uint64_t to_integration = own > 0 ? wall * integrate_ns / own : 0;
    times.forces += to_forces;
    times.integration += to_integration;
    times.collisions += wall - to_forces - to_integration;
    bounds_known = true;
  }

  void step(float dt, const ColliderShape* shapes, int shape_count) {
    removed.clear();
    if (!(dt > 0.0f)) return;
    const int subs = substepsFor(dt);
    const float sdt = dt / static_cast<float>(subs);
    if (shape_count < 0 || shapes == nullptr) shape_count = 0;
    prepared.resize(static_cast<size_t>(shape_count));
    for (int s = 0; s < subs; ++s) {
      const bool last = s + 1 == subs;
      if (n == 0) break;
      const uint64_t t0 = nowNs();
      sortByRow(last ? dt : 0.0f);
      const uint64_t t1 = nowNs();
      times.neighbours += t1 - t0;
      if (n == 0) break;
      computeDensity();
      times.density += nowNs() - t1;
      const float time_to_end = sdt * static_cast<float>(subs - 1 - s);
      for (int k = 0; k < shape_count; ++k)
        prepared[static_cast<size_t>(k)] = prepareShape(shapes[k], p, time_to_end, sdt);
      forcesAndAdvance(sdt, prepared.data(), shape_count);
    }
  }
};

SphSolver::SphSolver(const SphParams& params, uint32_t capacity, int thread_count,
                     const std::vector<uint32_t>& cpus) {
  int threads = thread_count;
  if (threads <= 0) threads = WorkerPool::cpuCount(cpus);
  impl_ = new Impl(params, capacity, threads, cpus);
}

SphSolver::~SphSolver() { delete impl_; }

uint32_t SphSolver::capacity() const { return impl_->cap; }
uint32_t SphSolver::size() const { return impl_->n; }
int SphSolver::threadCount() const { return impl_->pool.size(); }

bool SphSolver::add(const float position[3], const float velocity[3], float lifetime, uint32_t id) {
  Impl& s = *impl_;
  if (s.n >= s.cap) return false;
  const uint32_t i = s.n++;
  s.a.px[i] = position[0];
  s.a.py[i] = position[1];
  s.a.pz[i] = position[2];
  // The speed limit holds from the start (an emitter may ask for more).
  float v[3] = {velocity[0], velocity[1], velocity[2]};
  const float vmax = s.p.motion_limit / kReferenceStep, v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (v2 > vmax * vmax) {
    const float k = vmax / std::sqrt(v2);
    for (float& c : v) c *= k;
  }
  s.a.vx[i] = v[0];
  s.a.vy[i] = v[1];
  s.a.vz[i] = v[2];
  s.a.life[i] = lifetime > 0.0f ? lifetime : 0.0f;
  s.a.id[i] = id;
  s.rho[i] = s.p.rest_density;
  s.cost[i] = 4.0f;
  if (s.bounds_known) {
    Bounds& bb = s.bounds[0];
    bb.lo_y = std::min(bb.lo_y, position[1]);
    bb.hi_y = std::max(bb.hi_y, position[1]);
    bb.lo_z = std::min(bb.lo_z, position[2]);
    bb.hi_z = std::max(bb.hi_z, position[2]);
  }
  return true;
}

void SphSolver::step(float dt, const ColliderShape* shapes, int shape_count) { impl_->step(dt, shapes, shape_count); }

void SphSolver::saveState(SphState& state) const {
  const Impl& s = *impl_;
  auto take = [&](auto& out, const auto& in) { out.assign(in.begin(), in.begin() + s.n); };
  take(state.px, s.a.px);
  take(state.py, s.a.py);
  take(state.pz, s.a.pz);
  take(state.vx, s.a.vx);
  take(state.vy, s.a.vy);
  take(state.vz, s.a.vz);
  take(state.life, s.a.life);
  take(state.density, s.rho);
  take(state.work, s.cost);
  take(state.id, s.a.id);
}

bool SphSolver::loadState(const SphState& state) {
  Impl& s = *impl_;
  const size_t n = state.id.size();
  for (size_t size : {state.px.size(), state.py.size(), state.pz.size(), state.vx.size(), state.vy.size(),
                      state.vz.size(), state.life.size(), state.density.size(), state.work.size()})
    if (size != n) return false;
  if (n > s.cap) return false;
  auto put = [](auto& out, const auto& in) { std::copy(in.begin(), in.end(), out.begin()); };
  put(s.a.px, state.px);
  put(s.a.py, state.py);
  put(s.a.pz, state.pz);
  put(s.a.vx, state.vx);
  put(s.a.vy, state.vy);
  put(s.a.vz, state.vz);
  put(s.a.life, state.life);
  put(s.rho, state.density);
  put(s.cost, state.work);
  put(s.a.id, state.id);
  s.n = static_cast<uint32_t>(n);
  s.bounds_known = false;
  s.removed.clear();
  return true;
}

const std::vector<uint32_t>& SphSolver::removedIds() const { return impl_->removed; }
const float* SphSolver::positionX() const { return impl_->a.px.data(); }
const float* SphSolver::positionY() const { return impl_->a.py.data(); }
const float* SphSolver::positionZ() const { return impl_->a.pz.data(); }
const float* SphSolver::velocityX() const { return impl_->a.vx.data(); }
const float* SphSolver::velocityY() const { return impl_->a.vy.data(); }
const float* SphSolver::velocityZ() const { return impl_->a.vz.data(); }
const float* SphSolver::density() const { return impl_->rho.data(); }
const float* SphSolver::lifetime() const { return impl_->a.life.data(); }
const uint32_t* SphSolver::ids() const { return impl_->a.id.data(); }
void SphSolver::forEachRange(void (*fn)(void* ctx, uint32_t begin, uint32_t end), void* ctx) {
  const uint32_t count = impl_->n;
  const int workers = impl_->pool.size();
  auto job = [&](int w) {
    uint32_t lo, hi;
    WorkerPool::alignedSplit(count, workers, w, kLanes, lo, hi);
    if (lo < hi) fn(ctx, lo, hi);
  };
  impl_->pool.run(job);
}

StageTimes SphSolver::stageTimes() const {
  StageTimes t = impl_->times;
  const WorkerPool::Times p = impl_->pool.times();
  t.passes = p.runs;
  t.pass_wait = p.wait;
  t.worker_idle = p.idle;
  t.split_imbalance = p.imbalance;
  t.start_delay = p.start_delay;
  t.starts_polling = p.starts[WorkerPool::kPolling];
  t.starts_asleep = p.starts[WorkerPool::kAsleep];
  t.starts_descheduled = p.starts[WorkerPool::kDescheduled];
  static_assert(sizeof t.start_delay_histogram == sizeof p.delays);
  std::memcpy(t.start_delay_histogram, p.delays, sizeof p.delays);
  t.earlier_waits = p.earlier_waits;
  t.earlier_wait = p.earlier_wait;
  return t;
}

void SphSolver::resetStageTimes() {
  impl_->times = StageTimes{};
  impl_->pool.resetTimes();
}

}  // namespace nxsph
