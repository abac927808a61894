#include "sph_kernels.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 headers pass an unset "undefined" vector as the merge
// source of unmasked intrinsics (rsqrt14, reduce_add), which trips its own
// maybe-uninitialized warning in every caller.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#define SPH_HAVE_AVX512 1
#endif

namespace nxsph {
namespace {

#define SPH_INLINE inline __attribute__((always_inline))

SPH_INLINE int32_t slotOf(const NeighbourGrid& g, uint32_t i) {
  const float s = g.px[i] * g.inv_slot;
  return s > -1.0e9f && s < 1.0e9f ? static_cast<int32_t>(std::floor(s)) : 0;
}

// Groups: runs of particles with the same row and x slot. Walks the groups
// that start in [begin, end) and hands each one's neighbour runs over.
struct GroupWalker {
  const NeighbourGrid& g;
  uint32_t lo[9], hi[9], stop[9];
  uint32_t row = ~0u;

  explicit GroupWalker(const NeighbourGrid& grid) : g(grid) {}

  static bool startsGroup(const NeighbourGrid& g, uint32_t i) {
    return i == 0 || g.row_of[i] != g.row_of[i - 1] || slotOf(g, i) != slotOf(g, i - 1);
  }

  // First group start at or after `i`.
  static uint32_t firstStart(const NeighbourGrid& g, uint32_t i, uint32_t count) {
    while (i < count && !startsGroup(g, i)) ++i;
    return i;
  }

  // End of the group starting at `i`.
  static uint32_t groupEnd(const NeighbourGrid& g, uint32_t i, uint32_t count) {
    const uint32_t r = g.row_of[i];
    const int32_t slot = slotOf(g, i);
    uint32_t e = i + 1;
    while (e < count && g.row_of[e] == r && slotOf(g, e) == slot) ++e;
    return e;
  }

  // Moves the nine runs to cover x in [x_first - h, x_last + h] around row `r`.
  void cover(uint32_t r, float x_first, float x_last) {
    if (r != row) {
      row = r;
      for (int k = 0; k < 9; ++k) {
        const uint32_t rr = static_cast<uint32_t>(static_cast<int32_t>(r) + g.row_offset[k]);
        lo[k] = hi[k] = g.row_start[rr];
        stop[k] = g.row_start[rr + 1];
      }
    }
    const float a = x_first - g.h, b = x_last + g.h;
    for (int k = 0; k < 9; ++k) {
      uint32_t l = lo[k];
      const uint32_t e = stop[k];
      while (l < e && g.px[l] < a) ++l;
      uint32_t u = hi[k] < l ? l : hi[k];
      while (u < e && g.px[u] <= b) ++u;
      lo[k] = l;
      hi[k] = u;
    }
  }
};

// Scalar versions, for machines without AVX-512: every particle gathers
// from all nine rows and writes its own sums only.
void densityScalar(const NeighbourGrid& g, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
  GroupWalker walk(g);
  for (uint32_t i0 = GroupWalker::firstStart(g, begin, count); i0 < end && i0 < count;) {
    const uint32_t i1 = GroupWalker::groupEnd(g, i0, count);
    walk.cover(g.row_of[i0], g.px[i0], g.px[i1 - 1]);
    for (uint32_t i = i0; i < i1; ++i) {
      const float xi = g.px[i], yi = g.py[i], zi = g.pz[i];
      float acc = 0.0f;
      for (int k = 0; k < 9; ++k)
        for (uint32_t j = walk.lo[k]; j < walk.hi[k]; ++j) {
          const float dx = xi - g.px[j], dy = yi - g.py[j], dz = zi - g.pz[j];
          const float q = g.h2 - (dx * dx + dy * dy + dz * dz);
          if (q > 0.0f && j != i) acc += q * q * q;
        }
      sums.a[i] += acc;
      sums.cost[i] = 1.0f;
    }
    i0 = i1;
  }
}

void forceScalar(const NeighbourGrid& g, const ForceIn& in, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
  GroupWalker walk(g);
  for (uint32_t i0 = GroupWalker::firstStart(g, begin, count); i0 < end && i0 < count;) {
    const uint32_t i1 = GroupWalker::groupEnd(g, i0, count);
    walk.cover(g.row_of[i0], g.px[i0], g.px[i1 - 1]);
    for (uint32_t i = i0; i < i1; ++i) {
      const float xi = g.px[i], yi = g.py[i], zi = g.pz[i];
      const float vxi = in.vx[i], vyi = in.vy[i], vzi = in.vz[i], pi = in.press[i];
      const float cvi = in.cv * in.inv_rho[i];
      float fx = 0, fy = 0, fz = 0;
      for (int k = 0; k < 9; ++k)
        for (uint32_t j = walk.lo[k]; j < walk.hi[k]; ++j) {
          const float dx = xi - g.px[j], dy = yi - g.py[j], dz = zi - g.pz[j];
          const float r2 = dx * dx + dy * dy + dz * dz;
          if (r2 >= g.h2 || r2 <= 1e-12f) continue;
          const float r = std::sqrt(r2);
          const float hr = g.h - r;
          const float fp = (pi + in.press[j]) * hr * hr / r;
          const float fv = cvi * hr * in.inv_rho[j];
          fx += fp * dx + fv * (in.vx[j] - vxi);
          fy += fp * dy + fv * (in.vy[j] - vyi);
          fz += fp * dz + fv * (in.vz[j] - vzi);
        }
      sums.a[i] += fx;
      sums.b[i] += fy;
      sums.c[i] += fz;
    }
    i0 = i1;
  }
}

#ifdef SPH_HAVE_AVX512
#define SPH_AVX512 __attribute__((target("avx512f")))

SPH_AVX512 inline __mmask16 tailMask(uint32_t count) {
  return count >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << count) - 1u);
}

