// One source for every vector width: this file is compiled once per
// instruction set the vector library knows for the build machine's
// architecture (AVX-512, AVX2, SSE4, SSSE3 and a plain 128-bit emulation on
// x86-64; NEON and SVE on Arm), and the best one the CPU runs is chosen at
// the first call. Vectors hold up to kLanes floats; with fewer lanes the
// same loops simply take more steps.
//
// Tails: every array the kernels read carries kLanes floats of padding, so
// loads of a whole vector never leave it. Stores into shared arrays stay
// within the worker's range because the per-particle passes split at
// multiples of kLanes (alignedSplit); the neighbour passes write only their
// worker's private sums. Packed candidate lists are padded to a whole vector
// with particles far away (never within reach) and zero velocity.

// The fallback for x86-64 CPUs below SSSE3 is the 128-bit emulation, which
// the compiler turns into SSE2 code; the vector library's default for GCC
// before 12.3 is its one-lane scalar set instead, for a GCC fault in
// vectorised high-half multiplies (on 32-bit x86, Arm, MIPS and POWER) that
// these passes do not use. Measured here, the emulation runs the demo's
// pool at about 3x the AVX-512 time per particle, the one-lane set at 6x.
#if defined(__x86_64__) && !defined(HWY_BROKEN_EMU128)
#define HWY_BROKEN_EMU128 0
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sph_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "sph_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace nxsph {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<float, kLanes>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

// Arm's scalable vectors (SVE) have no size the compiler knows, so they
// cannot be members of structs: the kernels keep vectors in locals and
// arguments, and a struct that gathers vectors holds them as VMember, a
// reference to the caller's vector on those targets, the vector itself
// elsewhere.
constexpr bool kSizeless = (HWY_TARGET & (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)) != 0;
using VMember = std::conditional_t<kSizeless, V&, V>;

// Whether vector operations are loops over lanes on this target (the SSE2
// fallback): then a few steps go one particle at a time instead.
constexpr bool kEmulatedShuffles = HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR;

// Position of the padding after a packed list: out of everyone's reach.
constexpr float kFar = 1.0e18f;

// floor(x / slot width); truncation and a correction below zero, as std::floor
// is a library call on the SSE2 fallback.
HWY_INLINE int32_t slotOf(const NeighbourGrid& g, uint32_t i) {
  const float s = g.px[i] * g.inv_slot;
  if (!(s > -1.0e9f && s < 1.0e9f)) return 0;
  const int32_t t = static_cast<int32_t>(s);
  return static_cast<float>(t) > s ? t - 1 : t;
}

// Groups: runs of particles with the same row and x slot.
HWY_INLINE bool startsGroup(const NeighbourGrid& g, uint32_t i) {
  return i == 0 || g.row_of[i] != g.row_of[i - 1] || slotOf(g, i) != slotOf(g, i - 1);
}

// First group start at or after `i`.
HWY_INLINE uint32_t firstStart(const NeighbourGrid& g, uint32_t i, uint32_t count) {
  while (i < count && !startsGroup(g, i)) ++i;
  return i;
}

// End of the group starting at `i`: slotOf a vector of particles at a time
// (a group rarely fills one), one branch per vector rather than per particle.
HWY_INLINE uint32_t groupEnd(const NeighbourGrid& g, uint32_t i, uint32_t count) {
  if constexpr (kEmulatedShuffles) {
    const uint32_t r = g.row_of[i];
    const int32_t slot = slotOf(g, i);
    uint32_t e = i + 1;
    while (e < count && g.row_of[e] == r && slotOf(g, e) == slot) ++e;
    return e;
  }
  const D d;
  const DU du;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  const auto r = hn::Set(du, g.row_of[i]);
  const V slot = hn::Set(d, static_cast<float>(slotOf(g, i))), inv_slot = hn::Set(d, g.inv_slot);
  const V lo = hn::Set(d, -1.0e9f), hi = hn::Set(d, 1.0e9f);
  uint32_t e = i + 1;
  while (e < count) {
    const V s = hn::Mul(hn::LoadU(d, g.px + e), inv_slot);
    const V of = hn::IfThenElseZero(hn::And(hn::Gt(s, lo), hn::Lt(s, hi)), hn::Floor(s));
    const M same = hn::And(hn::And(hn::Eq(of, slot), hn::RebindMask(d, hn::Eq(hn::LoadU(du, g.row_of + e), r))),
                           hn::FirstN(d, count - e));
    const M stop = hn::Not(same);
    if (!hn::AllFalse(d, stop)) return e + static_cast<uint32_t>(hn::FindKnownFirstTrue(d, stop));
    e += n;
  }
  return count;
}

// First index in [i, e) whose x is not below `bound` (kInclusive: not at or
// below it); rows are sorted by x, so the passing lanes form a prefix.
template <bool kInclusive>
HWY_INLINE uint32_t skipWhile(const float* px, uint32_t i, uint32_t e, V bound) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  while (i < e) {
    const V x = hn::LoadU(d, px + i);
    const M pass = hn::And(kInclusive ? hn::Le(x, bound) : hn::Lt(x, bound), hn::FirstN(d, e - i));
    const uint32_t k = static_cast<uint32_t>(hn::CountTrue(d, pass));
    i += k;
    if (k < n) break;
  }
  return i;
}

// Pointers that slide along the own row and the four rows after it, so
// that each pair of groups meets once: a group takes the rest of its own
// row after itself and the four rows after its own (row offsets ascend
// with k; k = 4 is the own row).
struct ForwardWalker {
  const NeighbourGrid& g;
  uint32_t lo[9], hi[9], stop[9];
  uint32_t row = ~0u;

  explicit ForwardWalker(const NeighbourGrid& grid) : g(grid) {}

