#include "sph_kernels.h"

#include <algorithm>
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

// Sum of the workers' sums for particle i, in worker order.
inline float totalOf(const AdvanceIn& in, float* Sums::*field, uint32_t i) {
  float t = 0.0f;
  for (int w = 0; w < in.workers && in.part[w] <= i; ++w) t += (in.sums[w].*field)[i];
  return t;
}

void pressureScalar(const PressureIn& in, uint32_t begin, uint32_t end) {
  for (uint32_t i = begin; i < end; ++i) {
    float t = 0.0f;
    for (int w = 0; w < in.workers && in.part[w] <= i; ++w) t += in.sums[w].a[i];
    const float d = in.mass_poly6 * (t + in.self);
    in.rho[i] = d;
    const float inv = 1.0f / d;
    in.inv_rho[i] = inv;
    const float pr = in.stiffness * (d - in.rest_density);
    in.press[i] = pr > 0.0f ? in.pressure_scale * pr * inv * inv : 0.0f;
  }
}

void integrateScalar(const AdvanceIn& in, uint32_t begin, uint32_t end) {
  const float vmax2 = in.vmax * in.vmax;
  for (uint32_t i = begin; i < end; ++i) {
    const float fx = totalOf(in, &Sums::a, i), fy = totalOf(in, &Sums::b, i), fz = totalOf(in, &Sums::c, i);
    float vx = (in.vx[i] + (fx + in.gx) * in.sdt) * in.keep;
    float vy = (in.vy[i] + (fy + in.gy) * in.sdt) * in.keep;
    float vz = (in.vz[i] + (fz + in.gz) * in.sdt) * in.keep;
    const float v2 = vx * vx + vy * vy + vz * vz;
    if (v2 > vmax2) {
      const float s = in.vmax / std::sqrt(v2);
      vx *= s;
      vy *= s;
      vz *= s;
    }
    in.vx[i] = vx;
    in.vy[i] = vy;
    in.vz[i] = vz;
    in.ox[i] = in.px[i];
    in.oy[i] = in.py[i];
    in.oz[i] = in.pz[i];
    in.px[i] += vx * in.sdt;
    in.py[i] += vy * in.sdt;
    in.pz[i] += vz * in.sdt;
  }
}

// Collisions of particle i, in place.
inline void collideAt(const AdvanceIn& in, const PreparedShape* shapes, int shape_count, float cd, uint32_t i) {
  float x[3] = {in.px[i], in.py[i], in.pz[i]};
  float v[3] = {in.vx[i], in.vy[i], in.vz[i]};
  const float x0[3] = {in.ox[i], in.oy[i], in.oz[i]};
  collideParticle(shapes, shape_count, cd, x, v, x0, in.sdt);
  in.px[i] = x[0];
  in.py[i] = x[1];
  in.pz[i] = x[2];
  in.vx[i] = v[0];
  in.vy[i] = v[1];
  in.vz[i] = v[2];
}