// The runs a group meets once per pair: the rest of its own row after the
// group, and the four rows after its own.
inline GroupRuns forwardRuns(const GroupWalker& w, uint32_t i0, uint32_t i1) {
  GroupRuns r;
  r.i0 = i0;
  r.i1 = i1;
  // Row offsets ascend with k; k = 4 is the own row, 5..8 come after it.
  r.lo[0] = i1;
  r.hi[0] = w.hi[4] > i1 ? w.hi[4] : i1;
  for (int k = 1; k < 5; ++k) {
    r.lo[k] = w.lo[4 + k];
    r.hi[k] = w.hi[4 + k];
  }
  return r;
}

// First index in [i, e) whose x is not below `a` (rows are sorted by x),
// 16 positions per step.
SPH_AVX512 inline uint32_t skipBelow(const float* px, uint32_t i, uint32_t e, __m512 a) {
  while (i < e) {
    const __mmask16 m = tailMask(e - i);
    const __mmask16 below = _mm512_mask_cmp_ps_mask(m, _mm512_maskz_loadu_ps(m, px + i), a, _CMP_LT_OQ);
    const uint32_t n = static_cast<uint32_t>(__builtin_popcount(below));
    i += n;
    if (n < 16) break;
  }
  return i;
}

// First index in [i, e) whose x is above `b`.
SPH_AVX512 inline uint32_t skipUpTo(const float* px, uint32_t i, uint32_t e, __m512 b) {
  while (i < e) {
    const __mmask16 m = tailMask(e - i);
    const __mmask16 upto = _mm512_mask_cmp_ps_mask(m, _mm512_maskz_loadu_ps(m, px + i), b, _CMP_LE_OQ);
    const uint32_t n = static_cast<uint32_t>(__builtin_popcount(upto));
    i += n;
    if (n < 16) break;
  }
  return i;
}

