#pragma once
// The particle squares drawn in plain GL, as a minimal program would: the
// baseline the engine's particle pass is measured against. The projection
// and model-view are loaded from `projection` and `view`; the arrays hold
// four corners per particle (3 position, 4 colour, 3 texture floats each).

#include <epoxy/gl.h>

namespace swirl_bench {

inline void rawParticleDraw(int count, const float* projection, const float* view, GLuint texture,
                            const float* positions, const float* colors, const float* texcoords) {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(view);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glUseProgram(0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions);
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_FLOAT, 0, colors);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(3, GL_FLOAT, 0, texcoords);
  glDrawArrays(GL_QUADS, 0, count * 4);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

}  // namespace swirl_bench