void collideScalar(const AdvanceIn& in, const PreparedShape* shapes, int shape_count, float cd, uint32_t begin,
                   uint32_t end, ExtentYZ& e) {
  for (uint32_t i = begin; i < end; ++i) {
    collideAt(in, shapes, shape_count, cd, i);
    const float y = in.py[i], z = in.pz[i];
    e.lo_y = std::min(e.lo_y, y);
    e.hi_y = std::max(e.hi_y, y);
    e.lo_z = std::min(e.lo_z, z);
    e.hi_z = std::max(e.hi_z, z);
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

// First index in [i, e) whose x fails `kCmp` against `bound` (rows are sorted
// by x), 16 positions per step: with _CMP_LT_OQ the first x not below the
// bound, with _CMP_LE_OQ the first x above it.
template <int kCmp>
SPH_AVX512 inline uint32_t skipWhile(const float* px, uint32_t i, uint32_t e, __m512 bound) {
  while (i < e) {
    const __mmask16 m = tailMask(e - i);
    const __mmask16 hit = _mm512_mask_cmp_ps_mask(m, _mm512_maskz_loadu_ps(m, px + i), bound, kCmp);
    const uint32_t n = static_cast<uint32_t>(__builtin_popcount(hit));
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
    const uint32_t l = k == 4 ? w.lo[k] : skipWhile<_CMP_LT_OQ>(g.px, w.lo[k], w.stop[k], a);
    w.lo[k] = l;
    w.hi[k] = skipWhile<_CMP_LE_OQ>(g.px, w.hi[k] < l ? l : w.hi[k], w.stop[k], b);
  }
}

// Copies particles [i0, i1) of the `N` arrays in `src` to the front of `dst`.
template <int N>
SPH_AVX512 inline void packGroup(uint32_t i0, uint32_t i1, const float* const (&src)[N], float* const (&dst)[N]) {
  for (uint32_t j = i0, t = 0; j < i1; j += 16, t += 16) {
    const __mmask16 m = tailMask(i1 - j);
    for (int f = 0; f < N; ++f) _mm512_storeu_ps(dst[f] + t, _mm512_maskz_loadu_ps(m, src[f] + j));
  }
}

// Packs runs [lo[k], hi[k]) of the `N` arrays in `src` back to back into
// `dst` from `base` on; `start` gets each run's place; returns the end.
template <int N>
SPH_AVX512 inline uint32_t packRuns(const GroupRuns& runs, const float* const (&src)[N], float* const (&dst)[N],
                                    uint32_t base, uint32_t (&start)[5]) {
  uint32_t total = base;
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

// 16 bits of a group's candidate masks from packed position `p` on.
inline __mmask16 maskBits(const uint16_t* masks, uint32_t p) {
  const uint32_t w = p >> 4;
  const uint32_t v = static_cast<uint32_t>(masks[w]) | (static_cast<uint32_t>(masks[w + 1]) << 16);
  return static_cast<__mmask16>(v >> (p & 15));
}

// packRuns keeping only the candidates whose mask bit is set (bits counted
// from `base`, where the density pass put the runs), back to back from
// `base` on; returns the end.
template <int N>
SPH_AVX512 inline uint32_t packMasked(const GroupRuns& runs, const uint16_t* masks, const float* const (&src)[N],
                                      float* const (&dst)[N], uint32_t base) {
  uint32_t p = base, out = base;
  for (int k = 0; k < 5; ++k) {
    const uint32_t hi = runs.hi[k];
    for (uint32_t j = runs.lo[k]; j < hi; j += 16) {
      const uint32_t left = hi - j;
      const __mmask16 keep = static_cast<__mmask16>(maskBits(masks, p) & tailMask(left));
      p += left < 16 ? left : 16;
      if (keep == 0) continue;
      for (int f = 0; f < N; ++f)
        _mm512_storeu_ps(dst[f] + out, _mm512_maskz_compress_ps(keep, _mm512_maskz_loadu_ps(keep, src[f] + j)));
      out += static_cast<uint32_t>(__builtin_popcount(keep));
    }
  }
  return out;
}

// unpackAdd for shares packed by packMasked.
template <int N>
SPH_AVX512 inline void unpackMasked(const GroupRuns& runs, const uint16_t* masks, const float* const (&share)[N],
                                    float* const (&sum)[N], uint32_t base) {
  uint32_t p = base, out = base;
  for (int k = 0; k < 5; ++k) {
    const uint32_t hi = runs.hi[k];
    for (uint32_t j = runs.lo[k]; j < hi; j += 16) {
      const uint32_t left = hi - j;
      const __mmask16 keep = static_cast<__mmask16>(maskBits(masks, p) & tailMask(left));
      p += left < 16 ? left : 16;
      if (keep == 0) continue;
      for (int f = 0; f < N; ++f)
        _mm512_mask_storeu_ps(sum[f] + j, keep,
                              _mm512_add_ps(_mm512_maskz_loadu_ps(keep, sum[f] + j),
                                            _mm512_maskz_expand_ps(keep, _mm512_loadu_ps(share[f] + out))));
      out += static_cast<uint32_t>(__builtin_popcount(keep));
    }
  }
}

// Sums of the 16 lanes of a, b, c and d, into out[0..3].
SPH_AVX512 inline void reduce4(__m512 a, __m512 b, __m512 c, __m512 d, float (&out)[4]) {
  const __m512 ab = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, 0x44), _mm512_shuffle_f32x4(a, b, 0xEE));
  const __m512 cd = _mm512_add_ps(_mm512_shuffle_f32x4(c, d, 0x44), _mm512_shuffle_f32x4(c, d, 0xEE));
  __m512 s = _mm512_add_ps(_mm512_shuffle_f32x4(ab, cd, 0x88), _mm512_shuffle_f32x4(ab, cd, 0xDD));
  s = _mm512_add_ps(s, _mm512_permute_ps(s, 0x4E));
  s = _mm512_add_ps(s, _mm512_permute_ps(s, 0xB1));
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, s);
  out[0] = lanes[0];
  out[1] = lanes[4];
  out[2] = lanes[8];
  out[3] = lanes[12];
}

