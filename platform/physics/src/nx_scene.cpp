// Scene stepping and the rigid-body solver.
//
// Each fixed sub-step: kinematic actors reach their targets; dynamic bodies
// get gravity and damping; contacts between every awake body and everything
// else are gathered and solved by sequential impulses (accumulated and
// clamped, a few passes), with restitution above the bounce threshold and
// Coulomb friction; bodies move (optionally swept against static and
// kinematic shapes when continuous collision detection is on), penetration
// beyond the skin width is projected out without changing velocities, and
// bodies go to sleep after resting for 0.4 s. Then every fluid steps against the shapes as they now stand,
// and its emitters pour. A few actors are expected, so pairs are simply all
// pairs.

#include <algorithm>
#include <cmath>

#include "nx_internal.h"

namespace nximpl {

struct SceneImpl::Contact {
  ActorImpl* a = nullptr;
  ActorImpl* b = nullptr;
  NxVec3 n, ra, rb, t1, t2;
  float mass_n = 0, mass_t1 = 0, mass_t2 = 0;
  float target = 0;  // normal velocity the contact drives towards
  float mu = 0;
  float jn = 0, jt1 = 0, jt2 = 0;
};

namespace {

float combine(NxCombineMode mode, float a, float b) {
  switch (mode) {
    case NX_CM_MIN: return std::min(a, b);
    case NX_CM_MULTIPLY: return a * b;
    case NX_CM_MAX: return std::max(a, b);
    default: return 0.5f * (a + b);
  }
}

NxVec3 velocityAt(const ActorImpl* actor, const NxVec3& r) {
  return actor->getLinearVelocity() + actor->getAngularVelocity().cross(r);
}

float effectiveMass(const ActorImpl* a, const NxMat33& ia, const NxVec3& ra, const ActorImpl* b, const NxMat33& ib,
                    const NxVec3& rb, const NxVec3& dir) {
  NxVec3 ca = ra.cross(dir), cb = rb.cross(dir);
  float k = a->invMass() + b->invMass() + ca.dot(ia * ca) + cb.dot(ib * cb);
  return k > 0 ? 1.0f / k : 0.0f;
}

void applyImpulse(ActorImpl* a, const NxMat33& ia, const NxVec3& ra, ActorImpl* b, const NxMat33& ib, const NxVec3& rb,
                  const NxVec3& p) {
  a->addVelocity(p * a->invMass(), ia * ra.cross(p));
  b->addVelocity(p * -b->invMass(), ib * rb.cross(p) * -1.0f);
}

/// Earliest fraction of `delta` at which a ball of radius r at `from` touches the shape; 1 when it does not.
float sweep(const NxVec3& from, const NxVec3& delta, float r, const WorldShape& w) {
  const ShapeCore& s = *w.core;
  if (s.type == NX_SHAPE_PLANE) {
    float d0 = w.plane_normal.dot(from) - w.plane_d - r;
    float dn = w.plane_normal.dot(delta);
    if (d0 < 0 || dn >= 0 || d0 + dn >= 0) return 1.0f;
    return d0 / -dn;
  }
  if (s.type == NX_SHAPE_SPHERE) {
    NxVec3 m = from - w.pose.t;
    float rr = s.radius + r;
    float a = delta.magnitudeSquared(), b = m.dot(delta), c = m.magnitudeSquared() - rr * rr;
    if (c < 0 || b >= 0 || a <= 0) return 1.0f;
    float disc = b * b - a * c;
    if (disc < 0) return 1.0f;
    float t = (-b - std::sqrt(disc)) / a;
    return t >= 0 && t < 1 ? t : 1.0f;
  }
  // Box, expanded by r: slab test in the box frame.
  NxVec3 o = w.pose.multiplyByInverseRT(from), d = w.pose.M.multiplyByTranspose(delta);
  float t0 = 0, t1 = 1;
  for (int i = 0; i < 3; ++i) {
    float h = s.half[i] + r;
    if (std::fabs(d[i]) < 1e-12f) {
      if (std::fabs(o[i]) > h) return 1.0f;
      continue;
    }
    float ta = (-h - o[i]) / d[i], tb = (h - o[i]) / d[i];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return 1.0f;
  }
  return t0 > 0 ? t0 : 1.0f;  // starting inside is left to the contacts
}

}  // namespace

SceneImpl::SceneImpl(NxPhysicsSDK& sdk, const SdkParams& params, const NxSceneDesc& desc)
    : sdk_(sdk), params_(params), gravity_(desc.gravity), thread_count_(desc.simThreadCount), cpus_(desc.simCpus),
      max_timestep_(desc.maxTimestep), max_iter_(desc.maxIter), method_(desc.timeStepMethod) {
  userData = desc.userData;
  materials_.push_back(std::make_unique<MaterialImpl>(0, NxMaterialDesc()));
}

SceneImpl::~SceneImpl() {
  // Fluids hold pointers to shapes: they go first.
  fluids_.clear();
  actors_.clear();
}

NxMaterial* SceneImpl::getMaterialFromIndex(NxU16 index) {
  return index < materials_.size() ? materials_[index].get() : nullptr;
}

NxMaterial* SceneImpl::createMaterial(const NxMaterialDesc& desc) {
  if (!desc.isValid() || materials_.size() >= 0xFFFF) return nullptr;
  materials_.push_back(std::make_unique<MaterialImpl>(static_cast<NxU16>(materials_.size()), desc));
  return materials_.back().get();
}

const MaterialImpl& SceneImpl::material(NxU16 index) const {
  return index < materials_.size() ? *materials_[index] : *materials_[0];
}

void SceneImpl::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) {
  if (!std::isfinite(maxTimestep) || maxTimestep <= 0 || maxIter < 1 ||
      (method != NX_TIMESTEP_FIXED && method != NX_TIMESTEP_VARIABLE))
    return;
  max_timestep_ = maxTimestep;
  max_iter_ = maxIter;
  method_ = method;
}

