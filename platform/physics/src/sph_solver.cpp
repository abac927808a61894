// SPH fluid solver.
//
// Formulation: weakly compressible SPH, p = stiffness * (density - rest
// density), clamped at zero so that sparse spray does not clump; the
// symmetric pressure force, a viscosity force proportional to the velocity
// differences (Laplacian kernel), global damping and the speed limit that
// follows from the motion limit. Densities use the poly6 kernel, pressure
// the spiky gradient, viscosity the viscosity Laplacian. Semi-implicit Euler
// with internal sub-steps.
//
// Neighbours: a periodic grid of cells one kernel radius wide, with the cell
// coordinates wrapped into a fixed torus (x fastest, z slowest), so the key
// of a particle is a small integer and a stable counting sort orders the
// particles by cell every sub-step. The three x-neighbouring cells of a row
// are then one contiguous run of particles, so the 27-cell stencil is nine
// runs. Cells that alias in the torus only add candidates that the distance
// test rejects. Every particle gathers from its neighbours and writes only
// its own fields, so passes split over threads by index range without
// synchronisation, and the result does not depend on the thread count.

#include "sph_solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "sph_collide.h"
#include "sph_worker_pool.h"

namespace nxsph {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kReferenceStep = 0.02f;  // the motion limit is given per step of this length

uint64_t nowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Field arrays of one particle set.
struct Fields {
  std::vector<float> px, py, pz, vx, vy, vz, life;
  std::vector<uint32_t> id, key;
  void resize(uint32_t n) {
    for (auto* f : {&px, &py, &pz, &vx, &vy, &vz, &life}) f->assign(n, 0.0f);
    id.assign(n, 0);
    key.assign(n, 0);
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
    key.swap(o.key);
  }
};

// A run of particle indices [begin, end).
struct Run {
  uint32_t begin, end;
};

}  // namespace

struct SphSolver::Impl {
  SphParams p;
  uint32_t cap = 0;
  uint32_t n = 0;
  WorkerPool pool;
  Fields a, b;  // a: current, b: sort target
  std::vector<float> rho, press, inv_rho, ax, ay, az, ox, oy, oz;
  std::vector<uint32_t> removed;
  StageTimes times;

  // Grid torus: bits per axis, key = x | y << bx | z << (bx + by).
  int bx = 6, by = 5, bz = 6;
  uint32_t nx = 0, ny = 0, nz = 0, table = 0;
  float inv_h = 0.0f;
  std::vector<uint32_t> cell_start;        // table + 1
  std::vector<uint32_t> hist;              // per worker, table entries each
  std::vector<uint32_t> part_sum;          // per worker, for the parallel prefix sum

  // Kernel constants.
  float h = 0, h2 = 0, poly6 = 0, spiky = 0, visc_lap = 0;

  Impl(const SphParams& params, uint32_t capacity, int threads) : p(params), cap(capacity), pool(threads) {
    a.resize(cap);
    b.resize(cap);
    for (auto* f : {&rho, &press, &inv_rho, &ax, &ay, &az, &ox, &oy, &oz}) f->assign(cap, 0.0f);
    removed.reserve(cap);
    if (cap > 65536) bx = 7;
    nx = 1u << bx;
    ny = 1u << by;
    nz = 1u << bz;
    table = 1u << (bx + by + bz);
    cell_start.assign(table + 1, 0);
    hist.assign(static_cast<size_t>(table) * static_cast<size_t>(pool.size()), 0);
    part_sum.assign(static_cast<size_t>(pool.size()) + 1, 0);
    h = p.kernel_radius;
    h2 = h * h;
    inv_h = 1.0f / h;
    poly6 = 315.0f / (64.0f * kPi * std::pow(h, 9.0f));
    spiky = 45.0f / (kPi * std::pow(h, 6.0f));
    visc_lap = 45.0f / (kPi * std::pow(h, 6.0f));
  }

  int substepsFor(float dt) const {
    if (p.substeps > 0) return p.substeps;
    // Sound speed sqrt(stiffness) plus the speed limit must not cross more
    // than a fraction of a kernel radius per sub-step.
    const float speed = std::sqrt(std::max(p.stiffness, 0.0f)) + p.motion_limit / kReferenceStep;
    const float limit = 0.8f * h / std::max(speed, 1e-6f);
    const int s = static_cast<int>(std::ceil(dt / limit - 1e-4f));
    return std::clamp(s, 1, 16);
  }