  // Moves the runs to cover x in [x_first - h, x_last + h] and records them in `runs`.
  void cover(uint32_t i0, uint32_t i1, GroupRuns& runs) {
    const uint32_t r = g.row_of[i0];
    if (r != row) {
      row = r;
      for (int k = 4; k < 9; ++k) {
        const uint32_t rr = static_cast<uint32_t>(static_cast<int32_t>(r) + g.row_offset[k]);
        lo[k] = hi[k] = g.row_start[rr];
        stop[k] = g.row_start[rr + 1];
      }
    }
    const D d;
    const V a = hn::Set(d, g.px[i0] - g.h), b = hn::Set(d, g.px[i1 - 1] + g.h);
    for (int k = 4; k < 9; ++k) {
      const uint32_t l = k == 4 ? lo[k] : skipWhile<false>(g.px, lo[k], stop[k], a);
      lo[k] = l;
      hi[k] = skipWhile<true>(g.px, hi[k] < l ? l : hi[k], stop[k], b);
    }
    runs.i0 = i0;
    runs.i1 = i1;
    runs.lo[0] = i1;
    runs.hi[0] = hi[4] > i1 ? hi[4] : i1;
    for (int k = 1; k < 5; ++k) {
      runs.lo[k] = lo[4 + k];
      runs.hi[k] = hi[4 + k];
    }
    runs.mask_at = kNoMasks;
  }
};

// Copies particles [i0, i1) of the `F` arrays in `src` to the front of `dst`.
template <int F>
HWY_INLINE void packGroup(uint32_t i0, uint32_t i1, const float* const (&src)[F], float* const (&dst)[F]) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  for (uint32_t j = i0, t = 0; j < i1; j += n, t += n)
    for (int f = 0; f < F; ++f) hn::StoreU(hn::LoadU(d, src[f] + j), d, dst[f] + t);
}

// Packs runs [lo[k], hi[k]) of the `F` arrays in `src` back to back into
// `dst` from `base` on; `start` gets each run's place; returns the end.
template <int F>
HWY_INLINE uint32_t packRuns(const GroupRuns& runs, const float* const (&src)[F], float* const (&dst)[F],
                             uint32_t base, uint32_t (&start)[5]) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  uint32_t total = base;
  for (int k = 0; k < 5; ++k) {
    start[k] = total;
    const uint32_t hi = runs.hi[k];
    for (uint32_t j = runs.lo[k], t = total; j < hi; j += n, t += n)
      for (int f = 0; f < F; ++f) hn::StoreU(hn::LoadU(d, src[f] + j), d, dst[f] + t);
    total += hi - runs.lo[k];
  }
  return total;
}

// Fills the rest of the last vector after `total` packed entries: positions
// far away, every other field zero.
template <int F>
HWY_INLINE void padPacked(float* const (&dst)[F], uint32_t total) {
  const D d;
  for (int f = 0; f < F; ++f) hn::StoreU(f < 3 ? hn::Set(d, kFar) : hn::Zero(d), d, dst[f] + total);
}

// Adds the packed shares back into the sums of the runs' particles (the
// worker's own sums: lanes past a run add zero).
HWY_INLINE void unpackRuns(const GroupRuns& runs, const uint32_t (&start)[5], const float* share, float* sum) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  for (int k = 0; k < 5; ++k) {
    const uint32_t hi = runs.hi[k];
    for (uint32_t j = runs.lo[k], t = start[k]; j < hi; j += n, t += n) {
      const V add = hn::IfThenElseZero(hn::FirstN(d, hi - j), hn::LoadU(d, share + t));
      hn::StoreU(hn::Add(hn::LoadU(d, sum + j), add), d, sum + j);
    }
  }
}

// The `count` mask bits of a group's record from bit `p` on (all `count`
// when `bits` is null), as the low bits of an integer.
HWY_INLINE uint32_t keptBits(const uint8_t* bits, uint32_t p, uint32_t count) {
  const uint32_t all = count < 32 ? (1u << count) - 1u : ~0u;
  if (bits == nullptr) return all;
  const uint8_t* b = bits + (p >> 3);
  const uint32_t v = (static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16) >>
                     (p & 7);
  return v & all;
}

// Whether the force pass adds the kept candidates' shares back one by one
// (by particle index) rather than a chunk of a vector's width at a time: a
// chunk of four lanes holds too few kept ones to pay for its shuffles.
HWY_INLINE bool unpackOneByOne() {
  return kEmulatedShuffles || hn::Lanes(D()) < 8;
}

// Packs the runs' candidates whose bit is set in `bits` (all of them when
// `bits` is null) back to back into `dst` from `base` on; returns the end.
// Bits count packed places from `base`, as the density pass laid the runs
// out. `index` records where they came from, for unpackKept: each
// candidate's particle index when unpackOneByOne(), else per chunk of a
// vector's width with any kept, its first particle, first packed place and
// kept lanes (three entries); `chunks` gets the number of chunks.
template <int F>
HWY_INLINE uint32_t packKept(const GroupRuns& runs, const uint8_t* bits, const float* const (&src)[F],
                             float* const (&dst)[F], uint32_t* index, uint32_t base, uint32_t& chunks) {
  const D d;
  const DU du;
  const hn::RebindToSigned<D> di;
  using V32 = hn::Vec<decltype(di)>;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  uint32_t p = base, out = base;
  chunks = 0;
  for (int k = 0; k < 5; ++k) {
    const uint32_t hi = runs.hi[k];
    for (uint32_t j = runs.lo[k]; j < hi; j += n) {
      const uint32_t left = hi - j < n ? hi - j : n;
      uint32_t keep = keptBits(bits, p, left);
      p += left;
      if (keep == 0) continue;
      if constexpr (kEmulatedShuffles) {
        for (; keep != 0; keep &= keep - 1, ++out) {
          const uint32_t at = j + static_cast<uint32_t>(hwy::Num0BitsBelowLS1Bit_Nonzero32(keep));
          for (int f = 0; f < F; ++f) dst[f][out] = src[f][at];
          index[out] = at;
        }
      } else {
        // The kept lanes' places, compressed once, then one lane shuffle per
        // field and a whole-vector store into the scratch list: a compressing
        // store to memory is microcoded on some AVX-512 CPUs, and compressing
        // each field on its own rebuilds a lookup table per field on AVX2.
        const uint8_t lanes_bits[8] = {static_cast<uint8_t>(keep), static_cast<uint8_t>(keep >> 8), 0, 0, 0, 0, 0, 0};
        const M m = hn::LoadMaskBits(d, lanes_bits);
        const V32 lanes = hn::Compress(hn::Iota(di, 0), hn::RebindMask(di, m));
        const auto perm = hn::IndicesFromVec(d, lanes);
        for (int f = 0; f < F; ++f) hn::StoreU(hn::TableLookupLanes(hn::LoadU(d, src[f] + j), perm), d, dst[f] + out);
        if (unpackOneByOne()) {
          hn::StoreU(hn::BitCast(du, hn::Add(lanes, hn::Set(di, static_cast<int32_t>(j)))), du, index + out);
        } else {
          uint32_t* chunk = index + 3 * chunks++;
          chunk[0] = j;
          chunk[1] = out;
          chunk[2] = keep;
        }
        out += static_cast<uint32_t>(hwy::PopCount(keep));
      }
    }
  }
  return out;
}