// GroupWalker::cover for the rows the once-per-pair passes use: the end of
// the own row's run and both ends of the four rows after it.
SPH_AVX512 inline void coverForward(GroupWalker& w, uint32_t r, float x_first, float x_last) {
  const NeighbourGrid& g = w.g;
  if (r != w.row) {
    w.row = r;
    for (int k = 4; k < 9; ++k) {
      const uint32_t rr = static_cast<uint32_t>(static_cast<int32_t>(r) + g.row_offset[k]);
      w.lo[k] = w.hi[k] = g.row_start[rr];
      w.stop[k] = g.row_start[rr + 1];
    }
  }
  const __m512 a = _mm512_set1_ps(x_first - g.h), b = _mm512_set1_ps(x_last + g.h);
  for (int k = 4; k < 9; ++k) {
    const uint32_t l = k == 4 ? w.lo[k] : skipBelow(g.px, w.lo[k], w.stop[k], a);
    w.lo[k] = l;
    w.hi[k] = skipUpTo(g.px, w.hi[k] < l ? l : w.hi[k], w.stop[k], b);
  }
}

// Packs runs [lo[k], hi[k]) of the `n` arrays in `src` back to back into
// `dst`; `start` gets each run's place; returns the packed length.
template <int N>
SPH_AVX512 inline uint32_t packRuns(const GroupRuns& runs, const float* const (&src)[N], float* const (&dst)[N],
                                    uint32_t (&start)[5]) {
  uint32_t total = 0;
  for (int k = 0; k < 5; ++k) {
    start[k] = total;
    const uint32_t hi = runs.hi[k];
    for (uint32_t j = runs.lo[k], t = total; j < hi; j += 16, t += 16) {
      const __mmask16 m = tailMask(hi - j);
      for (int f = 0; f < N; ++f) _mm512_storeu_ps(dst[f] + t, _mm512_maskz_loadu_ps(m, src[f] + j));
    }
    total += hi - runs.lo[k];
  }
  return total;
}

// Adds the packed shares back into the sums of the runs' particles.
template <int N>
SPH_AVX512 inline void unpackAdd(const GroupRuns& runs, const uint32_t (&start)[5], const float* const (&share)[N],
                                 float* const (&sum)[N]) {
  for (int k = 0; k < 5; ++k) {
    const uint32_t hi = runs.hi[k];
    for (uint32_t j = runs.lo[k], t = start[k]; j < hi; j += 16, t += 16) {
      const __mmask16 m = tailMask(hi - j);
      for (int f = 0; f < N; ++f)
        _mm512_mask_storeu_ps(sum[f] + j, m,
                              _mm512_add_ps(_mm512_maskz_loadu_ps(m, sum[f] + j), _mm512_loadu_ps(share[f] + t)));
    }
  }
}

// The poly6 term (h^2 - r^2)^3 of 16 candidates, zero outside the radius and `m`.
SPH_AVX512 inline __m512 poly6Term(__m512 cx, __m512 cy, __m512 cz, __mmask16 m, __m512 xi, __m512 yi, __m512 zi,
                                   __m512 h2) {
  const __m512 dx = _mm512_sub_ps(xi, cx), dy = _mm512_sub_ps(yi, cy), dz = _mm512_sub_ps(zi, cz);
  const __m512 q = _mm512_sub_ps(h2, _mm512_fmadd_ps(dz, dz, _mm512_fmadd_ps(dy, dy, _mm512_mul_ps(dx, dx))));
  const __mmask16 in = _mm512_mask_cmp_ps_mask(m, q, _mm512_setzero_ps(), _CMP_GT_OQ);
  return _mm512_maskz_mul_ps(in, _mm512_mul_ps(q, q), q);
}

// Density terms of particle i with the rest of its group, [i + 1, i1): the
// neighbours' shares go straight to their sums.
SPH_AVX512 inline __m512 groupDensity(const NeighbourGrid& g, Sums& sums, uint32_t i, uint32_t i1, __m512 xi,
                                      __m512 yi, __m512 zi, __m512 h2) {
  __m512 acc = _mm512_setzero_ps();
  for (uint32_t j = i + 1; j < i1; j += 16) {
    const __mmask16 m = tailMask(i1 - j);
    const __m512 w = poly6Term(_mm512_maskz_loadu_ps(m, g.px + j), _mm512_maskz_loadu_ps(m, g.py + j),
                               _mm512_maskz_loadu_ps(m, g.pz + j), m, xi, yi, zi, h2);
    acc = _mm512_add_ps(acc, w);
    _mm512_mask_storeu_ps(sums.a + j, m, _mm512_add_ps(_mm512_maskz_loadu_ps(m, sums.a + j), w));
  }
  return acc;
}

