#pragma once
// Small value types of the physics API: scalar aliases, a 3-vector, a 3x3
// rotation matrix and a rigid pose (rotation + translation). All in SI units
// (metres, seconds, radians) and right-handed, y up by convention only.

#include <cmath>
#include <cstdint>

using NxF32 = float;
using NxF64 = double;
using NxReal = float;
using NxU8 = uint8_t;
using NxU16 = uint16_t;
using NxU32 = uint32_t;
using NxI32 = int32_t;

/// Three floats: a point, direction, velocity or extent.
class NxVec3 {
public:
  NxReal x = 0, y = 0, z = 0;

  constexpr NxVec3() = default;
  constexpr NxVec3(NxReal a, NxReal b, NxReal c) : x(a), y(b), z(c) {}
  /// All three components set to `v`.
  constexpr explicit NxVec3(NxReal v) : x(v), y(v), z(v) {}

  /// Sets the three components.
  void set(NxReal a, NxReal b, NxReal c) { x = a; y = b; z = c; }
  /// Sets every component to 0.
  void zero() { x = y = z = 0; }
  NxReal operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  NxReal& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

  constexpr NxVec3 operator+(const NxVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr NxVec3 operator-(const NxVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr NxVec3 operator-() const { return {-x, -y, -z}; }
  constexpr NxVec3 operator*(NxReal s) const { return {x * s, y * s, z * s}; }
  constexpr NxVec3 operator/(NxReal s) const { return {x / s, y / s, z / s}; }
  NxVec3& operator+=(const NxVec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  NxVec3& operator-=(const NxVec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  NxVec3& operator*=(NxReal s) { x *= s; y *= s; z *= s; return *this; }
  constexpr bool operator==(const NxVec3& o) const { return x == o.x && y == o.y && z == o.z; }

  /// Dot product.
  constexpr NxReal dot(const NxVec3& o) const { return x * o.x + y * o.y + z * o.z; }
  /// Cross product this × o.
  constexpr NxVec3 cross(const NxVec3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  /// Squared length.
  constexpr NxReal magnitudeSquared() const { return dot(*this); }
  /// Length.
  NxReal magnitude() const { return std::sqrt(magnitudeSquared()); }
  /// Scales to unit length and returns the old length; a zero vector stays zero.
  NxReal normalize() {
    NxReal m = magnitude();
    if (m > 0) { x /= m; y /= m; z /= m; }
    return m;
  }
  /// True when every component is finite.
  bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

inline constexpr NxVec3 operator*(NxReal s, const NxVec3& v) { return v * s; }

/// Row-major 3x3 matrix, used for rotations. Identity by default.
class NxMat33 {
public:
  NxReal m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  constexpr NxMat33() = default;
  /// Matrix with the given rows.
  constexpr NxMat33(const NxVec3& r0, const NxVec3& r1, const NxVec3& r2)
      : m{{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}} {}

  /// Sets the identity.
  void id() { *this = NxMat33(); }
  /// Sets every element to 0.
  void zero() { *this = NxMat33(NxVec3(), NxVec3(), NxVec3()); }
  /// Row `i` (0..2).
  NxVec3 getRow(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
  /// Sets row `i` (0..2).
  void setRow(int i, const NxVec3& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }
  /// Column `i` (0..2): for a rotation, the local axis i in world space.
  NxVec3 getColumn(int i) const { return {m[0][i], m[1][i], m[2][i]}; }
  /// Sets column `i` (0..2).
  void setColumn(int i, const NxVec3& v) { m[0][i] = v.x; m[1][i] = v.y; m[2][i] = v.z; }
  /// Rotation by `angle` radians about the X axis.
  void rotX(NxReal angle) {
    NxReal c = std::cos(angle), s = std::sin(angle);
    *this = NxMat33({1, 0, 0}, {0, c, -s}, {0, s, c});
  }
  /// Rotation by `angle` radians about the Y axis.
  void rotY(NxReal angle) {
    NxReal c = std::cos(angle), s = std::sin(angle);
    *this = NxMat33({c, 0, s}, {0, 1, 0}, {-s, 0, c});
  }
  /// Rotation by `angle` radians about the Z axis.
  void rotZ(NxReal angle) {
    NxReal c = std::cos(angle), s = std::sin(angle);
    *this = NxMat33({c, -s, 0}, {s, c, 0}, {0, 0, 1});
  }
  /// Matrix times column vector.
  NxVec3 operator*(const NxVec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  /// Matrix product.
  NxMat33 operator*(const NxMat33& o) const {
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
  }
  /// Transpose (the inverse of a rotation).
  NxMat33 transposed() const {
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    return r;
  }
  /// Transpose times vector (world to local for a rotation).
  NxVec3 multiplyByTranspose(const NxVec3& v) const { return transposed() * v; }
};

/// Rigid pose: x_world = M * x_local + t. Identity by default.
class NxMat34 {
public:
  NxMat33 M;  ///< rotation
  NxVec3 t;   ///< translation, m

  constexpr NxMat34() = default;
  constexpr NxMat34(const NxMat33& rot, const NxVec3& trans) : M(rot), t(trans) {}

  /// Sets the identity pose.
  void id() { M.id(); t.zero(); }
  /// Transforms a point from local to world space.
  NxVec3 operator*(const NxVec3& p) const { return M * p + t; }
  /// Pose composition: (this * o)(p) = this(o(p)).
  NxMat34 operator*(const NxMat34& o) const { return {M * o.M, M * o.t + t}; }
  /// Transforms a world point into local space (rigid poses only).
  NxVec3 multiplyByInverseRT(const NxVec3& p) const { return M.multiplyByTranspose(p - t); }
  /// Inverse of a rigid pose.
  NxMat34 inverseRT() const {
    NxMat33 rt = M.transposed();
    return {rt, -(rt * t)};
  }
};