// The lane of packed position `own` within the 16 from `t` on, as a mask bit.
inline __mmask16 laneBit(uint32_t own, uint32_t t) {
  return own - t < 16 ? static_cast<__mmask16>(1u << (own - t)) : static_cast<__mmask16>(0);
}

// The poly6 term (h^2 - r^2)^3 of 16 candidates, zero outside the radius and
// `m`; `in` gets the candidates within the radius (exactly those the force
// sweep's r^2 < h^2 takes: the same r^2).
SPH_AVX512 inline __m512 poly6Term(__m512 cx, __m512 cy, __m512 cz, __mmask16 m, __m512 xi, __m512 yi, __m512 zi,
                                   __m512 h2, __mmask16& in) {
  const __m512 dx = _mm512_sub_ps(xi, cx), dy = _mm512_sub_ps(yi, cy), dz = _mm512_sub_ps(zi, cz);
  const __m512 q = _mm512_sub_ps(h2, _mm512_fmadd_ps(dz, dz, _mm512_fmadd_ps(dy, dy, _mm512_mul_ps(dx, dx))));
  in = _mm512_mask_cmp_ps_mask(m, q, _mm512_setzero_ps(), _CMP_GT_OQ);
  return _mm512_maskz_mul_ps(in, _mm512_mul_ps(q, q), q);
}

// The packed list of a group: the group itself at [0, i1 - i0), then its
// runs. Each particle of the group sweeps the whole list (itself left out):
// pairs within the group count once from each side, into the particle's own
// sum only; pairs with the runs once, their shares collected per candidate.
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
  uint32_t groups = 0, masks_used = 0;
  for (uint32_t i0 = GroupWalker::firstStart(g, begin, count); i0 < end && i0 < count;) {
    const uint32_t i1 = GroupWalker::groupEnd(g, i0, count);
    coverForward(walk, g.row_of[i0], g.px[i0], g.px[i1 - 1]);
    GroupRuns runs = forwardRuns(walk, i0, i1);
    const uint32_t n_group = i1 - i0;
    packGroup<3>(i0, i1, src, dst);
    uint32_t start[5];
    const uint32_t total = packRuns<3>(runs, src, dst, n_group, start);
    // One mask per 16 packed places, and one more for maskBits' reads.
    const uint32_t chunks = (total + 15) / 16 + 1;
    uint16_t* masks = nullptr;
    runs.mask_at = kNoMasks;
    if (chunks <= sums.mask_room - masks_used) {
      runs.mask_at = masks_used;
      masks = sums.masks + masks_used;
      masks_used += chunks;
      std::memset(masks, 0, sizeof(uint16_t) * chunks);
    }
    sums.groups[groups++] = runs;
    const float work = 2.0f + static_cast<float>(total) * (1.0f / 16.0f);
    for (uint32_t t = 0; t < total; t += 16) _mm512_storeu_ps(share + t, zero);
    for (uint32_t i = i0; i < i1; ++i) sums.cost[i] = work;
    // Two particles at a time share each packed candidate load.
    uint32_t i = i0;
    for (; i + 1 < i1; i += 2) {
      const uint32_t own = i - i0;
      const __m512 xa = _mm512_set1_ps(g.px[i]), ya = _mm512_set1_ps(g.py[i]), za = _mm512_set1_ps(g.pz[i]);
      const __m512 xb = _mm512_set1_ps(g.px[i + 1]), yb = _mm512_set1_ps(g.py[i + 1]), zb = _mm512_set1_ps(g.pz[i + 1]);
      __m512 acc_a = zero, acc_b = zero;
      for (uint32_t t = 0; t < total; t += 16) {
        const __mmask16 m = tailMask(total - t);
        const __m512 cx = _mm512_maskz_loadu_ps(m, px + t), cy = _mm512_maskz_loadu_ps(m, py + t),
                     cz = _mm512_maskz_loadu_ps(m, pz + t);
        __mmask16 in_a, in_b;
        const __m512 wa = poly6Term(cx, cy, cz, static_cast<__mmask16>(m & ~laneBit(own, t)), xa, ya, za, h2, in_a),
                     wb = poly6Term(cx, cy, cz, static_cast<__mmask16>(m & ~laneBit(own + 1, t)), xb, yb, zb, h2, in_b);
        if (masks != nullptr) masks[t >> 4] = static_cast<uint16_t>(masks[t >> 4] | in_a | in_b);
        acc_a = _mm512_add_ps(acc_a, wa);
        acc_b = _mm512_add_ps(acc_b, wb);
        _mm512_storeu_ps(share + t, _mm512_add_ps(_mm512_loadu_ps(share + t), _mm512_add_ps(wa, wb)));
      }
      float r[4];
      reduce4(acc_a, acc_b, zero, zero, r);
      sums.a[i] += r[0];
      sums.a[i + 1] += r[1];
    }
    if (i < i1) {
      const uint32_t own = i - i0;
      const __m512 xa = _mm512_set1_ps(g.px[i]), ya = _mm512_set1_ps(g.py[i]), za = _mm512_set1_ps(g.pz[i]);
      __m512 acc_a = zero;
      for (uint32_t t = 0; t < total; t += 16) {
        const __mmask16 m = tailMask(total - t);
        __mmask16 in_a;
        const __m512 wa = poly6Term(_mm512_maskz_loadu_ps(m, px + t), _mm512_maskz_loadu_ps(m, py + t),
                                    _mm512_maskz_loadu_ps(m, pz + t), static_cast<__mmask16>(m & ~laneBit(own, t)),
                                    xa, ya, za, h2, in_a);
        if (masks != nullptr) masks[t >> 4] = static_cast<uint16_t>(masks[t >> 4] | in_a);
        acc_a = _mm512_add_ps(acc_a, wa);
        _mm512_storeu_ps(share + t, _mm512_add_ps(_mm512_loadu_ps(share + t), wa));
      }
      float r[4];
      reduce4(acc_a, zero, zero, zero, r);
      sums.a[i] += r[0];
    }
    unpackAdd<1>(runs, start, shares, targets);
    i0 = i1;
  }
  *sums.group_count = groups;
}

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

