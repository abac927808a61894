#pragma once
// Small vector and matrix types of the engine. Matrices are 16 floats in
// OpenGL's column-major order (element [c*4 + r] is row r, column c), so
// they go to glLoadMatrixf and glMultMatrixf as they are.

#include <cmath>

namespace Tarvos_nsp {

/// Three floats: a point or a direction.
struct tvVector3 {
  float x = 0, y = 0, z = 0;

  tvVector3() = default;
  constexpr tvVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  tvVector3 operator+(const tvVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  tvVector3 operator-(const tvVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  tvVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  tvVector3 operator-() const { return {-x, -y, -z}; }
  tvVector3& operator+=(const tvVector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  bool operator==(const tvVector3& o) const = default;
};

/// Four floats: a homogeneous point (w = 1), a direction (w = 0) or a colour (r, g, b, a).
struct tvVector4 {
  float x = 0, y = 0, z = 0, w = 0;

  tvVector4() = default;
  constexpr tvVector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  tvVector3 xyz() const { return {x, y, z}; }
  bool operator==(const tvVector4& o) const = default;
};

inline float dot(const tvVector3& a, const tvVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline tvVector3 cross(const tvVector3& a, const tvVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const tvVector3& a) { return std::sqrt(dot(a, a)); }
/// `a` scaled to length 1; the zero vector when |a|² is below `eps2`.
inline tvVector3 normalize(const tvVector3& a, float eps2 = 1e-12f) {
  float l2 = dot(a, a);
  if (l2 < eps2) return {0, 0, 0};
  return a * (1.0f / std::sqrt(l2));
}

/// A 4x4 matrix, column-major (OpenGL order).
struct tvMatrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  /// The identity.
  static tvMatrix4 identity() { return {}; }
  /// Element at row r, column c.
  float& at(int r, int c) { return m[c * 4 + r]; }
  float at(int r, int c) const { return m[c * 4 + r]; }
  /// Matrix product this * o (o is applied first).
  tvMatrix4 operator*(const tvMatrix4& o) const {
    tvMatrix4 out;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += at(r, k) * o.at(k, c);
        out.at(r, c) = s;
      }
    return out;
  }
  /// this * (p, 1), divided by w when w is neither 0 nor 1.
  tvVector3 transformPoint(const tvVector3& p) const {
    float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
    float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
    float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
    float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    if (w != 0.0f && w != 1.0f) return {x / w, y / w, z / w};
    return {x, y, z};
  }
  /// this * (d, 0): a direction, no translation.
  tvVector3 transformDirection(const tvVector3& d) const {
    return {at(0, 0) * d.x + at(0, 1) * d.y + at(0, 2) * d.z, at(1, 0) * d.x + at(1, 1) * d.y + at(1, 2) * d.z,
            at(2, 0) * d.x + at(2, 1) * d.y + at(2, 2) * d.z};
  }
};

/// Perspective projection as gluPerspective: vertical field of view in degrees.
tvMatrix4 tvPerspective(float fov_y_deg, float aspect, float z_near, float z_far);
/// Viewing matrix as gluLookAt (right-handed, the camera looks down -z).
tvMatrix4 tvLookAt(const tvVector3& eye, const tvVector3& target, const tvVector3& up);
/// Orthographic projection as glOrtho.
tvMatrix4 tvOrtho(float left, float right, float bottom, float top, float z_near, float z_far);
/// Translation by t.
tvMatrix4 tvTranslation(const tvVector3& t);
/// General inverse; the identity when `m` is singular.
tvMatrix4 tvInverse(const tvMatrix4& m);

}  // namespace Tarvos_nsp