// Adds the packed shares `share` (x, y, z) of the candidates packKept
// packed from `base` on back into the sums of their particles (the
// worker's own: each particle is packed at most once per group). With
// vector shuffles, a chunk's shares go back to their lanes in one lane
// shuffle per field (lane l takes the share at its rank among the kept
// lanes) and one whole-vector add, lanes not kept adding zero.
HWY_INLINE void unpackKept(const uint32_t* index, uint32_t base, uint32_t total, uint32_t chunks,
                           const float* const (&share)[3], const Sums& sums) {
  float* const sum[3] = {sums.a, sums.b, sums.c};
  if (unpackOneByOne()) {
    for (uint32_t t = base; t < total; ++t) {
      const uint32_t j = index[t];
      for (int f = 0; f < 3; ++f) sum[f][j] += share[f][t];
    }
  } else {
    const D d;
    const DU du;
    const auto ones = hn::Set(du, 1u);
    const auto below = hn::Sub(hn::Shl(ones, hn::Iota(du, 0u)), ones);  // lane l: the bits of the lanes before it
    for (uint32_t c = 0; c < chunks; ++c) {
      const uint32_t j = index[3 * c], out = index[3 * c + 1], keep = index[3 * c + 2];
      const uint8_t lanes_bits[8] = {static_cast<uint8_t>(keep), static_cast<uint8_t>(keep >> 8), 0, 0, 0, 0, 0, 0};
      const M m = hn::LoadMaskBits(d, lanes_bits);
      const auto rank = hn::PopulationCount(hn::And(hn::Set(du, keep), below));
      const auto perm = hn::IndicesFromVec(d, hn::BitCast(hn::RebindToSigned<D>(), rank));
      for (int f = 0; f < 3; ++f) {
        const V back = hn::IfThenElseZero(m, hn::TableLookupLanes(hn::LoadU(d, share[f] + out), perm));
        hn::StoreU(hn::Add(hn::LoadU(d, sum[f] + j), back), d, sum[f] + j);
      }
    }
  }
}

// The poly6 term (h^2 - r^2)^3 of a chunk of candidates for one particle,
// zero outside the radius. A candidate's summed share is positive exactly
// when it lies within the radius of some particle of the group (the force
// sweep's r^2 < h^2: the same r^2): h^2 - r^2 is then at least one unit in
// the last place of r^2, whose cube is no denormal for kernel radii above
// 3 mm. Below that a pair at the very rim can round to zero and is left out
// of the force sweep too, where it would add ~1e-14 of a close pair's force.
HWY_INLINE V poly6Term(V cx, V cy, V cz, V xi, V yi, V zi, V h2) {
  const D d;
  const V dx = hn::Sub(xi, cx), dy = hn::Sub(yi, cy), dz = hn::Sub(zi, cz);
  const V q = hn::Sub(h2, hn::MulAdd(dz, dz, hn::MulAdd(dy, dy, hn::Mul(dx, dx))));
  return hn::IfThenElseZero(hn::Gt(q, hn::Zero(d)), hn::Mul(hn::Mul(q, q), q));
}

// Sum of the lanes. On the emulated targets through memory: the compiler
// otherwise splits an accumulator that is summed lane by lane into its
// lanes for the whole loop before, one scalar add per lane.
HWY_INLINE float sumOf(V v) {
  const D d;
  if constexpr (kEmulatedShuffles) {
    alignas(16) float lanes[hn::MaxLanes(d)];
    hn::Store(v, d, lanes);
    float sum = 0.0f;
    for (float x : lanes) sum += x;
    return sum;
  } else {
    return hn::GetLane(hn::SumOfLanes(d, v));
  }
}

// Density sums of particle i (and i + 1 with kPair) against the `total`
// packed candidates `c`, their shares into `share` (kFirst: written, else
// added).
template <bool kFirst, bool kPair>
HWY_INLINE void densitySweep(const NeighbourGrid& g, const float* const (&c)[3], float* share, uint32_t total,
                             uint32_t i, float* sum) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  const uint32_t ib = kPair ? i + 1 : i;
  const V h2 = hn::Set(d, g.h2);
  const V xa = hn::Set(d, g.px[i]), ya = hn::Set(d, g.py[i]), za = hn::Set(d, g.pz[i]);
  const V xb = hn::Set(d, g.px[ib]), yb = hn::Set(d, g.py[ib]), zb = hn::Set(d, g.pz[ib]);
  V acc_a = hn::Zero(d), acc_b = hn::Zero(d);
  for (uint32_t t = 0; t < total; t += n) {
    const V cx = hn::LoadU(d, c[0] + t), cy = hn::LoadU(d, c[1] + t), cz = hn::LoadU(d, c[2] + t);
    const V wa = poly6Term(cx, cy, cz, xa, ya, za, h2);
    acc_a = hn::Add(acc_a, wa);
    V add = wa;
    if constexpr (kPair) {
      const V wb = poly6Term(cx, cy, cz, xb, yb, zb, h2);
      acc_b = hn::Add(acc_b, wb);
      add = hn::Add(wa, wb);
    }
    hn::StoreU(kFirst ? add : hn::Add(hn::LoadU(d, share + t), add), d, share + t);
  }
  sum[i] += sumOf(acc_a);
  if constexpr (kPair) sum[ib] += sumOf(acc_b);
}