// Acceleration on particle `p` from each candidate (its negative acts on the
// candidate); zero for the particle itself (r = 0).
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

// Replays the groups the density pass recorded (same particles, same split),
// with the same packed list, less the run candidates the density pass found
// out of reach of the whole group.
SPH_AVX512 void forceAvx512(const NeighbourGrid& g, const ForceIn& in, Sums sums, uint32_t count) {
  const __m512 zero = _mm512_setzero_ps(), h = _mm512_set1_ps(g.h), h2 = _mm512_set1_ps(g.h2);
  const size_t stride = static_cast<size_t>(count) + 128;
  float* const sx = sums.scratch;
  float* const sy = sx + stride;
  float* const sz = sy + stride;
  float* const packed[8] = {sz + stride,     sz + 2 * stride, sz + 3 * stride, sz + 4 * stride,
                            sz + 5 * stride, sz + 6 * stride, sz + 7 * stride, sz + 8 * stride};
  const float* const source[8] = {g.px, g.py, g.pz, in.vx, in.vy, in.vz, in.press, in.inv_rho};
  const Fields8 pack{packed[0], packed[1], packed[2], packed[3], packed[4], packed[5], packed[6], packed[7]};
  const float* const shares[3] = {sx, sy, sz};
  float* const targets[3] = {sums.a, sums.b, sums.c};
  const uint32_t groups = *sums.group_count;
  for (uint32_t gi = 0; gi < groups; ++gi) {
    const GroupRuns& runs = sums.groups[gi];
    const uint32_t i0 = runs.i0, i1 = runs.i1, n_group = i1 - i0;
    uint32_t start[5];
    const uint16_t* masks = runs.mask_at == kNoMasks ? nullptr : sums.masks + runs.mask_at;
    packGroup<8>(i0, i1, source, packed);
    const uint32_t total = masks != nullptr ? packMasked<8>(runs, masks, source, packed, n_group)
                                            : packRuns<8>(runs, source, packed, n_group, start);
    for (uint32_t t = 0; t < total; t += 16) {
      _mm512_storeu_ps(sx + t, zero);
      _mm512_storeu_ps(sy + t, zero);
      _mm512_storeu_ps(sz + t, zero);
    }
    // Two particles at a time share each packed candidate load.
    uint32_t i = i0;
    for (; i + 1 < i1; i += 2) {
      const Particle pa = broadcastParticle(g, in, i), pb = broadcastParticle(g, in, i + 1);
      PairForce fa{zero, zero, zero}, fb{zero, zero, zero};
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
      float r[4], s[4];
      reduce4(fa.x, fa.y, fa.z, fb.x, r);
      reduce4(fb.y, fb.z, zero, zero, s);
      sums.a[i] += r[0];
      sums.b[i] += r[1];
      sums.c[i] += r[2];
      sums.a[i + 1] += r[3];
      sums.b[i + 1] += s[0];
      sums.c[i + 1] += s[1];
    }
    if (i < i1) {
      const Particle pa = broadcastParticle(g, in, i);
      PairForce fa{zero, zero, zero};
      for (uint32_t t = 0; t < total; t += 16) {
        const PairForce a = pairForce(loadCandidates(pack, t, tailMask(total - t)), pa, h, h2);
        fa.x = _mm512_add_ps(fa.x, a.x);
        fa.y = _mm512_add_ps(fa.y, a.y);
        fa.z = _mm512_add_ps(fa.z, a.z);
        _mm512_storeu_ps(sx + t, _mm512_sub_ps(_mm512_loadu_ps(sx + t), a.x));
        _mm512_storeu_ps(sy + t, _mm512_sub_ps(_mm512_loadu_ps(sy + t), a.y));
        _mm512_storeu_ps(sz + t, _mm512_sub_ps(_mm512_loadu_ps(sz + t), a.z));
      }
      float r[4];
      reduce4(fa.x, fa.y, fa.z, zero, r);
      sums.a[i] += r[0];
      sums.b[i] += r[1];
      sums.c[i] += r[2];
    }
    if (masks != nullptr)
      unpackMasked<3>(runs, masks, shares, targets, n_group);
    else
      unpackAdd<3>(runs, start, shares, targets);
  }
}