SPH_AVX512 void densityAvx512(const NeighbourGrid& g, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
  GroupWalker walk(g);
  const __m512 h2 = _mm512_set1_ps(g.h2), zero = _mm512_setzero_ps();
  const size_t stride = static_cast<size_t>(count) + 128;
  float* const share = sums.scratch;
  float* const px = share + stride;
  float* const py = px + stride;
  float* const pz = py + stride;
  const float* const src[3] = {g.px, g.py, g.pz};
  float* const dst[3] = {px, py, pz};
  const float* const shares[1] = {share};
  float* const targets[1] = {sums.a};
  uint32_t groups = 0;
  for (uint32_t i0 = GroupWalker::firstStart(g, begin, count); i0 < end && i0 < count;) {
    const uint32_t i1 = GroupWalker::groupEnd(g, i0, count);
    coverForward(walk, g.row_of[i0], g.px[i0], g.px[i1 - 1]);
    const GroupRuns runs = forwardRuns(walk, i0, i1);
    sums.groups[groups++] = runs;
    uint32_t start[5];
    const uint32_t total = packRuns<3>(runs, src, dst, start);
    const float work = 2.0f + static_cast<float>(total + (i1 - i0)) * (1.0f / 16.0f);
    for (uint32_t t = 0; t < total; t += 16) _mm512_storeu_ps(share + t, zero);
    for (uint32_t i = i0; i < i1; ++i) sums.cost[i] = work;
    // Two particles at a time share each packed candidate load.
    uint32_t i = i0;
    for (; i + 1 < i1; i += 2) {
      const __m512 xa = _mm512_set1_ps(g.px[i]), ya = _mm512_set1_ps(g.py[i]), za = _mm512_set1_ps(g.pz[i]);
      const __m512 xb = _mm512_set1_ps(g.px[i + 1]), yb = _mm512_set1_ps(g.py[i + 1]), zb = _mm512_set1_ps(g.pz[i + 1]);
      __m512 acc_a = groupDensity(g, sums, i, i1, xa, ya, za, h2);
      __m512 acc_b = groupDensity(g, sums, i + 1, i1, xb, yb, zb, h2);
      for (uint32_t t = 0; t < total; t += 16) {
        const __mmask16 m = tailMask(total - t);
        const __m512 cx = _mm512_maskz_loadu_ps(m, px + t), cy = _mm512_maskz_loadu_ps(m, py + t),
                     cz = _mm512_maskz_loadu_ps(m, pz + t);
        const __m512 wa = poly6Term(cx, cy, cz, m, xa, ya, za, h2), wb = poly6Term(cx, cy, cz, m, xb, yb, zb, h2);
        acc_a = _mm512_add_ps(acc_a, wa);
        acc_b = _mm512_add_ps(acc_b, wb);
        _mm512_storeu_ps(share + t, _mm512_add_ps(_mm512_loadu_ps(share + t), _mm512_add_ps(wa, wb)));
      }
      sums.a[i] += _mm512_reduce_add_ps(acc_a);
      sums.a[i + 1] += _mm512_reduce_add_ps(acc_b);
    }
    if (i < i1) {
      const __m512 xa = _mm512_set1_ps(g.px[i]), ya = _mm512_set1_ps(g.py[i]), za = _mm512_set1_ps(g.pz[i]);
      __m512 acc_a = groupDensity(g, sums, i, i1, xa, ya, za, h2);
      for (uint32_t t = 0; t < total; t += 16) {
        const __mmask16 m = tailMask(total - t);
        const __m512 wa = poly6Term(_mm512_maskz_loadu_ps(m, px + t), _mm512_maskz_loadu_ps(m, py + t),
                                    _mm512_maskz_loadu_ps(m, pz + t), m, xa, ya, za, h2);
        acc_a = _mm512_add_ps(acc_a, wa);
        _mm512_storeu_ps(share + t, _mm512_add_ps(_mm512_loadu_ps(share + t), wa));
      }
      sums.a[i] += _mm512_reduce_add_ps(acc_a);
    }
    unpackAdd<1>(runs, start, shares, targets);
    i0 = i1;
  }
  *sums.group_count = groups;
}

