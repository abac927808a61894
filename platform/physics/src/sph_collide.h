#pragma once
// Particle-against-shape collision: the solver's shapes prepared once per
// sub-step (pose at the sub-step's end, bounds for a quick rejection, the
// restitution and friction that apply), and the per-particle test that moves
// a particle out to the collision distance and bounces its velocity relative
// to the shape's surface velocity.
//
// Boxes are swept: a particle that was outside the inflated box at the start
// of the sub-step leaves through the face it entered by, so a fast particle
// cannot cross a thin box. Spheres and planes push out along the surface
// normal (a sub-step moves a particle far less than a sphere's radius; a
// plane is a half-space and cannot be crossed).

#include <cmath>
#include <cstdint>

#include "sph_solver.h"

namespace nxsph {

// A push shorter than this leaves a particle where it was (resting contact).
constexpr float kMovedFar = 1e-5f;

struct PreparedShape {
  int32_t kind = 0;
  float c[3] = {0, 0, 0};  // centre at the end of the sub-step
  float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float lin[3] = {0, 0, 0};
  float ang[3] = {0, 0, 0};
  float n[3] = {0, 1, 0};
  float d = 0.0f;
  float reach = 0.0f;       // sphere radius, or box half extents, plus the collision distance
  float half[3] = {0, 0, 0};  // box: inflated half extents
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // world bounds that hold every contact (not for planes)
  float restitution = 0.0f, dynamic_friction = 0.0f, static_friction = 0.0f;
  float rest_speed = 0.0f;  // approach speeds below this (one sub-step of gravity) do not bounce
};

/// Prepares `shape` for a sub-step that ends `time_to_end` seconds before the
/// shape's given pose and lasts `sub_dt` seconds.
inline PreparedShape prepareShape(const ColliderShape& shape, const SphParams& p, float time_to_end, float sub_dt) {
  PreparedShape s;
  s.kind = shape.kind;
  for (int k = 0; k < 3; ++k) {
    s.lin[k] = shape.linear_velocity[k];
    s.ang[k] = shape.angular_velocity[k];
    s.c[k] = shape.position[k] - shape.linear_velocity[k] * time_to_end;
    s.n[k] = shape.plane_normal[k];
  }
  for (int k = 0; k < 9; ++k) s.r[k] = shape.rotation[k];
  s.d = shape.plane_d;
  const float cd = p.collision_distance;
  float ext[3] = {0, 0, 0};
  if (shape.kind == ColliderShape::Sphere) {
    s.reach = shape.radius + cd;
    ext[0] = ext[1] = ext[2] = s.reach;
  } else if (shape.kind == ColliderShape::Box) {
    for (int k = 0; k < 3; ++k) s.half[k] = shape.half_extents[k] + cd;
    for (int i = 0; i < 3; ++i)
      ext[i] = std::fabs(s.r[i * 3 + 0]) * s.half[0] + std::fabs(s.r[i * 3 + 1]) * s.half[1] +
               std::fabs(s.r[i * 3 + 2]) * s.half[2];
  }
  for (int k = 0; k < 3; ++k) {
    s.lo[k] = s.c[k] - ext[k];
    s.hi[k] = s.c[k] + ext[k];
  }
  const float g = std::sqrt(p.gravity[0] * p.gravity[0] + p.gravity[1] * p.gravity[1] + p.gravity[2] * p.gravity[2]);
  s.rest_speed = 2.0f * g * sub_dt;
  if (shape.is_dynamic) {
    s.restitution = p.restitution_dynamic;
    s.dynamic_friction = p.dynamic_friction_dynamic;
    s.static_friction = p.static_friction_dynamic;
  } else {
    s.restitution = p.restitution_static;
    s.dynamic_friction = p.dynamic_friction_static;
    s.static_friction = p.static_friction_static;
  }
  return s;
}

/// Bounces velocity `v` off a surface with outward normal `n` moving at `vs`:
/// the approaching normal part is reflected with the restitution (unless it
/// is no more than gravity gives in a sub-step: resting contact), the
/// tangential part loses friction in proportion to the normal impulse
/// (stopped outright while below the static friction).
inline void bounce(float v[3], const float n[3], const float vs[3], const PreparedShape& s) {
  float vr[3] = {v[0] - vs[0], v[1] - vs[1], v[2] - vs[2]};
  const float vn = vr[0] * n[0] + vr[1] * n[1] + vr[2] * n[2];
  if (vn >= 0.0f) return;
  float vt[3] = {vr[0] - vn * n[0], vr[1] - vn * n[1], vr[2] - vn * n[2]};
  const float impulse = -(1.0f + s.restitution) * vn;
  const float vt_len2 = vt[0] * vt[0] + vt[1] * vt[1] + vt[2] * vt[2];
  float keep = 0.0f;
  const float stat = s.static_friction * impulse;
  if (vt_len2 > stat * stat) {
    const float vt_len = std::sqrt(vt_len2);
    keep = 1.0f - s.dynamic_friction * impulse / vt_len;
    if (keep < 0.0f) keep = 0.0f;
  }
  const float vn_out = -vn > s.rest_speed ? -s.restitution * vn : 0.0f;
  for (int k = 0; k < 3; ++k) v[k] = vs[k] + vt[k] * keep + vn_out * n[k];
}

/// Surface velocity of shape `s` at world point `x`.
inline void surfaceVelocity(const PreparedShape& s, const float x[3], float out[3]) {
  const float rx = x[0] - s.c[0], ry = x[1] - s.c[1], rz = x[2] - s.c[2];
  out[0] = s.lin[0] + s.ang[1] * rz - s.ang[2] * ry;
  out[1] = s.lin[1] + s.ang[2] * rx - s.ang[0] * rz;
  out[2] = s.lin[2] + s.ang[0] * ry - s.ang[1] * rx;
}

/// Keeps one particle at least the collision distance outside shape `s`.
/// `x` is the position at the end of the sub-step, `x0` at its start;
/// `sub_dt` the sub-step's length. True when the particle was moved.
inline bool collideOne(const PreparedShape& s, float cd, float x[3], float v[3], const float x0[3], float sub_dt) {
  if (s.kind == ColliderShape::Plane) {
    const float dist = s.n[0] * x[0] + s.n[1] * x[1] + s.n[2] * x[2] - s.d;
    if (dist >= cd) return false;
    const float push = cd - dist;
    for (int k = 0; k < 3; ++k) x[k] += push * s.n[k];
    bounce(v, s.n, s.lin, s);
    return push > kMovedFar;
  }
  if (x[0] < s.lo[0] || x[1] < s.lo[1] || x[2] < s.lo[2] || x[0] > s.hi[0] || x[1] > s.hi[1] || x[2] > s.hi[2])
    return false;
  if (s.kind == ColliderShape::Sphere) {
    const float dx = x[0] - s.c[0], dy = x[1] - s.c[1], dz = x[2] - s.c[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 >= s.reach * s.reach) return false;
    const bool far = s.reach - std::sqrt(d2) > kMovedFar;
    float n[3] = {0.0f, 1.0f, 0.0f};
    if (d2 > 1e-12f) {
      const float inv = 1.0f / std::sqrt(d2);
      n[0] = dx * inv;
      n[1] = dy * inv;
      n[2] = dz * inv;
    }
    for (int k = 0; k < 3; ++k) x[k] = s.c[k] + n[k] * s.reach;
    float vs[3];
    surfaceVelocity(s, x, vs);
    bounce(v, n, vs, s);
    return far;
  }
  // Box, in its own frame (column k of r is local axis k).
  const float wx = x[0] - s.c[0], wy = x[1] - s.c[1], wz = x[2] - s.c[2];
  float q[3];
  for (int k = 0; k < 3; ++k) q[k] = s.r[k] * wx + s.r[3 + k] * wy + s.r[6 + k] * wz;
  for (int k = 0; k < 3; ++k)
    if (q[k] <= -s.half[k] || q[k] >= s.half[k]) return false;
  // Start of the sub-step relative to where the box was then.
  const float ox = x0[0] - s.c[0] + s.lin[0] * sub_dt, oy = x0[1] - s.c[1] + s.lin[1] * sub_dt,
              oz = x0[2] - s.c[2] + s.lin[2] * sub_dt;
  float q0[3];
  for (int k = 0; k < 3; ++k) q0[k] = s.r[k] * ox + s.r[3 + k] * oy + s.r[6 + k] * oz;
  int axis = -1;
  float side = 1.0f;
  // Entry face: the axis whose slab the segment q0 -> q entered last.
  float t_enter = -1.0f;
  for (int k = 0; k < 3; ++k) {
    const float a = q0[k], b = q[k];
    if (a >= s.half[k] && b < a) {
      const float t = (a - s.half[k]) / (a - b);
      if (t > t_enter) {
        t_enter = t;
        axis = k;
        side = 1.0f;
      }
    } else if (a <= -s.half[k] && b > a) {
      const float t = (-s.half[k] - a) / (b - a);
      if (t > t_enter) {
        t_enter = t;
        axis = k;
        side = -1.0f;
      }
    }
  }
  if (axis < 0) {
    // Started inside (born there, or the box moved onto it): leave by the nearest face.
    float best = 3.4e38f;
    for (int k = 0; k < 3; ++k) {
      const float gap = s.half[k] - std::fabs(q[k]);
      if (gap < best) {
        best = gap;
        axis = k;
        side = q[k] < 0.0f ? -1.0f : 1.0f;
      }
    }
  }
  const bool far = std::fabs(side * s.half[axis] - q[axis]) > kMovedFar;
  q[axis] = side * s.half[axis];
  const float n[3] = {s.r[axis] * side, s.r[3 + axis] * side, s.r[6 + axis] * side};
  for (int i = 0; i < 3; ++i) x[i] = s.c[i] + s.r[i * 3] * q[0] + s.r[i * 3 + 1] * q[1] + s.r[i * 3 + 2] * q[2];
  float vs[3];
  surfaceVelocity(s, x, vs);
  bounce(v, n, vs, s);
  return far;
}

/// Keeps one particle outside every shape of the list. A particle pushed by
/// one shape into another is checked again, until nothing moves it. In the
/// narrow wedge where a sphere rests on the ground this may not settle;
/// planes go last then, so nothing ever ends below the ground.
inline void collideParticle(const PreparedShape* shapes, int shape_count, float cd, float x[3], float v[3],
                            const float x0[3], float sub_dt) {
  bool moved = shape_count > 0;
  for (int pass = 0; pass < 8 && moved; ++pass) {
    moved = false;
    for (int s = 0; s < shape_count; ++s) moved |= collideOne(shapes[s], cd, x, v, x0, sub_dt);
  }
  if (moved)
    for (int s = 0; s < shape_count; ++s)
      if (shapes[s].kind == ColliderShape::Plane) collideOne(shapes[s], cd, x, v, x0, sub_dt);
}

}  // namespace nxsph