// pressureScalar, 16 particles per step.
SPH_AVX512 void pressureAvx512(const PressureIn& in, uint32_t begin, uint32_t end) {
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512 mass_poly6 = _mm512_set1_ps(in.mass_poly6), self = _mm512_set1_ps(in.self),
               k = _mm512_set1_ps(in.stiffness), rho0 = _mm512_set1_ps(in.rest_density),
               scale = _mm512_set1_ps(in.pressure_scale), one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
  for (uint32_t i = begin; i < end; i += 16) {
    const __mmask16 m = tailMask(end - i);
    const __m512i idx = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(i)), iota);
    __m512 t = zero;
    for (int w = 0; w < in.workers; ++w) {
      const __mmask16 mw =
          _mm512_mask_cmp_epu32_mask(m, idx, _mm512_set1_epi32(static_cast<int32_t>(in.part[w])), _MM_CMPINT_NLT);
      if (mw == 0) break;
      t = _mm512_mask_add_ps(t, mw, t, _mm512_maskz_loadu_ps(mw, in.sums[w].a + i));
    }
    const __m512 d = _mm512_mul_ps(mass_poly6, _mm512_add_ps(t, self));
    const __m512 inv = _mm512_div_ps(one, d);
    const __m512 pr = _mm512_mul_ps(k, _mm512_sub_ps(d, rho0));
    const __mmask16 pos = _mm512_cmp_ps_mask(pr, zero, _CMP_GT_OQ);
    _mm512_mask_storeu_ps(in.rho + i, m, d);
    _mm512_mask_storeu_ps(in.inv_rho + i, m, inv);
    _mm512_mask_storeu_ps(in.press + i, m, _mm512_maskz_mul_ps(pos, _mm512_mul_ps(_mm512_mul_ps(scale, pr), inv), inv));
  }
}