// One pair vector's acceleration on particle i (its negative acts on j), for
// the 16 candidates at index j of the field arrays in `f`.
struct Fields8 {
  const float *x, *y, *z, *vx, *vy, *vz, *press, *inv_rho;
};

struct PairForce {
  __m512 x, y, z;
};

// The 16 candidates at index j of the field arrays in `f`, zero outside `m`.
struct Candidates {
  __m512 x, y, z, vx, vy, vz, press, inv_rho;
  __mmask16 m;
};

SPH_AVX512 inline Candidates loadCandidates(const Fields8& f, uint32_t j, __mmask16 m) {
  Candidates c;
  c.m = m;
  c.x = _mm512_maskz_loadu_ps(m, f.x + j);
  c.y = _mm512_maskz_loadu_ps(m, f.y + j);
  c.z = _mm512_maskz_loadu_ps(m, f.z + j);
  c.vx = _mm512_maskz_loadu_ps(m, f.vx + j);
  c.vy = _mm512_maskz_loadu_ps(m, f.vy + j);
  c.vz = _mm512_maskz_loadu_ps(m, f.vz + j);
  c.press = _mm512_maskz_loadu_ps(m, f.press + j);
  c.inv_rho = _mm512_maskz_loadu_ps(m, f.inv_rho + j);
  return c;
}

// One particle as the force sweep sees it, broadcast to all lanes.
struct Particle {
  __m512 x, y, z, vx, vy, vz, press, cv;
};

SPH_AVX512 inline Particle broadcastParticle(const NeighbourGrid& g, const ForceIn& in, uint32_t i) {
  Particle p;
  p.x = _mm512_set1_ps(g.px[i]);
  p.y = _mm512_set1_ps(g.py[i]);
  p.z = _mm512_set1_ps(g.pz[i]);
  p.vx = _mm512_set1_ps(in.vx[i]);
  p.vy = _mm512_set1_ps(in.vy[i]);
  p.vz = _mm512_set1_ps(in.vz[i]);
  p.press = _mm512_set1_ps(in.press[i]);
  p.cv = _mm512_set1_ps(in.cv * in.inv_rho[i]);
  return p;
}

// Acceleration on particle `p` from each candidate (its negative acts on the candidate).
SPH_AVX512 inline PairForce pairForce(const Candidates& c, const Particle& p, __m512 h, __m512 h2) {
  const __m512 dx = _mm512_sub_ps(p.x, c.x), dy = _mm512_sub_ps(p.y, c.y), dz = _mm512_sub_ps(p.z, c.z);
  const __m512 r2 = _mm512_fmadd_ps(dz, dz, _mm512_fmadd_ps(dy, dy, _mm512_mul_ps(dx, dx)));
  __mmask16 use = _mm512_mask_cmp_ps_mask(c.m, r2, h2, _CMP_LT_OQ);
  use = _mm512_mask_cmp_ps_mask(use, r2, _mm512_set1_ps(1e-12f), _CMP_GT_OQ);
  const __m512 safe_r2 = _mm512_mask_mov_ps(h2, use, r2);
  // 1/r to 2^-14: plenty for a kernel gradient, and exactly specified.
  const __m512 inv_r = _mm512_rsqrt14_ps(safe_r2);
  const __m512 hr = _mm512_fnmadd_ps(safe_r2, inv_r, h);
  const __m512 fp = _mm512_maskz_mul_ps(use, _mm512_mul_ps(_mm512_add_ps(p.press, c.press), _mm512_mul_ps(hr, hr)), inv_r);
  const __m512 fv = _mm512_maskz_mul_ps(use, _mm512_mul_ps(p.cv, hr), c.inv_rho);
  PairForce out;
  out.x = _mm512_fmadd_ps(fp, dx, _mm512_mul_ps(fv, _mm512_sub_ps(c.vx, p.vx)));
  out.y = _mm512_fmadd_ps(fp, dy, _mm512_mul_ps(fv, _mm512_sub_ps(c.vy, p.vy)));
  out.z = _mm512_fmadd_ps(fp, dz, _mm512_mul_ps(fv, _mm512_sub_ps(c.vz, p.vz)));
  return out;  // zero outside `use`: fp and fv are, and the differences there are finite
}