// The packed list of a group: the group itself at [0, i1 - i0), then its
// runs. Each particle of the group sweeps the whole list, itself included
// (its own term, h^6, is the density's self term: no test per lane keeps it
// out, which took a branch per candidate vector): pairs within the group
// count once from each side, into the particle's own sum only; pairs with
// the runs once, their shares collected per candidate and added to the
// runs' sums once per group.
void DensityPass(const NeighbourGrid& g, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  ForwardWalker walk(g);
  const V zero = hn::Zero(d);
  const size_t stride = static_cast<size_t>(count) + 128;
  float* const share = sums.scratch;
  float* const px = share + stride;
  float* const py = px + stride;
  float* const pz = py + stride;
  const float* const src[3] = {g.px, g.py, g.pz};
  float* const dst[3] = {px, py, pz};
  uint32_t groups = 0, mask_bytes = 0;
  alignas(64) uint8_t chunk_bits[8];
  for (uint32_t i0 = firstStart(g, begin, count); i0 < end && i0 < count;) {
    const uint32_t i1 = groupEnd(g, i0, count);
    GroupRuns& runs = sums.groups[groups++];
    walk.cover(i0, i1, runs);
    const uint32_t n_group = i1 - i0;
    packGroup<3>(i0, i1, src, dst);
    uint32_t start[5];
    const uint32_t total = packRuns<3>(runs, src, dst, n_group, start);
    padPacked<3>(dst, total);
    // The reach record: one bit per packed place, whole chunks, and three
    // bytes more for keptBits' reads.
    const uint32_t bytes = (total + n - 1) / n * n / 8 + 4;
    uint8_t* bits = nullptr;
    if (bytes <= sums.mask_room - mask_bytes) {
      runs.mask_at = mask_bytes;
      bits = sums.masks + mask_bytes;
      mask_bytes += bytes;
      std::memset(bits, 0, bytes);
    }
    // Each particle's share of the two neighbour passes' work on this
    // group, in units of about ten cycles: a fixed cost per group (walking,
    // packing, unpacking), per particle, per candidate, and per sweep of a
    // vector of candidates by two particles (about half the candidates
    // reach the force pass). Measured on the demo's pool; a lone spray
    // particle costs about four times a particle of a full group.
    const float pair_sweeps = static_cast<float>((n_group + 1) / 2) * static_cast<float>((total + 15) / 16);
    const float work = 4.2f + (39.0f + 0.57f * static_cast<float>(total) + 2.8f * pair_sweeps) / static_cast<float>(n_group);
    for (uint32_t i = i0; i < i1; ++i) sums.cost[i] = work;
    // Two particles at a time share each packed candidate load. The first
    // sweep of the group writes the shares, the others add to them (no
    // clearing pass over the list).
    const float* const packed[3] = {px, py, pz};
    uint32_t i = i0;
    if (i + 1 < i1) {
      densitySweep<true, true>(g, packed, share, total, i, sums.a);
      for (i += 2; i + 1 < i1; i += 2) densitySweep<false, true>(g, packed, share, total, i, sums.a);
      if (i < i1) densitySweep<false, false>(g, packed, share, total, i, sums.a);
    } else {
      densitySweep<true, false>(g, packed, share, total, i, sums.a);
    }
    if (bits != nullptr) {
      for (uint32_t t = 0; t < total; t += n) {
        hn::StoreMaskBits(d, hn::Gt(hn::LoadU(d, share + t), zero), chunk_bits);
        if (n >= 8)
          std::memcpy(bits + t / 8, chunk_bits, n / 8);
        else
          bits[t / 8] = static_cast<uint8_t>(bits[t / 8] | (chunk_bits[0] & ((1u << n) - 1u)) << (t & 7));
      }
    }
    unpackRuns(runs, start, share, sums.a);
    i0 = i1;
  }
  *sums.group_count = groups;
}

// Pairs closer than sqrt(kTiny) (a particle and itself, or two at the same
// place) exert no force.
constexpr float kTiny = 1e-12f;

// One particle as the force sweep sees it.
struct Particle {
  float x, y, z, vx, vy, vz, press, cv;
};

HWY_INLINE Particle particleAt(const NeighbourGrid& g, const ForceIn& in, uint32_t i) {
  return Particle{g.px[i], g.py[i], g.pz[i], in.vx[i], in.vy[i], in.vz[i], in.press[i], in.cv * in.inv_rho[i]};
}