// Forces, gravity, damping and the speed limit as integrateScalar, 16 particles per step.
SPH_AVX512 void integrateAvx512(const AdvanceIn& in, uint32_t begin, uint32_t end) {
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512 sdt = _mm512_set1_ps(in.sdt), keep = _mm512_set1_ps(in.keep), vmax = _mm512_set1_ps(in.vmax),
               vmax2 = _mm512_set1_ps(in.vmax * in.vmax), gx = _mm512_set1_ps(in.gx), gy = _mm512_set1_ps(in.gy),
               gz = _mm512_set1_ps(in.gz);
  for (uint32_t i = begin; i < end; i += 16) {
    const __mmask16 m = tailMask(end - i);
    const __m512i idx = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(i)), iota);
    __m512 fx = _mm512_setzero_ps(), fy = _mm512_setzero_ps(), fz = _mm512_setzero_ps();
    for (int w = 0; w < in.workers; ++w) {
      const __mmask16 mw =
          _mm512_mask_cmp_epu32_mask(m, idx, _mm512_set1_epi32(static_cast<int32_t>(in.part[w])), _MM_CMPINT_NLT);
      if (mw == 0) break;
      const Sums& sw = in.sums[w];
      fx = _mm512_mask_add_ps(fx, mw, fx, _mm512_maskz_loadu_ps(mw, sw.a + i));
      fy = _mm512_mask_add_ps(fy, mw, fy, _mm512_maskz_loadu_ps(mw, sw.b + i));
      fz = _mm512_mask_add_ps(fz, mw, fz, _mm512_maskz_loadu_ps(mw, sw.c + i));
    }
    __m512 vx = _mm512_mul_ps(_mm512_add_ps(_mm512_maskz_loadu_ps(m, in.vx + i), _mm512_mul_ps(_mm512_add_ps(fx, gx), sdt)), keep);
    __m512 vy = _mm512_mul_ps(_mm512_add_ps(_mm512_maskz_loadu_ps(m, in.vy + i), _mm512_mul_ps(_mm512_add_ps(fy, gy), sdt)), keep);
    __m512 vz = _mm512_mul_ps(_mm512_add_ps(_mm512_maskz_loadu_ps(m, in.vz + i), _mm512_mul_ps(_mm512_add_ps(fz, gz), sdt)), keep);
    const __m512 v2 = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(vx, vx), _mm512_mul_ps(vy, vy)), _mm512_mul_ps(vz, vz));
    const __mmask16 over = _mm512_mask_cmp_ps_mask(m, v2, vmax2, _CMP_GT_OQ);
    if (over) {
      const __m512 s = _mm512_div_ps(vmax, _mm512_sqrt_ps(v2));
      vx = _mm512_mask_mul_ps(vx, over, vx, s);
      vy = _mm512_mask_mul_ps(vy, over, vy, s);
      vz = _mm512_mask_mul_ps(vz, over, vz, s);
    }
    _mm512_mask_storeu_ps(in.vx + i, m, vx);
    _mm512_mask_storeu_ps(in.vy + i, m, vy);
    _mm512_mask_storeu_ps(in.vz + i, m, vz);
    const __m512 x = _mm512_maskz_loadu_ps(m, in.px + i), y = _mm512_maskz_loadu_ps(m, in.py + i),
                 z = _mm512_maskz_loadu_ps(m, in.pz + i);
    _mm512_mask_storeu_ps(in.ox + i, m, x);
    _mm512_mask_storeu_ps(in.oy + i, m, y);
    _mm512_mask_storeu_ps(in.oz + i, m, z);
    _mm512_mask_storeu_ps(in.px + i, m, _mm512_add_ps(x, _mm512_mul_ps(vx, sdt)));
    _mm512_mask_storeu_ps(in.py + i, m, _mm512_add_ps(y, _mm512_mul_ps(vy, sdt)));
    _mm512_mask_storeu_ps(in.pz + i, m, _mm512_add_ps(z, _mm512_mul_ps(vz, sdt)));
  }
}

// 16 particles' positions and velocities, as collideAvx512 moves them.
struct Lanes {
  __m512 x, y, z, vx, vy, vz;
};

// bounce() of the lanes in `k` off a surface with normal n moving at vs.
SPH_AVX512 inline void bounceLanes(__mmask16 k, __m512 nx, __m512 ny, __m512 nz, __m512 sx, __m512 sy, __m512 sz,
                                   const PreparedShape& s, Lanes& p) {
  const __m512 zero = _mm512_setzero_ps();
  const __m512 rx = _mm512_sub_ps(p.vx, sx), ry = _mm512_sub_ps(p.vy, sy), rz = _mm512_sub_ps(p.vz, sz);
  const __m512 vn = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(rx, nx), _mm512_mul_ps(ry, ny)), _mm512_mul_ps(rz, nz));
  k = _mm512_mask_cmp_ps_mask(k, vn, zero, _CMP_NGE_UQ);
  if (k == 0) return;
  const __m512 tx = _mm512_sub_ps(rx, _mm512_mul_ps(vn, nx)), ty = _mm512_sub_ps(ry, _mm512_mul_ps(vn, ny)),
               tz = _mm512_sub_ps(rz, _mm512_mul_ps(vn, nz));
  const __m512 impulse = _mm512_mul_ps(_mm512_set1_ps(-(1.0f + s.restitution)), vn);
  const __m512 t2 = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(tx, tx), _mm512_mul_ps(ty, ty)), _mm512_mul_ps(tz, tz));
  const __m512 stat = _mm512_mul_ps(_mm512_set1_ps(s.static_friction), impulse);
  const __mmask16 sliding = _mm512_mask_cmp_ps_mask(k, t2, _mm512_mul_ps(stat, stat), _CMP_GT_OQ);
  __m512 keep = zero;
  if (sliding) {
    const __m512 slow =
        _mm512_div_ps(_mm512_mul_ps(_mm512_set1_ps(s.dynamic_friction), impulse), _mm512_sqrt_ps(t2));
    keep = _mm512_maskz_max_ps(sliding, _mm512_sub_ps(_mm512_set1_ps(1.0f), slow), zero);
  }
  const __m512 neg_vn = _mm512_sub_ps(zero, vn);
  const __mmask16 bouncing = _mm512_mask_cmp_ps_mask(k, neg_vn, _mm512_set1_ps(s.rest_speed), _CMP_GT_OQ);
  const __m512 vn_out = _mm512_maskz_mul_ps(bouncing, _mm512_set1_ps(-s.restitution), vn);
  p.vx = _mm512_mask_add_ps(p.vx, k, _mm512_add_ps(sx, _mm512_mul_ps(tx, keep)), _mm512_mul_ps(vn_out, nx));
  p.vy = _mm512_mask_add_ps(p.vy, k, _mm512_add_ps(sy, _mm512_mul_ps(ty, keep)), _mm512_mul_ps(vn_out, ny));
  p.vz = _mm512_mask_add_ps(p.vz, k, _mm512_add_ps(sz, _mm512_mul_ps(tz, keep)), _mm512_mul_ps(vn_out, nz));
}

