#pragma once
// Pieces shared by the renderer, the scene and the materials: enumeration to
// GL translation and material application.

#include <epoxy/gl.h>

namespace Tarvos_nsp {

class tvMaterial;

namespace detail {

/// GL blending factor for a TV_BLENDING_FACTOR; GL_ONE for unknown values.
GLenum toGlBlend(int factor);
/// GL depth function for a TV_DEPTH_FUNC; GL_LEQUAL for unknown values.
GLenum toGlDepthFunc(int func);
/// GL face for a TV_FACE_TYPE.
GLenum toGlFace(int face);
/// GL polygon mode for a TV_POLYGON_MODE.
GLenum toGlPolygonMode(int mode);

/// True when this thread has a GL context current through a render window
/// (GL objects may be deleted only then).
bool hasCurrentContext();
/// Records whether this thread has a render window's context current.
void setCurrentContext(bool current);

/// Applies `material` for drawing in render pass `pass` (1 light, 2 ambient,
/// 0 screen quad): colours, states, textures on their units, shader. Returns
/// false when the material can't draw in this pass.
bool applyMaterial(tvMaterial* material, int pass);

}  // namespace detail
}  // namespace Tarvos_nsp