void SceneImpl::getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method) const {
  maxTimestep = max_timestep_;
  maxIter = max_iter_;
  method = method_;
}

NxActor* SceneImpl::createActor(const NxActorDesc& desc) {
  if (!desc.isValid()) return nullptr;
  actors_.push_back(std::make_unique<ActorImpl>(*this, desc));
  actor_ptrs_.push_back(actors_.back().get());
  return actors_.back().get();
}

void SceneImpl::releaseActor(NxActor& actor) {
  for (size_t i = 0; i < actors_.size(); ++i) {
    if (actors_[i].get() != &actor) continue;
    for (auto& f : fluids_)
      for (NxU32 s = 0; s < actor.getNbShapes(); ++s) f->detachShape(actor.getShapes()[s]);
    actors_.erase(actors_.begin() + static_cast<std::ptrdiff_t>(i));
    actor_ptrs_.erase(actor_ptrs_.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& a : actors_) a->wakeUp();  // whatever rested on it must fall
    return;
  }
}

bool SceneImpl::ownsShape(NxShape* shape) const {
  for (const auto& a : actors_)
    for (NxU32 s = 0; s < a->getNbShapes(); ++s)
      if (a->getShapes()[s] == shape) return true;
  return false;
}

NxFluid* SceneImpl::createFluid(const NxFluidDesc& desc) {
  if (!desc.isValid()) return nullptr;
  fluids_.push_back(std::make_unique<FluidImpl>(*this, desc, static_cast<int>(thread_count_), cpus_));
  fluid_ptrs_.push_back(fluids_.back().get());
  return fluids_.back().get();
}