// Acceleration on particle `p` from each candidate at packed place t of `c`
// (x, y, z, vx, vy, vz, press, inv_rho) into f (its negative acts on the
// candidate); zero for the particle itself (r = 0) and beyond the radius.
HWY_INLINE void pairForce(float* const (&c)[8], uint32_t t, const Particle& p, V h, V h2, V tiny, V& fx, V& fy,
                          V& fz) {
  const D d;
  const V x = hn::Set(d, p.x), y = hn::Set(d, p.y), z = hn::Set(d, p.z);
  const V dx = hn::Sub(x, hn::LoadU(d, c[0] + t)), dy = hn::Sub(y, hn::LoadU(d, c[1] + t)),
          dz = hn::Sub(z, hn::LoadU(d, c[2] + t));
  const V r2 = hn::MulAdd(dz, dz, hn::MulAdd(dy, dy, hn::Mul(dx, dx)));
  const M use = hn::And(hn::Lt(r2, h2), hn::Gt(r2, tiny));
  const V safe_r2 = hn::IfThenElse(use, r2, h2);
  // 1/r to about 12 bits: plenty for a kernel gradient. h - r is zero
  // outside `use`, which zeroes both terms (every factor is finite there).
  const V inv_r = hn::ApproximateReciprocalSqrt(safe_r2);
  const V hr = hn::IfThenElseZero(use, hn::NegMulAdd(safe_r2, inv_r, h));
  const V press = hn::Add(hn::Set(d, p.press), hn::LoadU(d, c[6] + t));
  const V fp = hn::Mul(hn::Mul(press, hn::Mul(hr, hr)), inv_r);
  const V fv = hn::Mul(hn::Mul(hn::Set(d, p.cv), hr), hn::LoadU(d, c[7] + t));
  fx = hn::MulAdd(fp, dx, hn::Mul(fv, hn::Sub(hn::LoadU(d, c[3] + t), hn::Set(d, p.vx))));
  fy = hn::MulAdd(fp, dy, hn::Mul(fv, hn::Sub(hn::LoadU(d, c[4] + t), hn::Set(d, p.vy))));
  fz = hn::MulAdd(fp, dz, hn::Mul(fv, hn::Sub(hn::LoadU(d, c[5] + t), hn::Set(d, p.vz))));
}

// Forces on particle i (and i + 1 with kPair) from the `total` packed
// candidates `c` into `f` (x, y, z sums), the candidates' opposite shares
// into `s` (kFirst: written, else added).
template <bool kFirst, bool kPair>
HWY_INLINE void forceSweep(const NeighbourGrid& g, const ForceIn& in, float* const (&c)[8], float* const (&s)[3],
                           uint32_t total, uint32_t i, const Sums& f) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  const uint32_t ib = kPair ? i + 1 : i;
  const V zero = hn::Zero(d), h = hn::Set(d, g.h), h2 = hn::Set(d, g.h2), tiny = hn::Set(d, kTiny);
  const Particle pa = particleAt(g, in, i), pb = particleAt(g, in, ib);
  V fax = zero, fay = zero, faz = zero, fbx = zero, fby = zero, fbz = zero;
  for (uint32_t t = 0; t < total; t += n) {
    V ax, ay, az;
    pairForce(c, t, pa, h, h2, tiny, ax, ay, az);
    fax = hn::Add(fax, ax);
    fay = hn::Add(fay, ay);
    faz = hn::Add(faz, az);
    if constexpr (kPair) {
      V bx, by, bz;
      pairForce(c, t, pb, h, h2, tiny, bx, by, bz);
      fbx = hn::Add(fbx, bx);
      fby = hn::Add(fby, by);
      fbz = hn::Add(fbz, bz);
      ax = hn::Add(ax, bx);
      ay = hn::Add(ay, by);
      az = hn::Add(az, bz);
    }
    hn::StoreU(hn::Sub(kFirst ? zero : hn::LoadU(d, s[0] + t), ax), d, s[0] + t);
    hn::StoreU(hn::Sub(kFirst ? zero : hn::LoadU(d, s[1] + t), ay), d, s[1] + t);
    hn::StoreU(hn::Sub(kFirst ? zero : hn::LoadU(d, s[2] + t), az), d, s[2] + t);
  }
  f.a[i] += sumOf(fax);
  f.b[i] += sumOf(fay);
  f.c[i] += sumOf(faz);
  if constexpr (kPair) {
    f.a[ib] += sumOf(fbx);
    f.b[ib] += sumOf(fby);
    f.c[ib] += sumOf(fbz);
  }
}

// Replays the groups the density pass recorded (same particles, same split),
// with the same packed list, less the run candidates the density pass found
// out of reach of the whole group.
void ForcePass(const NeighbourGrid& g, const ForceIn& in, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
  const size_t stride = static_cast<size_t>(count) + 128;
  float* const sx = sums.scratch;
  float* const sy = sx + stride;
  float* const sz = sy + stride;
  float* const shares[3] = {sx, sy, sz};
  float* const packed[8] = {sz + stride,     sz + 2 * stride, sz + 3 * stride, sz + 4 * stride,
                            sz + 5 * stride, sz + 6 * stride, sz + 7 * stride, sz + 8 * stride};
  const float* const source[8] = {g.px, g.py, g.pz, in.vx, in.vy, in.vz, in.press, in.inv_rho};
  const uint32_t groups = *sums.group_count;
  for (uint32_t gi = 0; gi < groups; ++gi) {
    const GroupRuns& runs = sums.groups[gi];
    const uint32_t i0 = runs.i0, i1 = runs.i1, n_group = i1 - i0;
    const uint8_t* bits = runs.mask_at == kNoMasks ? nullptr : sums.masks + runs.mask_at;
    packGroup<8>(i0, i1, source, packed);
    uint32_t chunks;
    const uint32_t total = packKept<8>(runs, bits, source, packed, sums.index, n_group, chunks);
    padPacked<8>(packed, total);
    // Two particles at a time share each packed candidate load; the first
    // sweep writes the candidates' shares, the others add to them.
    uint32_t i = i0;
    if (i + 1 < i1) {
      forceSweep<true, true>(g, in, packed, shares, total, i, sums);
      for (i += 2; i + 1 < i1; i += 2) forceSweep<false, true>(g, in, packed, shares, total, i, sums);
      if (i < i1) forceSweep<false, false>(g, in, packed, shares, total, i, sums);
    } else {
      forceSweep<true, false>(g, in, packed, shares, total, i, sums);
    }
    unpackKept(sums.index, n_group, total, chunks, shares, sums);
  }
}

// Lanes from index i on that worker w's sums hold (its share starts at part[w]).
HWY_INLINE M workerLanes(const uint32_t* part, int w, uint32_t i) {
  const D d;
  const hn::RebindToSigned<D> di;  // indices stay below 2^31
  return hn::RebindMask(d, hn::Not(hn::Lt(hn::Iota(di, static_cast<int32_t>(i)), hn::Set(di, static_cast<int32_t>(part[w])))));
}