// collideOne() against plane `s` for the lanes in `act`; returns the lanes it moved farther than kMovedFar.
SPH_AVX512 inline __mmask16 planeLanes(const PreparedShape& s, __mmask16 act, __m512 cd, Lanes& p) {
  const __m512 nx = _mm512_set1_ps(s.n[0]), ny = _mm512_set1_ps(s.n[1]), nz = _mm512_set1_ps(s.n[2]);
  const __m512 dist = _mm512_sub_ps(
      _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(nx, p.x), _mm512_mul_ps(ny, p.y)), _mm512_mul_ps(nz, p.z)),
      _mm512_set1_ps(s.d));
  const __mmask16 hit = _mm512_mask_cmp_ps_mask(act, dist, cd, _CMP_NGE_UQ);
  if (hit == 0) return 0;
  const __m512 push = _mm512_sub_ps(cd, dist);
  p.x = _mm512_mask_add_ps(p.x, hit, p.x, _mm512_mul_ps(push, nx));
  p.y = _mm512_mask_add_ps(p.y, hit, p.y, _mm512_mul_ps(push, ny));
  p.z = _mm512_mask_add_ps(p.z, hit, p.z, _mm512_mul_ps(push, nz));
  bounceLanes(hit, nx, ny, nz, _mm512_set1_ps(s.lin[0]), _mm512_set1_ps(s.lin[1]), _mm512_set1_ps(s.lin[2]), s, p);
  return _mm512_mask_cmp_ps_mask(hit, push, _mm512_set1_ps(kMovedFar), _CMP_GT_OQ);
}

// Lanes of `act` inside the bounds of sphere or box `s` (NaN counts as inside, as collideOne takes it on).
SPH_AVX512 inline __mmask16 boundsLanes(const PreparedShape& s, __mmask16 act, const Lanes& p) {
  act = _mm512_mask_cmp_ps_mask(act, p.x, _mm512_set1_ps(s.lo[0]), _CMP_NLT_UQ);
  act = _mm512_mask_cmp_ps_mask(act, p.y, _mm512_set1_ps(s.lo[1]), _CMP_NLT_UQ);
  act = _mm512_mask_cmp_ps_mask(act, p.z, _mm512_set1_ps(s.lo[2]), _CMP_NLT_UQ);
  act = _mm512_mask_cmp_ps_mask(act, p.x, _mm512_set1_ps(s.hi[0]), _CMP_NGT_UQ);
  act = _mm512_mask_cmp_ps_mask(act, p.y, _mm512_set1_ps(s.hi[1]), _CMP_NGT_UQ);
  return _mm512_mask_cmp_ps_mask(act, p.z, _mm512_set1_ps(s.hi[2]), _CMP_NGT_UQ);
}

