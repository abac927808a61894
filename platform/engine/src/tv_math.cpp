/*
 * Builds the 4x4 matrices the engine uses: a perspective projection, a look-at view, an
 * orthographic projection, a translation and a general inverse. Each builder starts from a
 * default-constructed tvMatrix4 and writes only the entries that differ from it. Translation lands
 * in m[12..14] and in column 3 through at(row, 3), so flat indices are column-major. tvInverse
 * returns identity for a matrix it cannot invert.
 */
#include "engine/tv_math.h"

namespace Tarvos_nsp {

tvMatrix4 tvPerspective(float fov_y_deg, float aspect, float z_near, float z_far) {
  tvMatrix4 p;
  // f is the cotangent of half the vertical field of view. A 90 degree fov gives tan(45°) = 1, so
  // f = 1.
  float f = 1.0f / std::tan(fov_y_deg * 0.5f * 3.14159265358979f / 180.0f);
  // A zero aspect would divide by zero, so it is treated as 1. Equal near and far planes likewise
  // get a tiny negative depth.
  if (aspect == 0.0f) aspect = 1.0f;
  float depth = z_near - z_far;
  if (depth == 0.0f) depth = -1e-6f;
  p.m[0] = f / aspect;
  p.m[5] = f;
  // With depth = near - far (negative), after the divide by w = -z, a point at the near plane maps
  // to -1 and one at the far plane to +1.
  p.m[10] = (z_far + z_near) / depth;
  p.m[11] = -1.0f;
  p.m[14] = 2.0f * z_far * z_near / depth;
  p.m[15] = 0.0f;
  return p;
}

tvMatrix4 tvLookAt(const tvVector3& eye, const tvVector3& target, const tvVector3& up) {
  tvVector3 f = normalize(target - eye);
  tvVector3 s = normalize(cross(f, up));
  if (dot(s, s) == 0.0f && dot(f, f) > 0.0f) {
    // Looking along the up vector (a light straight above its target): any
    // side vector will do, so take one from a world axis that is not along f.
    const tvVector3 axis = std::fabs(f.x) < 0.9f ? tvVector3{1, 0, 0} : tvVector3{0, 0, 1};
    s = normalize(cross(f, axis));
  }
  // u is rebuilt from s and f rather than taken from up, so the three axes are perpendicular even
  // when up was not perpendicular to f.
  tvVector3 u = cross(s, f);
  tvMatrix4 v;
  v.at(0, 0) = s.x; v.at(0, 1) = s.y; v.at(0, 2) = s.z;
  v.at(1, 0) = u.x; v.at(1, 1) = u.y; v.at(1, 2) = u.z;
  // The rows hold s, u and -f, so the camera looks down its own -z axis.
  v.at(2, 0) = -f.x; v.at(2, 1) = -f.y; v.at(2, 2) = -f.z;
  v.at(0, 3) = -dot(s, eye);
  v.at(1, 3) = -dot(u, eye);
  // The last column moves the eye to the origin. The f term has the opposite sign because the
  // third row stores -f.
  v.at(2, 3) = dot(f, eye);
  return v;
}

tvMatrix4 tvOrtho(float l, float r, float b, float t, float n, float f) {
  tvMatrix4 o;
  // Maps l..r onto -1..1. For l = 0 and r = 800, x = 400 gives 2/800*400 - 1 = 0.
  o.at(0, 0) = 2.0f / (r - l);
  o.at(1, 1) = 2.0f / (t - b);
  // The z scale is negative because the view looks down -z: z = -n maps to -1 and z = -f maps to
  // +1.
  o.at(2, 2) = -2.0f / (f - n);
  o.at(0, 3) = -(r + l) / (r - l);
  o.at(1, 3) = -(t + b) / (t - b);
  o.at(2, 3) = -(f + n) / (f - n);
  return o;
}

tvMatrix4 tvTranslation(const tvVector3& t) {
  tvMatrix4 m;
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
  return m;
}

tvMatrix4 tvInverse(const tvMatrix4& in) {
  const float* m = in.m;
  float inv[16];
  // Cofactor expansion: inv receives the adjugate of m, one cofactor per entry.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // The determinant pairs the first row of m with the first column of inv.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // A singular or non-finite matrix returns identity instead of any failure signal.
  if (det == 0.0f || !std::isfinite(det)) return tvMatrix4::identity();
  tvMatrix4 out;
  float r = 1.0f / det;
  for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * r;
  return out;
}

}  // namespace Tarvos_nsp