void SceneImpl::releaseFluid(NxFluid& fluid) {
  for (size_t i = 0; i < fluids_.size(); ++i) {
    if (fluids_[i].get() != &fluid) continue;
    fluids_.erase(fluids_.begin() + static_cast<std::ptrdiff_t>(i));
    fluid_ptrs_.erase(fluid_ptrs_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void SceneImpl::simulate(NxReal elapsedTime) {
  double dt = std::isfinite(elapsedTime) && elapsedTime > 0 ? elapsedTime : 0.0;
  const double step = max_timestep_;
  // Tolerance in sub-steps, so that 0.04 s given as a float still makes two 0.02 s steps.
  constexpr double kEps = 1e-4;
  if (method_ == NX_TIMESTEP_FIXED) {
    carry_ += dt;
    double whole = std::floor(carry_ / step + kEps);
    uint64_t n = static_cast<uint64_t>(whole);
    carry_ = std::max(0.0, carry_ - whole * step);  // time beyond max_iter_ sub-steps is dropped
    n = std::min<uint64_t>(n, max_iter_);
    for (uint64_t i = 0; i < n; ++i) subStep(max_timestep_);
  } else if (dt > 0) {
    uint64_t n = static_cast<uint64_t>(std::ceil(dt / step - kEps));
    n = std::max<uint64_t>(n, 1);
    double sub = dt / static_cast<double>(n);
    n = std::min<uint64_t>(n, max_iter_);
    for (uint64_t i = 0; i < n; ++i) subStep(static_cast<float>(sub));
  }
  pending_ = true;
}

bool SceneImpl::fetchResults(NxSimulationStatus, bool, NxU32* errorState) {
  if (errorState) *errorState = 0;
  if (!pending_) return false;
  pending_ = false;
  gatherWorldShapes();
  for (auto& f : fluids_) f->writeBack(world_);
  return true;
}

void SceneImpl::gatherWorldShapes() {
  world_.clear();
  for (const auto& a : actors_) {
    for (ShapeCore* c : a->cores()) {
      WorldShape w;
      w.core = c;
      w.pose = c->globalPose();
      if (c->type == NX_SHAPE_PLANE) {
        w.plane_normal = w.pose.M * c->plane_normal;
        w.plane_d = c->plane_d + w.plane_normal.dot(w.pose.t);
      }
      world_.push_back(w);
    }
  }
}

void SceneImpl::subStep(float dt) {
  for (auto& a : actors_) a->applyKinematicTarget(dt);
  rigidStep(dt);
  gatherWorldShapes();
  colliders_.clear();
  for (const WorldShape& w : world_) colliders_.push_back(toCollider(w));
  for (auto& f : fluids_) {
    fluid_colliders_.clear();
    const NxU32 method = f->collisionMethod();
    for (const nxsph::ColliderShape& c : colliders_)
      if ((c.is_dynamic && (method & NX_F_DYNAMIC)) || (!c.is_dynamic && (method & NX_F_STATIC)))
        fluid_colliders_.push_back(c);
    f->step(dt, world_, fluid_colliders_);
  }
  ++step_count_;
  sim_time_ += dt;
}

void SceneImpl::rigidStep(float dt) {
  const SdkParams& p = params_;
  for (auto& a : actors_) a->integrateVelocity(gravity_, dt, p);
  gatherWorldShapes();

  // Contacts. Every pair with an awake body; a moving kinematic actor or an awake body touching a
  // sleeping one wakes it.
  contacts_.clear();
  static thread_local std::vector<ContactPoint> points;
  uint32_t iterations = 1;
  auto skinOf = [&](const ShapeCore* c) { return c->skin >= 0 ? c->skin : p.skin_width; };
  for (size_t i = 0; i < world_.size(); ++i) {
    for (size_t j = i + 1; j < world_.size(); ++j) {
      ActorImpl* a = world_[i].core->actor;
      ActorImpl* b = world_[j].core->actor;
      if (a == b) continue;
      const bool a_active = a->isAwakeSimulated(), b_active = b->isAwakeSimulated();
      const bool a_pushes = a_active || (a->isKinematic() && a->getLinearVelocity().magnitudeSquared() +
                                                                     a->getAngularVelocity().magnitudeSquared() > 0);
      const bool b_pushes = b_active || (b->isKinematic() && b->getLinearVelocity().magnitudeSquared() +
                                                                     b->getAngularVelocity().magnitudeSquared() > 0);
      const bool a_sleeps = a->isSleeping(), b_sleeps = b->isSleeping();
      if (!a_active && !b_active && !((a_pushes && b_sleeps) || (b_pushes && a_sleeps))) continue;
      const WorldShape* wa = &world_[i];
      const WorldShape* wb = &world_[j];
      if (!a->isSimulated() || (b_active && !a_active)) {  // the first of the pair is the one that moves
        std::swap(a, b);
        std::swap(wa, wb);
      }
      const float margin = std::max(skinOf(wa->core), skinOf(wb->core));
      points.clear();
      collideShapes(*wa, *wb, margin, points);
      if (points.empty()) continue;
      if (a->isSleeping()) a->wakeUp();
      if (b->isSleeping()) b->wakeUp();
      if (!a->isAwakeSimulated() && !b->isAwakeSimulated()) continue;

      const MaterialImpl& ma = material(wa->core->material);
      const MaterialImpl& mb = material(wb->core->material);
      const NxCombineMode fmode = std::max(ma.desc().frictionCombineMode, mb.desc().frictionCombineMode);
      const NxCombineMode rmode = std::max(ma.desc().restitutionCombineMode, mb.desc().restitutionCombineMode);
      const float e = combine(rmode, ma.getRestitution(), mb.getRestitution());
      const float mu_d = combine(fmode, ma.getDynamicFriction(), mb.getDynamicFriction()) * p.dyn_frict_scaling;
      const float mu_s = combine(fmode, ma.getStaticFriction(), mb.getStaticFriction()) * p.sta_frict_scaling;
      iterations = std::max({iterations, a->solverIterations(), b->solverIterations()});

      const NxMat33 ia = a->invInertiaWorld(), ib = b->invInertiaWorld();
      for (const ContactPoint& cp : points) {
        Contact c;
        c.a = a;
        c.b = b;
        c.n = cp.normal;
        c.ra = cp.point - a->getCMassGlobalPosition();
        c.rb = cp.point - b->getCMassGlobalPosition();
        NxVec3 t = std::fabs(c.n.x) < 0.57f ? NxVec3(1, 0, 0).cross(c.n) : NxVec3(0, 1, 0).cross(c.n);
        t.normalize();
        c.t1 = t;
        c.t2 = c.n.cross(t);
        c.mass_n = effectiveMass(a, ia, c.ra, b, ib, c.rb, c.n);
        c.mass_t1 = effectiveMass(a, ia, c.ra, b, ib, c.rb, c.t1);
        c.mass_t2 = effectiveMass(a, ia, c.ra, b, ib, c.rb, c.t2);
        const NxVec3 vrel = velocityAt(a, c.ra) - velocityAt(b, c.rb);
        const float vn = vrel.dot(c.n);
        const float tangential = (vrel - c.n * vn).magnitude();
        c.mu = tangential < 0.05f ? std::max(mu_s, mu_d) : mu_d;
        // Bounce when approaching faster than the threshold; otherwise just stop.
        float target = vn < p.bounce_threshold ? -e * vn : 0.0f;
        if (cp.separation > 0) target = std::min(target, 0.0f) - cp.separation / dt;  // may still close the gap
        c.target = target;
        contacts_.push_back(c);
      }
    }
  }

  for (uint32_t it = 0; it < iterations && !contacts_.empty(); ++it) {
    for (Contact& c : contacts_) {
      const NxMat33 ia = c.a->invInertiaWorld(), ib = c.b->invInertiaWorld();
      NxVec3 vrel = velocityAt(c.a, c.ra) - velocityAt(c.b, c.rb);
      float dj = (c.target - vrel.dot(c.n)) * c.mass_n;
      float jn = std::max(c.jn + dj, 0.0f);
      dj = jn - c.jn;
      c.jn = jn;
      applyImpulse(c.a, ia, c.ra, c.b, ib, c.rb, c.n * dj);

      const float limit = c.mu * c.jn;
      vrel = velocityAt(c.a, c.ra) - velocityAt(c.b, c.rb);
      float jt1 = std::clamp(c.jt1 - vrel.dot(c.t1) * c.mass_t1, -limit, limit);
      float jt2 = std::clamp(c.jt2 - vrel.dot(c.t2) * c.mass_t2, -limit, limit);
      applyImpulse(c.a, ia, c.ra, c.b, ib, c.rb, c.t1 * (jt1 - c.jt1) + c.t2 * (jt2 - c.jt2));
      c.jt1 = jt1;
      c.jt2 = jt2;
    }
  }

  for (auto& a : actors_) {
    if (!a->isAwakeSimulated()) continue;
    NxVec3 delta = a->getLinearVelocity() * dt;
    if (p.continuous_cd != 0) {
      // Fast bodies are swept (as balls of their smallest half-size) against static and kinematic shapes.
      for (ShapeCore* c : a->cores()) {
        const float r = c->type == NX_SHAPE_SPHERE ? c->radius : std::min({c->half.x, c->half.y, c->half.z});
        const float len = delta.magnitude();
        if (len <= r) continue;
        const NxVec3 from = c->globalPose().t;
        float t = 1.0f;
        for (const WorldShape& w : world_)
          if (!w.core->actor->isSimulated()) t = std::min(t, sweep(from, delta, r, w));
        if (t < 1.0f) delta *= std::max(0.0f, t - p.ccd_epsilon / len);
      }
    }
    a->integratePosition(delta, dt);
  }
  projectOut();
  for (auto& a : actors_) a->updateSleep(dt, p);
}

void SceneImpl::projectOut() {
  // Penetration beyond the skin width left after the move is removed by moving bodies apart along the
  // deepest contact normal (shared by inverse mass between two bodies); velocities are not touched, so
  // this adds no energy.
  static thread_local std::vector<ContactPoint> points;
  for (int pass = 0; pass < 2; ++pass) {
    gatherWorldShapes();
    bool moved = false;
    for (size_t i = 0; i < world_.size(); ++i) {
      for (size_t j = i + 1; j < world_.size(); ++j) {
        ActorImpl* a = world_[i].core->actor;
        ActorImpl* b = world_[j].core->actor;
        if (a == b || (!a->isAwakeSimulated() && !b->isAwakeSimulated())) continue;
        const float skin = std::max(world_[i].core->skin >= 0 ? world_[i].core->skin : params_.skin_width,
                                    world_[j].core->skin >= 0 ? world_[j].core->skin : params_.skin_width);
        points.clear();
        collideShapes(world_[i], world_[j], 0.0f, points);
        const ContactPoint* deepest = nullptr;
        for (const ContactPoint& cp : points)
          if (deepest == nullptr || cp.separation < deepest->separation) deepest = &cp;
        if (deepest == nullptr || -deepest->separation <= skin) continue;
        const float wa = a->isAwakeSimulated() ? a->invMass() : 0.0f;
        const float wb = b->isAwakeSimulated() ? b->invMass() : 0.0f;
        if (wa + wb <= 0) continue;
        const NxVec3 push = deepest->normal * (-deepest->separation - skin);
        a->translate(push * (wa / (wa + wb)));
        b->translate(push * -(wb / (wa + wb)));
        moved = true;
      }
    }
    if (!moved) break;
  }
}

}  // namespace nximpl