// The workers' sums of `field` for the lanes from i on, added in worker order.
HWY_INLINE V totalOf(const Sums* sums, const uint32_t* part, int workers, float* Sums::*field, uint32_t i) {
  const D d;
  V t = hn::Zero(d);
  for (int w = 0; w < workers && part[w] <= i + hn::Lanes(d) - 1; ++w) {
    const V s = hn::LoadU(d, sums[w].*field + i);
    t = hn::Add(t, part[w] <= i ? s : hn::IfThenElseZero(workerLanes(part, w, i), s));
  }
  return t;
}

void PressureRange(const PressureIn& in, uint32_t begin, uint32_t end) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  const V mass_poly6 = hn::Set(d, in.mass_poly6), k = hn::Set(d, in.stiffness),
          rho0 = hn::Set(d, in.rest_density), scale = hn::Set(d, in.pressure_scale), one = hn::Set(d, 1.0f),
          zero = hn::Zero(d);
  for (uint32_t i = begin; i < end; i += n) {
    const V t = totalOf(in.sums, in.part, in.workers, &Sums::a, i);
    const V rho = hn::Mul(mass_poly6, t);
    const V inv = hn::Div(one, rho);
    const V pr = hn::Mul(k, hn::Sub(rho, rho0));
    hn::StoreU(rho, d, in.rho + i);
    hn::StoreU(inv, d, in.inv_rho + i);
    hn::StoreU(hn::IfThenElseZero(hn::Gt(pr, zero), hn::Mul(hn::Mul(hn::Mul(scale, pr), inv), inv)), d, in.press + i);
  }
}

void IntegrateRange(const AdvanceIn& in, uint32_t begin, uint32_t end) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  const V sdt = hn::Set(d, in.sdt), keep = hn::Set(d, in.keep), vmax = hn::Set(d, in.vmax),
          vmax2 = hn::Set(d, in.vmax * in.vmax), gx = hn::Set(d, in.gx), gy = hn::Set(d, in.gy),
          gz = hn::Set(d, in.gz);
  for (uint32_t i = begin; i < end; i += n) {
    const V fx = totalOf(in.sums, in.part, in.workers, &Sums::a, i);
    const V fy = totalOf(in.sums, in.part, in.workers, &Sums::b, i);
    const V fz = totalOf(in.sums, in.part, in.workers, &Sums::c, i);
    V vx = hn::Mul(hn::Add(hn::LoadU(d, in.vx + i), hn::Mul(hn::Add(fx, gx), sdt)), keep);
    V vy = hn::Mul(hn::Add(hn::LoadU(d, in.vy + i), hn::Mul(hn::Add(fy, gy), sdt)), keep);
    V vz = hn::Mul(hn::Add(hn::LoadU(d, in.vz + i), hn::Mul(hn::Add(fz, gz), sdt)), keep);
    const V v2 = hn::Add(hn::Add(hn::Mul(vx, vx), hn::Mul(vy, vy)), hn::Mul(vz, vz));
    const M over = hn::And(hn::Gt(v2, vmax2), hn::FirstN(d, end - i));
    if (!hn::AllFalse(d, over)) {
      const V s = hn::Div(vmax, hn::Sqrt(v2));
      vx = hn::IfThenElse(over, hn::Mul(vx, s), vx);
      vy = hn::IfThenElse(over, hn::Mul(vy, s), vy);
      vz = hn::IfThenElse(over, hn::Mul(vz, s), vz);
    }
    hn::StoreU(vx, d, in.vx + i);
    hn::StoreU(vy, d, in.vy + i);
    hn::StoreU(vz, d, in.vz + i);
    const V x = hn::LoadU(d, in.px + i), y = hn::LoadU(d, in.py + i), z = hn::LoadU(d, in.pz + i);
    hn::StoreU(x, d, in.ox + i);
    hn::StoreU(y, d, in.oy + i);
    hn::StoreU(z, d, in.oz + i);
    hn::StoreU(hn::Add(x, hn::Mul(vx, sdt)), d, in.px + i);
    hn::StoreU(hn::Add(y, hn::Mul(vy, sdt)), d, in.py + i);
    hn::StoreU(hn::Add(z, hn::Mul(vz, sdt)), d, in.pz + i);
  }
}

