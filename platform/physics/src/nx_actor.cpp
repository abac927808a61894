// Actors and shapes: mass properties from the shapes, pose bookkeeping,
// velocity and position integration, kinematic targets and sleeping.
//
// A body's state is its actor frame (position + orientation, kept as a unit
// quaternion) plus the velocity of its centre of mass and its angular
// velocity; the centre of mass sits at com_local_ in the actor frame.

#include <algorithm>
#include <cmath>

#include "nx_internal.h"

namespace nximpl {

// Converts a rotation matrix to a quaternion. The branch is chosen by the trace or by the largest
// diagonal element, so that s (four times the component being solved for) stays well away from
// zero. For the identity, tr = 3 and s = sqrt(4) * 2 = 4, which gives w = 1 and x = y = z = 0.
Quat Quat::fromMatrix(const NxMat33& m) {
  Quat q;
  const float tr = m.m[0][0] + m.m[1][1] + m.m[2][2];
  if (tr > 0) {
    float s = std::sqrt(tr + 1.0f) * 2;
    q.w = 0.25f * s;
    q.x = (m.m[2][1] - m.m[1][2]) / s;
    q.y = (m.m[0][2] - m.m[2][0]) / s;
    q.z = (m.m[1][0] - m.m[0][1]) / s;
  } else if (m.m[0][0] > m.m[1][1] && m.m[0][0] > m.m[2][2]) {
    float s = std::sqrt(1.0f + m.m[0][0] - m.m[1][1] - m.m[2][2]) * 2;
    q.w = (m.m[2][1] - m.m[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (m.m[0][1] + m.m[1][0]) / s;
    q.z = (m.m[0][2] + m.m[2][0]) / s;
  } else if (m.m[1][1] > m.m[2][2]) {
    float s = std::sqrt(1.0f + m.m[1][1] - m.m[0][0] - m.m[2][2]) * 2;
    q.w = (m.m[0][2] - m.m[2][0]) / s;
    q.x = (m.m[0][1] + m.m[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (m.m[1][2] + m.m[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + m.m[2][2] - m.m[0][0] - m.m[1][1]) * 2;
    q.w = (m.m[1][0] - m.m[0][1]) / s;
    q.x = (m.m[0][2] + m.m[2][0]) / s;
    q.y = (m.m[1][2] + m.m[2][1]) / s;
    q.z = 0.25f * s;
  }
  // Renormalising absorbs small non-orthonormal errors in the input. A NaN norm fails the n > 0
  // test, and the default Quat is returned instead.
  float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (!(n > 0)) return Quat();
  q.w /= n; q.x /= n; q.y /= n; q.z /= n;
  return q;
}

// Uses the same convention as fromMatrix, so a unit quaternion round-trips to the same rotation.
NxMat33 Quat::toMatrix() const {
  NxMat33 m;
  m.m[0][0] = 1 - 2 * (y * y + z * z);
  m.m[0][1] = 2 * (x * y - w * z);
  m.m[0][2] = 2 * (x * z + w * y);
  m.m[1][0] = 2 * (x * y + w * z);
  m.m[1][1] = 1 - 2 * (x * x + z * z);
  m.m[1][2] = 2 * (y * z - w * x);
  m.m[2][0] = 2 * (x * z - w * y);
  m.m[2][1] = 2 * (y * z + w * x);
  m.m[2][2] = 1 - 2 * (x * x + y * y);
  return m;
}

// Takes one first-order step of dq/dt with omega multiplied on the left, so omega is in world
// axes, then renormalises. With q at identity, o = (0,0,1) and dt = 0.1: h = 0.05 and d.z = 0.05,
// so after normalising the rotation angle is 2·atan(0.05) ≈ 0.09996 rad.
void Quat::integrate(const NxVec3& o, float dt) {
  // dq/dt = 0.5 * (0, omega) * q
  const float h = 0.5f * dt;
  Quat d;
  d.w = -(o.x * x + o.y * y + o.z * z) * h;
  d.x = (o.x * w + o.y * z - o.z * y) * h;
  d.y = (o.y * w + o.z * x - o.x * z) * h;
  d.z = (o.z * w + o.x * y - o.y * x) * h;
  w += d.w; x += d.x; y += d.y; z += d.z;
  float n = std::sqrt(w * w + x * x + y * y + z * z);
  if (n > 0) { w /= n; x /= n; y /= n; z /= n; }
}

// The shape's local pose is composed after the actor's current pose.
NxMat34 ShapeCore::globalPose() const { return actor->getGlobalPose() * local; }

// Planes have no volume, so they add neither mass nor inertia. Boxes store half extents: half
// (1,1,1) gives a volume of 8.
NxReal ShapeCore::volume() const {
  switch (type) {
    case NX_SHAPE_SPHERE: return 4.0f / 3.0f * 3.14159265f * radius * radius * radius;
    case NX_SHAPE_BOX: return 8.0f * half.x * half.y * half.z;
    default: return 0.0f;
  }
}

namespace {

// Shared implementation of the public shape interfaces. All state lives in core_, which the actor
// reaches through HasCore.
template <class Base>
class ShapeImpl : public Base, public HasCore {
public:
  ShapeCore& core() override { return core_; }
  NxShapeType getType() const override { return core_.type; }
  NxActor& getActor() const override { return *core_.actor; }
  NxMat34 getLocalPose() const override { return core_.local; }
  NxMat34 getGlobalPose() const override { return core_.globalPose(); }
  NxU16 getMaterial() const override { return core_.material; }
  // A negative per-shape skin means the scene's SDK-wide skin_width applies.
  NxReal getSkinWidth() const override {
    return core_.skin >= 0 ? core_.skin : static_cast<SceneImpl&>(core_.actor->getScene()).params().skin_width;
  }

protected:
  ShapeCore core_;
};

class PlaneShapeImpl final : public ShapeImpl<NxPlaneShape> {
public:
  NxPlaneShape* isPlane() override { return this; }
  // Treats the stored plane as n·x = d in local space. With n = (0,1,0), d = 0 and the actor at t
  // = (0,2,0), the world plane is y = 2 (d = 2).
  void getWorldPlane(NxVec3& normal, NxReal& d) const override {
    NxMat34 pose = core_.globalPose();
    normal = pose.M * core_.plane_normal;
    d = core_.plane_d + normal.dot(pose.t);
  }
};

class SphereShapeImpl final : public ShapeImpl<NxSphereShape> {
public:
  NxSphereShape* isSphere() override { return this; }
  NxReal getRadius() const override { return core_.radius; }
};

class BoxShapeImpl final : public ShapeImpl<NxBoxShape> {
public:
  NxBoxShape* isBox() override { return this; }
  NxVec3 getDimensions() const override { return core_.half; }
};

/// Inertia tensor of a solid shape of mass m about its own centre, in its own frame (diagonal).
NxVec3 principalInertia(const ShapeCore& s, float m) {
  if (s.type == NX_SHAPE_SPHERE) {
    float i = 0.4f * m * s.radius * s.radius;
    return {i, i, i};
  }
  const NxVec3& h = s.half;
  return {m / 3.0f * (h.y * h.y + h.z * h.z), m / 3.0f * (h.x * h.x + h.z * h.z), m / 3.0f * (h.x * h.x + h.y * h.y)};
}

// Inverts the matrix through cofactors over the determinant. A near-singular matrix (|det| <
// 1e-20) yields the zero matrix, so a body built that way gets no angular response.
NxMat33 inverse(const NxMat33& a) {
  const auto& m = a.m;
  float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  NxMat33 r;
  if (std::fabs(det) < 1e-20f) {
    r.zero();
    return r;
  }
  float inv = 1.0f / det;
  r.m[0][0] = c00 * inv;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  r.m[1][0] = c01 * inv;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  r.m[2][0] = c02 * inv;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  return r;
}

}  // namespace

// The pose passes through a quaternion, so rot_ is orthonormal even when desc.globalPose.M is
// slightly off.
ActorImpl::ActorImpl(SceneImpl& scene, const NxActorDesc& desc) : scene_(scene) {
  name = desc.name;
  userData = desc.userData;
  pos_ = desc.globalPose.t;
  quat_ = Quat::fromMatrix(desc.globalPose.M);
  rot_ = quat_.toMatrix();

  // Each shape descriptor produces an owning object in shapes_, its core in cores_ and its public
  // pointer in shape_ptrs_. These three vectors are parallel, in descriptor order.
  for (const NxShapeDesc* sd : desc.shapes) {
    std::unique_ptr<HasCore> owner;
    NxShape* shape = nullptr;
    ShapeCore* core = nullptr;
    switch (sd->getType()) {
      case NX_SHAPE_PLANE: {
        auto p = std::make_unique<PlaneShapeImpl>();
        core = &p->core();
        auto* pd = static_cast<const NxPlaneShapeDesc*>(sd);
        core->plane_normal = pd->normal;
        // The normal and d are scaled together, so the plane itself is unchanged. For example,
        // normal (0,2,0) with d = 4 becomes (0,1,0) with d = 2.
        float len = core->plane_normal.normalize();
        core->plane_d = pd->d / len;
        shape = p.get();
        owner = std::move(p);
        break;
      }
      case NX_SHAPE_SPHERE: {
        auto p = std::make_unique<SphereShapeImpl>();
        core = &p->core();
        core->radius = static_cast<const NxSphereShapeDesc*>(sd)->radius;
        shape = p.get();
        owner = std::move(p);
        break;
      }
      case NX_SHAPE_BOX: {
        auto p = std::make_unique<BoxShapeImpl>();
        core = &p->core();
        core->half = static_cast<const NxBoxShapeDesc*>(sd)->dimensions;
        shape = p.get();
        owner = std::move(p);
        break;
      }
    }
    core->type = sd->getType();
    core->actor = this;
    // The local rotation is re-orthonormalised through a quaternion, in the same way as the actor
    // pose.
    core->local = NxMat34(Quat::fromMatrix(sd->localPose.M).toMatrix(), sd->localPose.t);
    core->material = sd->materialIndex;
    core->skin = sd->skinWidth;
    shape->name = sd->name;
    shape->userData = sd->userData;
    cores_.push_back(core);
    shape_ptrs_.push_back(shape);
    shapes_.push_back(std::move(owner));
  }

  // Without a body descriptor the actor is static, and the mass and velocity fields keep their
  // defaults.
  if (desc.body == nullptr) return;
  const NxBodyDesc& b = *desc.body;
  has_body_ = true;
  body_flags_ = b.flags;

  float total_volume = 0;
  for (const ShapeCore* c : cores_) total_volume += c->volume();
  // A positive desc.density takes precedence, and b.mass is then ignored. Otherwise, mass 10
  // spread over two boxes of volume 1 gives a density of 5.
  const float density = desc.density > 0 ? desc.density : b.mass / total_volume;
  mass_ = 0;
  NxVec3 com;
  // The centre of mass is the mass-weighted mean of the shape origins: masses 1 at x = 0 and 3 at
  // x = 4 put it at x = 3.
  for (const ShapeCore* c : cores_) {
    float m = density * c->volume();
    mass_ += m;
    com += c->local.t * m;
  }
  com_local_ = com / mass_;
  inv_mass_ = 1.0f / mass_;

  // Each shape's principal tensor is rotated into the actor frame (R·D·Rᵀ). The parallel-axis term
  // m·(d²·I − d·dᵀ) then moves it to the common centre of mass. A sphere of mass 2 offset by
  // (1,0,0) adds 2 to yy and 2 to zz, and nothing to xx.
  NxMat33 inertia;
  inertia.zero();
  for (const ShapeCore* c : cores_) {
    float m = density * c->volume();
    NxVec3 p = principalInertia(*c, m);
    NxMat33 diag({p.x, 0, 0}, {0, p.y, 0}, {0, 0, p.z});
    NxMat33 rot = c->local.M * diag * c->local.M.transposed();
    NxVec3 d = c->local.t - com_local_;
    float d2 = d.magnitudeSquared();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inertia.m[i][j] += rot.m[i][j] + m * ((i == j ? d2 : 0.0f) - d[i] * d[j]);
  }
  // Only the local inverse is stored. The world inverse is rebuilt from rot_ on each call to
  // invInertiaWorld.
  inv_inertia_local_ = inverse(inertia);

  lin_vel_ = b.linearVelocity;
  ang_vel_ = b.angularVelocity;
  linear_damping_ = b.linearDamping;
  angular_damping_ = b.angularDamping;
  max_angular_velocity_ = b.maxAngularVelocity;
  sleep_lin_ = b.sleepLinearVelocity;
  sleep_ang_ = b.sleepAngularVelocity;
  solver_iterations_ = b.solverIterationCount;
  // A kinematic body starts at rest, whatever velocities the descriptor gives.
  if (isKinematic()) lin_vel_ = ang_vel_ = NxVec3();
}

NxScene& ActorImpl::getScene() const { return scene_; }

// Only the gravity and kinematic bits can be raised. Becoming kinematic zeroes the velocities and
// drops any pending target. The body is woken in every case.
void ActorImpl::raiseBodyFlag(NxU32 flag) {
  if (!has_body_) return;
  flag &= NX_BF_DISABLE_GRAVITY | NX_BF_KINEMATIC;
  if ((flag & NX_BF_KINEMATIC) && !isKinematic()) {
    lin_vel_ = ang_vel_ = NxVec3();
    has_target_ = false;
  }
  body_flags_ |= flag;
  sleeping_ = false;
  still_time_ = 0;
}

// Leaving kinematic mode also zeroes the velocities, so the body starts simulation at rest.
void ActorImpl::clearBodyFlag(NxU32 flag) {
  if (!has_body_) return;
  if (flag & NX_BF_KINEMATIC) {
    lin_vel_ = ang_vel_ = NxVec3();
    has_target_ = false;
  }
  body_flags_ &= ~flag;
  wakeUp();
}

// rot_ caches quat_ as a matrix and is read by invInertiaWorld and integratePosition, so each
// change to quat_ is followed by this call.
void ActorImpl::setPoseFromQuat() { rot_ = quat_.toMatrix(); }

// Teleports the actor. A non-finite translation is ignored, but the rotation is not checked. A
// pending kinematic target is cancelled.
void ActorImpl::setGlobalPose(const NxMat34& pose) {
  if (!pose.t.isFinite()) return;
  pos_ = pose.t;
  quat_ = Quat::fromMatrix(pose.M);
  setPoseFromQuat();
  has_target_ = false;
  wakeUp();
}

// Keeps the current rotation.
void ActorImpl::setGlobalPosition(const NxVec3& position) { setGlobalPose(NxMat34(rot_, position)); }

// Only records the target; a later call replaces an earlier one. The move itself happens in the
// next applyKinematicTarget.
void ActorImpl::moveGlobalPose(const NxMat34& pose) {
  if (!isKinematic() || !pose.t.isFinite()) return;
  target_ = pose;
  has_target_ = true;
}

void ActorImpl::moveGlobalPosition(const NxVec3& position) { moveGlobalPose(NxMat34(rot_, position)); }

void ActorImpl::setLinearVelocity(const NxVec3& v) {
  if (!isSimulated() || !v.isFinite()) return;
  lin_vel_ = v;
  wakeUp();
}

void ActorImpl::setAngularVelocity(const NxVec3& w) {
  if (!isSimulated() || !w.isFinite()) return;
  ang_vel_ = w;
  wakeUp();
}

// Returns v_com + ω × (p − com). Actors without a body report zero.
NxVec3 ActorImpl::getPointVelocity(const NxVec3& p) const {
  if (!has_body_) return {};
  return lin_vel_ + ang_vel_.cross(p - getCMassGlobalPosition());
}

void ActorImpl::wakeUp() {
  if (!has_body_) return;
  sleeping_ = false;
  still_time_ = 0;
}

// Zeroes the velocities but leaves still_time_ alone. wakeUp resets it.
void ActorImpl::putToSleep() {
  if (!isSimulated()) return;
  sleeping_ = true;
  lin_vel_ = ang_vel_ = NxVec3();
}

// Non-simulated actors return a zero inverse inertia, so impulses cannot turn them.
NxMat33 ActorImpl::invInertiaWorld() const {
  if (!isSimulated()) {
    NxMat33 z;
    z.zero();
    return z;
  }
  return rot_ * inv_inertia_local_ * rot_.transposed();
}

// Consumes the target once. Without a target, the kinematic body is held still for this sub-step.
// Velocities are derived from the move, so dt must be positive.
void ActorImpl::applyKinematicTarget(float dt) {
  if (!isKinematic()) return;
  if (!has_target_) {
    lin_vel_ = ang_vel_ = NxVec3();
    return;
  }
  has_target_ = false;
  const NxVec3 old_com = getCMassGlobalPosition();
  Quat target_q = Quat::fromMatrix(target_.M);
  // Angular velocity that turns the current orientation into the target in dt: from q_rel = target * conj(current).
  Quat c{quat_.w, -quat_.x, -quat_.y, -quat_.z};
  Quat r{target_q.w * c.w - target_q.x * c.x - target_q.y * c.y - target_q.z * c.z,
         target_q.w * c.x + target_q.x * c.w + target_q.y * c.z - target_q.z * c.y,
         target_q.w * c.y - target_q.x * c.z + target_q.y * c.w + target_q.z * c.x,
         target_q.w * c.z + target_q.x * c.y - target_q.y * c.x + target_q.z * c.w};
  // q and −q are the same rotation. Forcing w ≥ 0 picks the shorter arc, keeping the angle within
  // π.
  if (r.w < 0) { r.w = -r.w; r.x = -r.x; r.y = -r.y; r.z = -r.z; }
  float sin_half = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  NxVec3 omega;
  // A quarter turn about z in dt = 0.5 gives r = (0.7071, 0, 0, 0.7071) and angle = π/2, so
  // omega.z = π/2 / 0.5 ≈ 3.14 rad/s.
  if (sin_half > 1e-7f) {
    float angle = 2.0f * std::atan2(sin_half, r.w);
    omega = NxVec3(r.x, r.y, r.z) * (angle / (sin_half * dt));
  }
  pos_ = target_.t;
  quat_ = target_q;
  setPoseFromQuat();
  // The velocity comes from centre-of-mass displacement, not from pos_, so a turn about an offset
  // centre of mass is counted correctly.
  lin_vel_ = (getCMassGlobalPosition() - old_com) / dt;
  ang_vel_ = omega;
}

// Order: gravity, then damping, then the angular cap. The damping factor is clamped at zero:
// damping 2 at dt = 1/60 gives a factor of 0.9667, and damping·dt ≥ 1 stops the body.
void ActorImpl::integrateVelocity(const NxVec3& gravity, float dt, const SdkParams& p) {
  if (!isAwakeSimulated()) return;
  if (!(body_flags_ & NX_BF_DISABLE_GRAVITY)) lin_vel_ += gravity * dt;
  lin_vel_ *= std::max(0.0f, 1.0f - linear_damping_ * dt);
  ang_vel_ *= std::max(0.0f, 1.0f - angular_damping_ * dt);
  // A negative per-body cap means the SDK default applies. With a cap of 7 and |ω| = 14, ω is
  // halved.
  const float max_w = max_angular_velocity_ >= 0 ? max_angular_velocity_ : p.max_angular_velocity;
  const float w2 = ang_vel_.magnitudeSquared();
  if (w2 > max_w * max_w) ang_vel_ *= max_w / std::sqrt(w2);
}

// delta is the centre-of-mass displacement from the caller. The body turns about its centre of
// mass, and pos_ is then solved so that the centre of mass lands at com.
void ActorImpl::integratePosition(const NxVec3& delta, float dt) {
  if (!isAwakeSimulated()) return;
  const NxVec3 com = getCMassGlobalPosition() + delta;
  quat_.integrate(ang_vel_, dt);
  setPoseFromQuat();
  pos_ = com - rot_ * com_local_;
}

// Per-body thresholds are squared here. Negative per-body values fall back to the SDK defaults,
// which are already squared. Both speeds must stay below their thresholds for 0.4 s in total,
// which is about 24 sub-steps of 1/60 s.
void ActorImpl::updateSleep(float dt, const SdkParams& p) {
  if (!isAwakeSimulated()) return;
  const float lin2 = sleep_lin_ >= 0 ? sleep_lin_ * sleep_lin_ : p.sleep_lin_vel_sq;
  const float ang2 = sleep_ang_ >= 0 ? sleep_ang_ * sleep_ang_ : p.sleep_ang_vel_sq;
  if (lin_vel_.magnitudeSquared() < lin2 && ang_vel_.magnitudeSquared() < ang2) {
    still_time_ += dt;
    // Slow for long enough: the body rests until something wakes it.
    if (still_time_ >= 0.4f) putToSleep();
  } else {
    // One fast sub-step restarts the count.
    still_time_ = 0;
  }
}

}  // namespace nximpl