  uint32_t cellCoord(float v) const {
    float c = std::floor(v * inv_h);
    c = std::clamp(c, -1.0e9f, 1.0e9f);
    if (!(c == c)) c = 0.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(c));
  }

  uint32_t keyOf(float x, float y, float z) const {
    return (cellCoord(x) & (nx - 1)) | ((cellCoord(y) & (ny - 1)) << bx) | ((cellCoord(z) & (nz - 1)) << (bx + by));
  }

  // Stable counting sort of the live particles by cell key, a -> b, then swap.
  void sortByCell() {
    const int workers = pool.size();
    auto count = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(n, workers, w, lo, hi);
      uint32_t* hw = hist.data() + static_cast<size_t>(w) * table;
      std::memset(hw, 0, sizeof(uint32_t) * table);
      for (uint32_t i = lo; i < hi; ++i) {
        const uint32_t k = keyOf(a.px[i], a.py[i], a.pz[i]);
        a.key[i] = k;
        ++hw[k];
      }
    };
    pool.run(count);
    // Prefix sum over (key, worker), keys split between the workers.
    auto partial = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(table, workers, w, lo, hi);
      uint32_t s = 0;
      for (uint32_t k = lo; k < hi; ++k)
        for (int t = 0; t < workers; ++t) s += hist[static_cast<size_t>(t) * table + k];
      part_sum[static_cast<size_t>(w) + 1] = s;
    };
    pool.run(partial);
    part_sum[0] = 0;
    for (int w = 0; w < workers; ++w) part_sum[static_cast<size_t>(w) + 1] += part_sum[static_cast<size_t>(w)];
    auto offsets = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(table, workers, w, lo, hi);
      uint32_t s = part_sum[static_cast<size_t>(w)];
      for (uint32_t k = lo; k < hi; ++k) {
        cell_start[k] = s;
        for (int t = 0; t < workers; ++t) {
          uint32_t& c = hist[static_cast<size_t>(t) * table + k];
          const uint32_t add = c;
          c = s;
          s += add;
        }
      }
    };
    pool.run(offsets);
    cell_start[table] = n;
    auto scatter = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(n, workers, w, lo, hi);
      uint32_t* hw = hist.data() + static_cast<size_t>(w) * table;
      for (uint32_t i = lo; i < hi; ++i) {
        const uint32_t k = a.key[i];
        const uint32_t d = hw[k]++;
        b.px[d] = a.px[i];
        b.py[d] = a.py[i];
        b.pz[d] = a.pz[i];
        b.vx[d] = a.vx[i];
        b.vy[d] = a.vy[i];
        b.vz[d] = a.vz[i];
        b.life[d] = a.life[i];
        b.id[d] = a.id[i];
        b.key[d] = k;
      }
    };
    pool.run(scatter);
    a.swap(b);
  }

  // The runs of particles in the 27 cells around the cell with key `k`.
  int stencil(uint32_t k, Run* runs) const {
    const uint32_t ix = k & (nx - 1), iy = (k >> bx) & (ny - 1), iz = k >> (bx + by);
    int count = 0;
    for (int dz = -1; dz <= 1; ++dz) {
      const uint32_t z = (iz + nz + static_cast<uint32_t>(dz)) & (nz - 1);
      for (int dy = -1; dy <= 1; ++dy) {
        const uint32_t y = (iy + ny + static_cast<uint32_t>(dy)) & (ny - 1);
        const uint32_t base = (y << bx) | (z << (bx + by));
        if (ix >= 1 && ix + 1 < nx) {
          const uint32_t s = cell_start[base + ix - 1], e = cell_start[base + ix + 2];
          if (s < e) runs[count++] = {s, e};
        } else {
          for (int dx = -1; dx <= 1; ++dx) {
            const uint32_t x = (ix + nx + static_cast<uint32_t>(dx)) & (nx - 1);
            const uint32_t s = cell_start[base + x], e = cell_start[base + x + 1];
            if (s < e) runs[count++] = {s, e};
          }
        }
      }
    }
    return count;
  }

  void computeDensity() {
    const int workers = pool.size();
    const float m = p.particle_mass, k = p.stiffness, rho0 = p.rest_density;
    auto job = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(n, workers, w, lo, hi);
      Run runs[27];
      int nruns = 0;
      uint32_t last_key = ~0u;
      for (uint32_t i = lo; i < hi; ++i) {
        if (a.key[i] != last_key) {
          last_key = a.key[i];
          nruns = stencil(last_key, runs);
        }
        const float xi = a.px[i], yi = a.py[i], zi = a.pz[i];
        float sum = 0.0f;
        for (int r = 0; r < nruns; ++r) {
          for (uint32_t j = runs[r].begin; j < runs[r].end; ++j) {
            const float dx = xi - a.px[j], dy = yi - a.py[j], dz = zi - a.pz[j];
            const float q = h2 - (dx * dx + dy * dy + dz * dz);
            if (q > 0.0f) sum += q * q * q;
          }
        }
        const float d = m * poly6 * sum;
        rho[i] = d;
        inv_rho[i] = 1.0f / d;
        const float pr = std::max(k * (d - rho0), 0.0f);
        press[i] = pr / (d * d);
      }
    };
    pool.run(job);
  }

  void computeForces() {
    const int workers = pool.size();
    const float m = p.particle_mass, mu = p.viscosity;
    auto job = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(n, workers, w, lo, hi);
      Run runs[27];
      int nruns = 0;
      uint32_t last_key = ~0u;
      for (uint32_t i = lo; i < hi; ++i) {
        if (a.key[i] != last_key) {
          last_key = a.key[i];
          nruns = stencil(last_key, runs);
        }
        const float xi = a.px[i], yi = a.py[i], zi = a.pz[i];
        const float vxi = a.vx[i], vyi = a.vy[i], vzi = a.vz[i];
        const float pi = press[i];
        float fx = 0, fy = 0, fz = 0, gx = 0, gy = 0, gz = 0;
        for (int r = 0; r < nruns; ++r) {
          for (uint32_t j = runs[r].begin; j < runs[r].end; ++j) {
            const float dx = xi - a.px[j], dy = yi - a.py[j], dz = zi - a.pz[j];
            const float r2 = dx * dx + dy * dy + dz * dz;
            if (r2 >= h2 || r2 <= 1e-12f) continue;
            const float rr = std::sqrt(r2);
            const float hr = h - rr;
            const float fp = (pi + press[j]) * hr * hr / rr;
            fx += fp * dx;
            fy += fp * dy;
            fz += fp * dz;
            const float fv = hr * inv_rho[j];
            gx += fv * (a.vx[j] - vxi);
            gy += fv * (a.vy[j] - vyi);
            gz += fv * (a.vz[j] - vzi);
          }
        }
        const float cp = m * spiky, cv = mu * m * visc_lap * inv_rho[i];
        ax[i] = cp * fx + cv * gx;
        ay[i] = cp * fy + cv * gy;
        az[i] = cp * fz + cv * gz;
      }
    };
    pool.run(job);
  }

  void integrate(float sdt) {
    const int workers = pool.size();
    const float vmax = p.motion_limit / kReferenceStep;
    const float vmax2 = vmax * vmax;
    const float keep = std::exp(-std::max(p.damping, 0.0f) * sdt);
    const float gx = p.gravity[0], gy = p.gravity[1], gz = p.gravity[2];
    auto job = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(n, workers, w, lo, hi);
      for (uint32_t i = lo; i < hi; ++i) {
        float vx = (a.vx[i] + (ax[i] + gx) * sdt) * keep;
        float vy = (a.vy[i] + (ay[i] + gy) * sdt) * keep;
        float vz = (a.vz[i] + (az[i] + gz) * sdt) * keep;
        const float v2 = vx * vx + vy * vy + vz * vz;
        if (v2 > vmax2) {
          const float s = vmax / std::sqrt(v2);
          vx *= s;
          vy *= s;
          vz *= s;
        }
        a.vx[i] = vx;
        a.vy[i] = vy;
        a.vz[i] = vz;
        ox[i] = a.px[i];
        oy[i] = a.py[i];
        oz[i] = a.pz[i];
        a.px[i] += vx * sdt;
        a.py[i] += vy * sdt;
        a.pz[i] += vz * sdt;
      }
    };
    pool.run(job);
  }

  void collide(const PreparedShape* shapes, int count, float sdt) {
    if (count <= 0) return;
    const int workers = pool.size();
    const float cd = p.collision_distance;
    auto job = [&](int w) {
      uint32_t lo, hi;
      WorkerPool::split(n, workers, w, lo, hi);
      for (uint32_t i = lo; i < hi; ++i) {
        float x[3] = {a.px[i], a.py[i], a.pz[i]};
        float v[3] = {a.vx[i], a.vy[i], a.vz[i]};
        const float x0[3] = {ox[i], oy[i], oz[i]};
        // A particle pushed by one shape into another is checked again,
        // until nothing moves it. In the narrow wedge where the sphere
        // rests on the ground this may not settle; planes go last then, so
        // nothing ever ends below the ground.
        bool moved = true;
        for (int pass = 0; pass < 8 && moved; ++pass) {
          moved = false;
          for (int s = 0; s < count; ++s) moved |= collideOne(shapes[s], cd, x, v, x0, sdt);
        }
        if (moved)
          for (int s = 0; s < count; ++s)
            if (shapes[s].kind == ColliderShape::Plane) collideOne(shapes[s], cd, x, v, x0, sdt);
        a.px[i] = x[0];
        a.py[i] = x[1];
        a.pz[i] = x[2];
        a.vx[i] = v[0];
        a.vy[i] = v[1];
        a.vz[i] = v[2];
      }
    };
    pool.run(job);
  }

  // Counts lifetimes down by `dt`, then drops the particles whose time ran
  // out, keeping the order of the others.
  void expire(float dt) {
    removed.clear();
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
      float life = a.life[i];
      if (life > 0.0f) {
        life -= dt;
        if (life <= 0.0f) {
          removed.push_back(a.id[i]);
          continue;
        }
      }
      if (out != i) {
        a.px[out] = a.px[i];
        a.py[out] = a.py[i];
        a.pz[out] = a.pz[i];
        a.vx[out] = a.vx[i];
        a.vy[out] = a.vy[i];
        a.vz[out] = a.vz[i];
        a.id[out] = a.id[i];
        a.key[out] = a.key[i];
        rho[out] = rho[i];
      }
      a.life[out] = life;
      ++out;
    }
    n = out;
  }

  std::vector<PreparedShape> prepared;

  void step(float dt, const ColliderShape* shapes, int shape_count) {
    removed.clear();
    if (!(dt > 0.0f)) return;
    const int subs = substepsFor(dt);
    const float sdt = dt / static_cast<float>(subs);
    if (shape_count < 0 || shapes == nullptr) shape_count = 0;
    prepared.resize(static_cast<size_t>(shape_count));
    for (int s = 0; s < subs; ++s) {
      if (n > 0) {
        uint64_t t0 = nowNs();
        sortByCell();
        uint64_t t1 = nowNs();
        times.neighbours += t1 - t0;
        computeDensity();
        uint64_t t2 = nowNs();
        times.density += t2 - t1;
        computeForces();
        uint64_t t3 = nowNs();
        times.forces += t3 - t2;
        integrate(sdt);
        uint64_t t4 = nowNs();
        times.integration += t4 - t3;
        const float time_to_end = sdt * static_cast<float>(subs - 1 - s);
        for (int k = 0; k < shape_count; ++k) prepared[static_cast<size_t>(k)] = prepareShape(shapes[k], p, time_to_end, sdt);
        collide(prepared.data(), shape_count, sdt);
        times.collisions += nowNs() - t4;
      }
    }
    const uint64_t t5 = nowNs();
    expire(dt);
    times.integration += nowNs() - t5;
  }
};

SphSolver::SphSolver(const SphParams& params, uint32_t capacity, int thread_count) {
  int threads = thread_count;
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  impl_ = new Impl(params, capacity, threads);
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
  s.a.vx[i] = velocity[0];
  s.a.vy[i] = velocity[1];
  s.a.vz[i] = velocity[2];
  s.a.life[i] = lifetime > 0.0f ? lifetime : 0.0f;
  s.a.id[i] = id;
  s.a.key[i] = 0;
  s.rho[i] = s.p.rest_density;
  return true;
}

void SphSolver::step(float dt, const ColliderShape* shapes, int shape_count) { impl_->step(dt, shapes, shape_count); }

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
const StageTimes& SphSolver::stageTimes() const { return impl_->times; }
void SphSolver::resetStageTimes() { impl_->times = StageTimes{}; }

}  // namespace nxsph