// Collisions of particle i, in place, one at a time.
HWY_INLINE void collideAt(const AdvanceIn& in, const PreparedShape* shapes, int shape_count, float cd, uint32_t i) {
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

// y and z extent, lane by lane (NaN left out: it compares false). Selects
// rather than Min and Max, which the SSE2 fallback emulates lane by lane.
struct ExtentLanes {
  VMember lo_y, hi_y, lo_z, hi_z;
  HWY_INLINE void widen(M m, V y, V z) {
    lo_y = hn::IfThenElse(hn::And(m, hn::Lt(y, lo_y)), y, lo_y);
    hi_y = hn::IfThenElse(hn::And(m, hn::Gt(y, hi_y)), y, hi_y);
    lo_z = hn::IfThenElse(hn::And(m, hn::Lt(z, lo_z)), z, lo_z);
    hi_z = hn::IfThenElse(hn::And(m, hn::Gt(z, hi_z)), z, hi_z);
  }
  void finish(ExtentYZ& e) const {
    const D d;
    e.lo_y = hn::GetLane(hn::MinOfLanes(d, lo_y));
    e.hi_y = hn::GetLane(hn::MaxOfLanes(d, hi_y));
    e.lo_z = hn::GetLane(hn::MinOfLanes(d, lo_z));
    e.hi_z = hn::GetLane(hn::MaxOfLanes(d, hi_z));
  }
};

// A vector of particles' positions and velocities, as CollideRange moves them.
struct Lanes {
  VMember x, y, z, vx, vy, vz;
};

// bounce() of the lanes in `k` off a surface with normal n moving at s.
HWY_INLINE void bounceLanes(M k, V nx, V ny, V nz, V sx, V sy, V sz, const PreparedShape& s, Lanes& p) {
  const D d;
  const V zero = hn::Zero(d);
  const V rx = hn::Sub(p.vx, sx), ry = hn::Sub(p.vy, sy), rz = hn::Sub(p.vz, sz);
  const V vn = hn::Add(hn::Add(hn::Mul(rx, nx), hn::Mul(ry, ny)), hn::Mul(rz, nz));
  k = hn::AndNot(hn::Ge(vn, zero), k);
  if (hn::AllFalse(d, k)) return;
  const V tx = hn::Sub(rx, hn::Mul(vn, nx)), ty = hn::Sub(ry, hn::Mul(vn, ny)), tz = hn::Sub(rz, hn::Mul(vn, nz));
  const V impulse = hn::Mul(hn::Set(d, -(1.0f + s.restitution)), vn);
  const V t2 = hn::Add(hn::Add(hn::Mul(tx, tx), hn::Mul(ty, ty)), hn::Mul(tz, tz));
  const V stat = hn::Mul(hn::Set(d, s.static_friction), impulse);
  const M sliding = hn::And(k, hn::Gt(t2, hn::Mul(stat, stat)));
  V keep = zero;
  if (!hn::AllFalse(d, sliding)) {
    const V slow = hn::Div(hn::Mul(hn::Set(d, s.dynamic_friction), impulse), hn::Sqrt(t2));
    keep = hn::IfThenElseZero(sliding, hn::Max(hn::Sub(hn::Set(d, 1.0f), slow), zero));
  }
  const M bouncing = hn::And(k, hn::Gt(hn::Neg(vn), hn::Set(d, s.rest_speed)));
  const V vn_out = hn::IfThenElseZero(bouncing, hn::Mul(hn::Set(d, -s.restitution), vn));
  p.vx = hn::IfThenElse(k, hn::Add(hn::Add(sx, hn::Mul(tx, keep)), hn::Mul(vn_out, nx)), p.vx);
  p.vy = hn::IfThenElse(k, hn::Add(hn::Add(sy, hn::Mul(ty, keep)), hn::Mul(vn_out, ny)), p.vy);
  p.vz = hn::IfThenElse(k, hn::Add(hn::Add(sz, hn::Mul(tz, keep)), hn::Mul(vn_out, nz)), p.vz);
}

// collideOne() against plane `s` for the lanes in `act`; returns the lanes it moved farther than kMovedFar.
HWY_INLINE M planeLanes(const PreparedShape& s, M act, V cd, Lanes& p) {
  const D d;
  const V nx = hn::Set(d, s.n[0]), ny = hn::Set(d, s.n[1]), nz = hn::Set(d, s.n[2]);
  const V dist = hn::Sub(hn::Add(hn::Add(hn::Mul(nx, p.x), hn::Mul(ny, p.y)), hn::Mul(nz, p.z)), hn::Set(d, s.d));
  const M hit = hn::AndNot(hn::Ge(dist, cd), act);
  if (hn::AllFalse(d, hit)) return hit;
  const V push = hn::Sub(cd, dist);
  p.x = hn::IfThenElse(hit, hn::Add(p.x, hn::Mul(push, nx)), p.x);
  p.y = hn::IfThenElse(hit, hn::Add(p.y, hn::Mul(push, ny)), p.y);
  p.z = hn::IfThenElse(hit, hn::Add(p.z, hn::Mul(push, nz)), p.z);
  bounceLanes(hit, nx, ny, nz, hn::Set(d, s.lin[0]), hn::Set(d, s.lin[1]), hn::Set(d, s.lin[2]), s, p);
  return hn::And(hit, hn::Gt(push, hn::Set(d, kMovedFar)));
}

// Lanes of `act` inside the bounds of sphere or box `s` (NaN counts as inside, as collideOne takes it on).
HWY_INLINE M boundsLanes(const PreparedShape& s, M act, const Lanes& p) {
  const D d;
  M out = hn::Or(hn::Or(hn::Lt(p.x, hn::Set(d, s.lo[0])), hn::Lt(p.y, hn::Set(d, s.lo[1]))),
                 hn::Lt(p.z, hn::Set(d, s.lo[2])));
  out = hn::Or(out, hn::Or(hn::Or(hn::Gt(p.x, hn::Set(d, s.hi[0])), hn::Gt(p.y, hn::Set(d, s.hi[1]))),
                           hn::Gt(p.z, hn::Set(d, s.hi[2]))));
  return hn::AndNot(out, act);
}

// collideParticle() a vector at a time: planes are taken in the vectors; a
// particle that comes within a sphere's or box's bounds at any point of the
// passes is left to the scalar code, from where it started.
void CollideRange(const AdvanceIn& in, const PreparedShape* shapes, int shape_count, float cd, uint32_t begin,
                  uint32_t end, ExtentYZ& e) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  V lo_y = hn::Set(d, e.lo_y), hi_y = hn::Set(d, e.hi_y), lo_z = hn::Set(d, e.lo_z), hi_z = hn::Set(d, e.hi_z);
  ExtentLanes extent{lo_y, hi_y, lo_z, hi_z};
  const V vcd = hn::Set(d, cd);
  alignas(64) float slow_lanes[kLanes];
  for (uint32_t i = begin; i < end; i += n) {
    const M m = hn::FirstN(d, end - i);
    if (shape_count > 0) {
      V x = hn::LoadU(d, in.px + i), y = hn::LoadU(d, in.py + i), z = hn::LoadU(d, in.pz + i);
      V vx = hn::LoadU(d, in.vx + i), vy = hn::LoadU(d, in.vy + i), vz = hn::LoadU(d, in.vz + i);
      Lanes p{x, y, z, vx, vy, vz};
      M slow = hn::FirstN(d, 0), act = m;
      for (int pass = 0; pass < 8 && !hn::AllFalse(d, act); ++pass) {
        M moved = hn::FirstN(d, 0);
        for (int s = 0; s < shape_count; ++s) {
          if (shapes[s].kind == ColliderShape::Plane)
            moved = hn::Or(moved, planeLanes(shapes[s], act, vcd, p));
          else
            slow = hn::Or(slow, boundsLanes(shapes[s], act, p));
        }
        act = hn::AndNot(slow, moved);
      }
      if (!hn::AllFalse(d, act))
        for (int s = 0; s < shape_count; ++s)
          if (shapes[s].kind == ColliderShape::Plane) planeLanes(shapes[s], act, vcd, p);
      // Lanes past `end` are padding: written, never read.
      const V old_x = hn::LoadU(d, in.px + i), old_y = hn::LoadU(d, in.py + i), old_z = hn::LoadU(d, in.pz + i);
      const V old_vx = hn::LoadU(d, in.vx + i), old_vy = hn::LoadU(d, in.vy + i), old_vz = hn::LoadU(d, in.vz + i);
      hn::StoreU(hn::IfThenElse(slow, old_x, p.x), d, in.px + i);
      hn::StoreU(hn::IfThenElse(slow, old_y, p.y), d, in.py + i);
      hn::StoreU(hn::IfThenElse(slow, old_z, p.z), d, in.pz + i);
      hn::StoreU(hn::IfThenElse(slow, old_vx, p.vx), d, in.vx + i);
      hn::StoreU(hn::IfThenElse(slow, old_vy, p.vy), d, in.vy + i);
      hn::StoreU(hn::IfThenElse(slow, old_vz, p.vz), d, in.vz + i);
      if (!hn::AllFalse(d, slow)) {
        hn::Store(hn::VecFromMask(d, slow), d, slow_lanes);
        for (uint32_t k = 0; k < n; ++k) {
          uint32_t bits;
          std::memcpy(&bits, &slow_lanes[k], sizeof bits);
          if (bits != 0) collideAt(in, shapes, shape_count, cd, i + k);
        }
      }
    }
    extent.widen(m, hn::LoadU(d, in.py + i), hn::LoadU(d, in.pz + i));
  }
  extent.finish(e);
}

