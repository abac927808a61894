// Contact points between placed shapes for the rigid-body solver, and the
// conversion of placed shapes into the fluid solver's colliders.
//
// Pairs handled: sphere-plane, sphere-sphere, sphere-box, box-plane and
// box-box. Box-box takes the corners of each box that lie inside (or within
// `margin` of) the other; that holds resting and stacked boxes, though an
// edge-on-edge touch with no corner inside is missed.

#include <algorithm>
#include <cmath>

#include "nx_internal.h"

namespace nximpl {
namespace {

// The separation is the sphere centre's signed distance above the plane minus the radius, and the
// contact point is the sphere's lowest point along the plane normal. Example: normal (0,1,0),
// plane_d 0, centre y 0.45, radius 0.5 gives sep -0.05 and a point at y -0.05.
void spherePlane(const WorldShape& s, const WorldShape& p, float margin, std::vector<ContactPoint>& out) {
  const NxVec3 c = s.pose.t;
  const float sep = p.plane_normal.dot(c) - p.plane_d - s.core->radius;
  if (sep < margin) out.push_back({p.plane_normal, c - p.plane_normal * s.core->radius, sep});
}

// The normal runs from b's centre to a's. Centres closer than 1e-6 have no usable direction, so +Y
// is taken. The point lies on a's surface facing b. Example: a at the origin, b at (0,-0.9,0),
// both radius 0.5: dist 0.9, sep -0.1, n = +Y, point (0,-0.5,0).
void sphereSphere(const WorldShape& a, const WorldShape& b, float margin, std::vector<ContactPoint>& out) {
  NxVec3 d = a.pose.t - b.pose.t;
  float dist = d.magnitude();
  float sep = dist - a.core->radius - b.core->radius;
  if (sep >= margin) return;
  NxVec3 n = dist > 1e-6f ? d / dist : NxVec3(0, 1, 0);
  out.push_back({n, a.pose.t - n * a.core->radius, sep});
}

// Normal points from the box to the sphere.
void sphereBox(const WorldShape& s, const WorldShape& b, float margin, std::vector<ContactPoint>& out) {
  // The box is handled in its own frame: clamping the sphere centre to the half extents gives q,
  // the box point nearest the centre.
  const NxVec3 local = b.pose.multiplyByInverseRT(s.pose.t);
  const NxVec3& h = b.core->half;
  NxVec3 q(std::clamp(local.x, -h.x, h.x), std::clamp(local.y, -h.y, h.y), std::clamp(local.z, -h.z, h.z));
  NxVec3 diff = local - q;
  float dist = diff.magnitude();
  const float r = s.core->radius;
  // The centre is outside the box, so the normal is the local direction from q to the centre
  // turned into world space, and the contact sits on the box surface.
  if (dist > 1e-6f) {
    float sep = dist - r;
    if (sep >= margin) return;
    NxVec3 n = b.pose.M * (diff / dist);
    out.push_back({n, b.pose * q, sep});
    return;
  }
  // Centre inside the box: push out through the nearest face.
  int axis = 0;
  // The face with the smallest depth (half extent minus |coordinate|) is the nearest one. Example:
  // half (1,1,1), local (0.2,0.9,-0.5) gives depths 0.8, 0.1 and 0.5, so the axis is y and the
  // local normal is +Y.
  float best = h.x - std::fabs(local.x);
  for (int i = 1; i < 3; ++i) {
    float depth = h[i] - std::fabs(local[i]);
    if (depth < best) { best = depth; axis = i; }
  }
  NxVec3 nl;
  nl[axis] = local[axis] >= 0 ? 1.0f : -1.0f;
  NxVec3 n = b.pose.M * nl;
  // The whole sphere must clear that face, so the separation is minus the face depth minus the
  // radius.
  out.push_back({n, s.pose.t - n * r, -best - r});
}

// Bits 0, 1 and 2 of i pick the sign of x, y and z, so the eight indices cover every corner once.
// Example: i = 5 (binary 101) is (+x,-y,+z).
void corners(const WorldShape& b, NxVec3 out[8]) {
  const NxVec3& h = b.core->half;
  for (int i = 0; i < 8; ++i)
    out[i] = b.pose * NxVec3((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
}

// Each corner below margin on the plane's normal side is its own contact, carrying the plane
// normal, so a flat-resting box gives four contacts and one sunk through the plane gives eight.
void boxPlane(const WorldShape& b, const WorldShape& p, float margin, std::vector<ContactPoint>& out) {
  NxVec3 c[8];
  corners(b, c);
  for (const NxVec3& v : c) {
    float sep = p.plane_normal.dot(v) - p.plane_d;
    if (sep < margin) out.push_back({p.plane_normal, v, sep});
  }
}

// Corners of `a` inside `b`; normals point from b to a (out of b's nearest face).
void cornersInBox(const WorldShape& a, const WorldShape& b, float margin, std::vector<ContactPoint>& out) {
  NxVec3 c[8];
  corners(a, c);
  const NxVec3& h = b.core->half;
  for (const NxVec3& v : c) {
    NxVec3 l = b.pose.multiplyByInverseRT(v);
    // A corner is dropped once it is at or beyond margin outside any face of b. Corners up to
    // margin outside are kept, and their depth is negative, so the pushed separation -best is
    // positive.
    if (std::fabs(l.x) >= h.x + margin || std::fabs(l.y) >= h.y + margin || std::fabs(l.z) >= h.z + margin) continue;
    // The smallest depth picks b's nearest face, and that face's normal leads the corner out.
    int axis = 0;
    float best = h.x - std::fabs(l.x);
    for (int i = 1; i < 3; ++i) {
      float depth = h[i] - std::fabs(l[i]);
      if (depth < best) { best = depth; axis = i; }
    }
    NxVec3 nl;
    nl[axis] = l[axis] >= 0 ? 1.0f : -1.0f;
    out.push_back({b.pose.M * nl, v, -best});
  }
}

// Every normal from index first to the end is reversed. A helper that ran with the pair swapped
// then matches the b-to-a direction that the other helpers use.
void flipFrom(std::vector<ContactPoint>& out, size_t first) {
  for (size_t i = first; i < out.size(); ++i) out[i].normal = -out[i].normal;
}

}  // namespace

void collideShapes(const WorldShape& a, const WorldShape& b, float margin, std::vector<ContactPoint>& out) {
  const NxShapeType ta = a.core->type, tb = b.core->type;
  // first marks where this pair's contacts begin, so flipFrom touches only them and leaves earlier
  // entries of out alone.
  const size_t first = out.size();
  if (ta == NX_SHAPE_SPHERE && tb == NX_SHAPE_PLANE) return spherePlane(a, b, margin, out);
  if (ta == NX_SHAPE_SPHERE && tb == NX_SHAPE_SPHERE) return sphereSphere(a, b, margin, out);
  if (ta == NX_SHAPE_SPHERE && tb == NX_SHAPE_BOX) return sphereBox(a, b, margin, out);
  if (ta == NX_SHAPE_BOX && tb == NX_SHAPE_PLANE) return boxPlane(a, b, margin, out);
  if (ta == NX_SHAPE_BOX && tb == NX_SHAPE_BOX) {
    // Corners of a inside b already point from b to a. Corners of b inside a point the other way,
    // so only entries from mid on are flipped. A box pair yields up to sixteen contacts.
    cornersInBox(a, b, margin, out);
    const size_t mid = out.size();
    cornersInBox(b, a, margin, out);
    flipFrom(out, mid);
    return;
  }
  // With the plane first, the pair is run swapped and its contacts are flipped. A plane-plane
  // pair, like any pair not matched here, adds nothing.
  if (ta == NX_SHAPE_PLANE && tb != NX_SHAPE_PLANE) {
    collideShapes(b, a, margin, out);
    flipFrom(out, first);
    return;
  }
  if (ta == NX_SHAPE_BOX && tb == NX_SHAPE_SPHERE) {
    sphereBox(b, a, margin, out);
    flipFrom(out, first);
  }
}

// The rotation is copied row by row, so rotation[i*3+j] = M.m[i][j]. Both radius and half extents
// are copied whatever the kind is. The linear velocity is the actor's velocity at the shape's
// world origin, so a shape placed off the actor's centre also carries the spin-induced part.
nxsph::ColliderShape toCollider(const WorldShape& w) {
  nxsph::ColliderShape c;
  const ShapeCore& s = *w.core;
  const ActorImpl& actor = *s.actor;
  c.kind = s.type == NX_SHAPE_PLANE ? nxsph::ColliderShape::Plane
           : s.type == NX_SHAPE_SPHERE ? nxsph::ColliderShape::Sphere
                                       : nxsph::ColliderShape::Box;
  c.is_dynamic = actor.isDynamic();
  for (int i = 0; i < 3; ++i) {
    c.position[i] = w.pose.t[i];
    for (int j = 0; j < 3; ++j) c.rotation[i * 3 + j] = w.pose.M.m[i][j];
  }
  const NxVec3 v = actor.getPointVelocity(w.pose.t);
  const NxVec3 omega = actor.getAngularVelocity();
  for (int i = 0; i < 3; ++i) {
    c.linear_velocity[i] = v[i];
    c.angular_velocity[i] = omega[i];
    c.plane_normal[i] = w.plane_normal[i];
    c.half_extents[i] = s.half[i];
  }
  c.plane_d = w.plane_d;
  c.radius = s.radius;
  return c;
}

}  // namespace nximpl