// Pairs of particle i with the rest of its group, [i + 1, i1): the
// neighbours' shares go straight to their sums.
SPH_AVX512 inline PairForce groupPairs(const Fields8& global, const Particle& p, uint32_t i, uint32_t i1, Sums& sums,
                                       __m512 h, __m512 h2) {
  PairForce acc{_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
  for (uint32_t j = i + 1; j < i1; j += 16) {
    const __mmask16 m = tailMask(i1 - j);
    const PairForce f = pairForce(loadCandidates(global, j, m), p, h, h2);
    acc.x = _mm512_add_ps(acc.x, f.x);
    acc.y = _mm512_add_ps(acc.y, f.y);
    acc.z = _mm512_add_ps(acc.z, f.z);
    _mm512_mask_storeu_ps(sums.a + j, m, _mm512_sub_ps(_mm512_maskz_loadu_ps(m, sums.a + j), f.x));
    _mm512_mask_storeu_ps(sums.b + j, m, _mm512_sub_ps(_mm512_maskz_loadu_ps(m, sums.b + j), f.y));
    _mm512_mask_storeu_ps(sums.c + j, m, _mm512_sub_ps(_mm512_maskz_loadu_ps(m, sums.c + j), f.z));
  }
  return acc;
}

// Replays the groups the density pass recorded (same particles, same split).
// A group's five runs are first packed back to back into the scratch list,
// so that short runs do not each take a whole vector for every particle.
SPH_AVX512 void forceAvx512(const NeighbourGrid& g, const ForceIn& in, Sums sums, uint32_t count) {
  const __m512 zero = _mm512_setzero_ps(), h = _mm512_set1_ps(g.h), h2 = _mm512_set1_ps(g.h2);
  const size_t stride = static_cast<size_t>(count) + 128;
  float* const sx = sums.scratch;
  float* const sy = sx + stride;
  float* const sz = sy + stride;
  float* const packed[8] = {sz + stride,     sz + 2 * stride, sz + 3 * stride, sz + 4 * stride,
                            sz + 5 * stride, sz + 6 * stride, sz + 7 * stride, sz + 8 * stride};
  const Fields8 global{g.px, g.py, g.pz, in.vx, in.vy, in.vz, in.press, in.inv_rho};
  const float* const source[8] = {g.px, g.py, g.pz, in.vx, in.vy, in.vz, in.press, in.inv_rho};
  const Fields8 pack{packed[0], packed[1], packed[2], packed[3], packed[4], packed[5], packed[6], packed[7]};
  const float* const shares[3] = {sx, sy, sz};
  float* const targets[3] = {sums.a, sums.b, sums.c};
  const uint32_t groups = *sums.group_count;
  for (uint32_t gi = 0; gi < groups; ++gi) {
    const GroupRuns& runs = sums.groups[gi];
    const uint32_t i0 = runs.i0, i1 = runs.i1;
    uint32_t start[5];
    const uint32_t total = packRuns<8>(runs, source, packed, start);
    for (uint32_t t = 0; t < total; t += 16) {
      _mm512_storeu_ps(sx + t, zero);
      _mm512_storeu_ps(sy + t, zero);
      _mm512_storeu_ps(sz + t, zero);
    }
    // Two particles at a time share each packed candidate load.
    uint32_t i = i0;
    for (; i + 1 < i1; i += 2) {
      const Particle pa = broadcastParticle(g, in, i), pb = broadcastParticle(g, in, i + 1);
      PairForce fa = groupPairs(global, pa, i, i1, sums, h, h2);
      PairForce fb = groupPairs(global, pb, i + 1, i1, sums, h, h2);
      for (uint32_t t = 0; t < total; t += 16) {
        const Candidates c = loadCandidates(pack, t, tailMask(total - t));
        const PairForce a = pairForce(c, pa, h, h2), b = pairForce(c, pb, h, h2);
        fa.x = _mm512_add_ps(fa.x, a.x);
        fa.y = _mm512_add_ps(fa.y, a.y);
        fa.z = _mm512_add_ps(fa.z, a.z);
        fb.x = _mm512_add_ps(fb.x, b.x);
        fb.y = _mm512_add_ps(fb.y, b.y);
        fb.z = _mm512_add_ps(fb.z, b.z);
        _mm512_storeu_ps(sx + t, _mm512_sub_ps(_mm512_loadu_ps(sx + t), _mm512_add_ps(a.x, b.x)));
        _mm512_storeu_ps(sy + t, _mm512_sub_ps(_mm512_loadu_ps(sy + t), _mm512_add_ps(a.y, b.y)));
        _mm512_storeu_ps(sz + t, _mm512_sub_ps(_mm512_loadu_ps(sz + t), _mm512_add_ps(a.z, b.z)));
      }
      sums.a[i] += _mm512_reduce_add_ps(fa.x);
      sums.b[i] += _mm512_reduce_add_ps(fa.y);
      sums.c[i] += _mm512_reduce_add_ps(fa.z);
      sums.a[i + 1] += _mm512_reduce_add_ps(fb.x);
      sums.b[i + 1] += _mm512_reduce_add_ps(fb.y);
      sums.c[i + 1] += _mm512_reduce_add_ps(fb.z);
    }
    if (i < i1) {
      const Particle pa = broadcastParticle(g, in, i);
      PairForce fa = groupPairs(global, pa, i, i1, sums, h, h2);
      for (uint32_t t = 0; t < total; t += 16) {
        const PairForce a = pairForce(loadCandidates(pack, t, tailMask(total - t)), pa, h, h2);
        fa.x = _mm512_add_ps(fa.x, a.x);
        fa.y = _mm512_add_ps(fa.y, a.y);
        fa.z = _mm512_add_ps(fa.z, a.z);
        _mm512_storeu_ps(sx + t, _mm512_sub_ps(_mm512_loadu_ps(sx + t), a.x));
        _mm512_storeu_ps(sy + t, _mm512_sub_ps(_mm512_loadu_ps(sy + t), a.y));
        _mm512_storeu_ps(sz + t, _mm512_sub_ps(_mm512_loadu_ps(sz + t), a.z));
      }
      sums.a[i] += _mm512_reduce_add_ps(fa.x);
      sums.b[i] += _mm512_reduce_add_ps(fa.y);
      sums.c[i] += _mm512_reduce_add_ps(fa.z);
    }
    unpackAdd<3>(runs, start, shares, targets);
  }
}

bool useAvx512() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}
#endif

}  // namespace

void densityPass(const NeighbourGrid& g, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
#ifdef SPH_HAVE_AVX512
  if (useAvx512()) return densityAvx512(g, sums, begin, end, count);
#endif
  densityScalar(g, sums, begin, end, count);
}

void forcePass(const NeighbourGrid& g, const ForceIn& in, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
#ifdef SPH_HAVE_AVX512
  if (useAvx512()) return forceAvx512(g, in, sums, count);
#endif
  forceScalar(g, in, sums, begin, end, count);
}

}  // namespace nxsph