void ExtentRange(const float* py, const float* pz, uint32_t begin, uint32_t end, ExtentYZ& e) {
  const D d;
  const uint32_t n = static_cast<uint32_t>(hn::Lanes(d));
  V lo_y = hn::Set(d, e.lo_y), hi_y = hn::Set(d, e.hi_y), lo_z = hn::Set(d, e.lo_z), hi_z = hn::Set(d, e.hi_z);
  ExtentLanes extent{lo_y, hi_y, lo_z, hi_z};
  for (uint32_t i = begin; i < end; i += n) extent.widen(hn::FirstN(d, end - i), hn::LoadU(d, py + i), hn::LoadU(d, pz + i));
  extent.finish(e);
}

}  // namespace HWY_NAMESPACE
}  // namespace nxsph
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace nxsph {

HWY_EXPORT(DensityPass);
HWY_EXPORT(ForcePass);
HWY_EXPORT(PressureRange);
HWY_EXPORT(IntegrateRange);
HWY_EXPORT(CollideRange);
HWY_EXPORT(ExtentRange);

void densityPass(const NeighbourGrid& g, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
  HWY_DYNAMIC_DISPATCH(DensityPass)(g, sums, begin, end, count);
}

void forcePass(const NeighbourGrid& g, const ForceIn& in, Sums sums, uint32_t begin, uint32_t end, uint32_t count) {
  HWY_DYNAMIC_DISPATCH(ForcePass)(g, in, sums, begin, end, count);
}

void pressureRange(const PressureIn& in, uint32_t begin, uint32_t end) {
  HWY_DYNAMIC_DISPATCH(PressureRange)(in, begin, end);
}

void integrateRange(const AdvanceIn& in, uint32_t begin, uint32_t end) {
  HWY_DYNAMIC_DISPATCH(IntegrateRange)(in, begin, end);
}

void collideRange(const AdvanceIn& in, const PreparedShape* shapes, int shape_count, float cd, uint32_t begin,
                  uint32_t end, ExtentYZ& extent) {
  HWY_DYNAMIC_DISPATCH(CollideRange)(in, shapes, shape_count, cd, begin, end, extent);
}

void extentRange(const float* py, const float* pz, uint32_t begin, uint32_t end, ExtentYZ& extent) {
  HWY_DYNAMIC_DISPATCH(ExtentRange)(py, pz, begin, end, extent);
}

namespace {
int64_t forced_target = 0;  // the one target useKernelTarget asked for; 0 = the CPU's best
}  // namespace

std::vector<std::string> kernelTargets() {
  hwy::SetSupportedTargetsForTest(0);
  std::vector<std::string> names;
  for (int64_t t = hwy::SupportedTargets() & HWY_TARGETS; t != 0; t &= t - 1)
    names.emplace_back(hwy::TargetName(t & -t));
  hwy::SetSupportedTargetsForTest(forced_target);
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
  return names;
}

std::string kernelTarget() {
  const int64_t t = hwy::SupportedTargets() & HWY_TARGETS;
  return t != 0 ? hwy::TargetName(t & -t) : "none";
}

bool useKernelTarget(const char* name) {
  hwy::SetSupportedTargetsForTest(0);
  int64_t chosen = name == nullptr || *name == '\0' ? 0 : -1;
  for (int64_t t = hwy::SupportedTargets() & HWY_TARGETS; t != 0 && chosen < 0; t &= t - 1)
    if (std::strcmp(hwy::TargetName(t & -t), name) == 0) chosen = t & -t;
  if (chosen >= 0) forced_target = chosen;
  hwy::SetSupportedTargetsForTest(forced_target);
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
  return chosen >= 0;
}

}  // namespace nxsph
#endif  // HWY_ONCE
