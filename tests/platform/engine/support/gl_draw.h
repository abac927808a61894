#pragma once
// Small drawing helpers for engine tests: quads in normalised device
// coordinates through the engine's particle draw.

#include <array>

namespace enginetest {

/// Loads identity projection and model-view (so positions are NDC).
void useNdc();
/// Draws one quad from (x0, y0) to (x1, y1) at depth z (NDC) in colour rgba
/// through tvRenderer::drawParticles.
void drawQuad(float x0, float y0, float x1, float y1, float z, std::array<float, 4> rgba);

}  // namespace enginetest