// collideParticle() for 16 particles at a time: planes are taken in the
// vectors; a particle that comes within a sphere's or box's bounds at any
// point of the passes is left to the scalar code, from where it started.
SPH_AVX512 void collideAvx512(const AdvanceIn& in, const PreparedShape* shapes, int shape_count, float cd,
                              uint32_t begin, uint32_t end, ExtentYZ& e) {
  __m512 lo_y = _mm512_set1_ps(e.lo_y), hi_y = _mm512_set1_ps(e.hi_y), lo_z = _mm512_set1_ps(e.lo_z),
         hi_z = _mm512_set1_ps(e.hi_z);
  const __m512 vcd = _mm512_set1_ps(cd);
  for (uint32_t i = begin; i < end; i += 16) {
    const __mmask16 m = tailMask(end - i);
    if (shape_count > 0) {
      Lanes p{_mm512_maskz_loadu_ps(m, in.px + i), _mm512_maskz_loadu_ps(m, in.py + i),
              _mm512_maskz_loadu_ps(m, in.pz + i), _mm512_maskz_loadu_ps(m, in.vx + i),
              _mm512_maskz_loadu_ps(m, in.vy + i), _mm512_maskz_loadu_ps(m, in.vz + i)};
      __mmask16 slow = 0, act = m;
      for (int pass = 0; pass < 8 && act != 0; ++pass) {
        __mmask16 moved = 0;
        for (int s = 0; s < shape_count; ++s) {
          if (shapes[s].kind == ColliderShape::Plane)
            moved |= planeLanes(shapes[s], act, vcd, p);
          else
            slow |= boundsLanes(shapes[s], act, p);
        }
        act = static_cast<__mmask16>(moved & ~slow);
      }
      if (act != 0)
        for (int s = 0; s < shape_count; ++s)
          if (shapes[s].kind == ColliderShape::Plane) planeLanes(shapes[s], act, vcd, p);
      const __mmask16 fast = static_cast<__mmask16>(m & ~slow);
      _mm512_mask_storeu_ps(in.px + i, fast, p.x);
      _mm512_mask_storeu_ps(in.py + i, fast, p.y);
      _mm512_mask_storeu_ps(in.pz + i, fast, p.z);
      _mm512_mask_storeu_ps(in.vx + i, fast, p.vx);
      _mm512_mask_storeu_ps(in.vy + i, fast, p.vy);
      _mm512_mask_storeu_ps(in.vz + i, fast, p.vz);
      for (uint32_t bits = slow; bits != 0; bits &= bits - 1)
        collideAt(in, shapes, shape_count, cd, i + static_cast<uint32_t>(__builtin_ctz(bits)));
    }
    const __m512 y = _mm512_maskz_loadu_ps(m, in.py + i), z = _mm512_maskz_loadu_ps(m, in.pz + i);
    // min/max give their second operand where the first is NaN.
    lo_y = _mm512_mask_min_ps(lo_y, m, y, lo_y);
    hi_y = _mm512_mask_max_ps(hi_y, m, y, hi_y);
    lo_z = _mm512_mask_min_ps(lo_z, m, z, lo_z);
    hi_z = _mm512_mask_max_ps(hi_z, m, z, hi_z);
  }
  alignas(64) float l_y[16], h_y[16], l_z[16], h_z[16];
  _mm512_store_ps(l_y, lo_y);
  _mm512_store_ps(h_y, hi_y);
  _mm512_store_ps(l_z, lo_z);
  _mm512_store_ps(h_z, hi_z);
  for (int k = 0; k < 16; ++k) {
    e.lo_y = std::min(e.lo_y, l_y[k]);
    e.hi_y = std::max(e.hi_y, h_y[k]);
    e.lo_z = std::min(e.lo_z, l_z[k]);
    e.hi_z = std::max(e.hi_z, h_z[k]);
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

void pressureRange(const PressureIn& in, uint32_t begin, uint32_t end) {
#ifdef SPH_HAVE_AVX512
  if (useAvx512()) return pressureAvx512(in, begin, end);
#endif
  pressureScalar(in, begin, end);
}

void integrateRange(const AdvanceIn& in, uint32_t begin, uint32_t end) {
#ifdef SPH_HAVE_AVX512
  if (useAvx512()) return integrateAvx512(in, begin, end);
#endif
  integrateScalar(in, begin, end);
}

void collideRange(const AdvanceIn& in, const PreparedShape* shapes, int shape_count, float cd, uint32_t begin,
                  uint32_t end, ExtentYZ& extent) {
#ifdef SPH_HAVE_AVX512
  if (useAvx512()) return collideAvx512(in, shapes, shape_count, cd, begin, end, extent);
#endif
  collideScalar(in, shapes, shape_count, cd, begin, end, extent);
}

}  // namespace nxsph
