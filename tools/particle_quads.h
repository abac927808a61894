#pragma once
// Camera-facing particle squares written into the renderer's three CPU
// arrays the way the demo draws its fluid: corners p - A - B, p - A + B,
// p + A + B, p + A - B with A, B the side and up vectors scaled by the
// squared size and by 1.5 - life, texture corners (0,0) (0,1) (1,1) (1,0),
// grey 0.6 with alpha half the remaining life. Shared by the engine's
// reference picture and its benchmark.

#include <cstddef>
#include <cstdint>

#include "engine/tv_math.h"

namespace swirl_tools {

/// Small repeatable random numbers in [0, 1).
struct Lcg {
  uint32_t seed;
  float operator()() {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  }
};

/// Writes particle `i` at `p` with `life` (remaining fraction, 1 at birth) into the arrays.
inline void writeParticleQuad(float* positions, float* colors, float* texcoords, size_t i, Tarvos_nsp::tvVector3 p,
                              Tarvos_nsp::tvVector3 side, Tarvos_nsp::tvVector3 up, float size2, float life) {
  const float k = 1.5f - life;
  const Tarvos_nsp::tvVector3 A = side * (size2 * k), B = up * (size2 * k);
  const Tarvos_nsp::tvVector3 c[4] = {p - A - B, p - A + B, p + A + B, p + A - B};
  static const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (size_t j = 0; j < 4; ++j) {
    float* q = &positions[i * 12 + j * 3];
    q[0] = c[j].x;
    q[1] = c[j].y;
    q[2] = c[j].z;
    float* t = &texcoords[i * 12 + j * 3];
    t[0] = uv[j][0];
    t[1] = uv[j][1];
    float* col = &colors[i * 16 + j * 4];
    col[0] = col[1] = col[2] = 0.6f;
    col[3] = 0.5f * life;
  }
}

}  // namespace swirl_tools
