#pragma once
// Screen-space quads (logos, bars). Coordinates are pixels with the origin at
// the centre of the drawing area and y growing upwards; the position is the
// quad's centre. Vertices: 0 bottom-left, 1 bottom-right, 2 top-left,
// 3 top-right, each an offset from the position that moveVertex can change.

#include "engine/tv_object.h"

namespace Tarvos_nsp {

/// A coloured, optionally textured quad drawn over the 3D image.
class tvHud : public tvObject {
public:
  /// `name` may be null (unnamed).
  explicit tvHud(const char* name);

  /// Sets the quad to `width` × `height` pixels around its position (resets the vertices).
  void setSize(float width, float height);
  float getWidth() const { return width_; }
  float getHeight() const { return height_; }
  /// Colour multiplied with the material's texture (default opaque white).
  void setColor(float r, float g, float b, float a);
  tvVector4 getColor() const { return color_; }
  /// Moves vertex `index` (0..3) by (dx, dy, dz) pixels; other indices are ignored.
  void moveVertex(int index, float dx, float dy, float dz);
  /// Vertex `index` relative to the position; zero for a bad index.
  tvVector3 getVertex(int index) const;
  /// Per-frame update (dt seconds): marks the quad live for this frame.
  void update(float dt) override;
  /// Shown or hidden (default shown).
  void setVisible(bool visible) { visible_ = visible; }
  bool isVisible() const { return visible_; }

private:
  float width_ = 0, height_ = 0;
  tvVector4 color_{1, 1, 1, 1};
  tvVector3 vertices_[4];
  bool visible_ = true;
};

}  // namespace Tarvos_nsp
