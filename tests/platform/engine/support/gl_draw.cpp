/*
 * Helpers that draw test geometry in normalised device coordinates: useNdc sets both matrices to
 * identity so drawQuad's corners reach the screen untransformed, and drawQuad sends one
 * four-corner quad with one colour through the renderer's particle draw.
 */
#include "gl_draw.h"

#include "engine/tv_enums.h"
#include "engine/tv_renderer.h"

namespace enginetest {

using namespace Tarvos_nsp;

void useNdc() {
  tvRenderer* r = tvRenderer::getInstance();
  r->setMatrixMode(TV_MATRIX_PROJECTION);
  r->loadIdentity();
  r->setMatrixMode(TV_MATRIX_MODELVIEW);
  r->loadIdentity();
}

void drawQuad(float x0, float y0, float x1, float y1, float z, std::array<float, 4> c) {
  // Corners go (x0, y0), (x0, y1), (x1, y1), (x1, y0); the uv array gives each corner its matching
  // texture corner in the same order.
  float pos[12] = {x0, y0, z, x0, y1, z, x1, y1, z, x1, y0, z};
  float col[16];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) col[i * 4 + k] = c[k];
  float uv[12] = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  tvRenderer::getInstance()->drawParticles(1, pos, col, uv);
}

}  // namespace enginetest
