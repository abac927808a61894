// Fluids and emitters around the SPH solver: particle ids, emission, and the
// copy of the live particles into the user's buffers.
//
// Ids are slots 0 .. maxParticles-1, handed out from a stack (lowest first on
// a fresh fluid) and returned when their particle dies, so every live
// particle has a distinct id below the capacity.
//
// Emission is exact over time: each emitter keeps the fraction of a particle
// (or of a layer, at constant pressure) that a sub-step did not complete and
// adds it to the next. While the fluid or the emitter is full, the particles
// due are dropped (only the fraction is kept), so a freed fluid resumes at the
// set rate instead of bursting out the backlog. A particle born part-way
// through a sub-step starts where it would be by the end of that sub-step
// (moving at most as fast as the motion limit allows), which keeps a fast
// jet continuous rather than clumped per step. Random numbers come from each
// emitter's own generator (seeded from NxFluidEmitterDesc::randomSeed), so a
// run is repeatable.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "nx_internal.h"

namespace nximpl {

namespace {

// This is a monotonic clock reading in nanoseconds, used only for the emission and writeback
// timings.
uint64_t nowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// This base seed is used when an emitter's randomSeed is 0; the constructor mixes it with the slot
// so that emitters differ.
constexpr uint32_t kDefaultSeed = 0x9E3779B9u;
// A tolerance (in particles) for the floating-point products rate × dt: 2000/s × 0.02 s must give 40, not 39.
constexpr double kCountEps = 1e-3;

// Three floats go to record i at the byte stride, where stride 0 means packed 12 bytes. memcpy
// lets any stride work regardless of alignment. Example: stride 16, i = 3 writes at byte 48.
void put3(void* base, NxU32 stride, uint32_t i, float a, float b, float c) {
  const float v[3] = {a, b, c};
  std::memcpy(static_cast<char*>(base) + static_cast<size_t>(i) * (stride ? stride : 12), v, sizeof v);
}
template <class T>
void put1(void* base, NxU32 stride, uint32_t i, T v) {
  std::memcpy(static_cast<char*>(base) + static_cast<size_t>(i) * (stride ? stride : sizeof(T)), &v, sizeof v);
}
// Three floats are read from record i with the same stride rule as put3.
NxVec3 get3(const void* base, NxU32 stride, uint32_t i) {
  float v[3];
  std::memcpy(v, static_cast<const char*>(base) + static_cast<size_t>(i) * (stride ? stride : 12), sizeof v);
  return {v[0], v[1], v[2]};
}

}  // namespace

class EmitterImpl final : public NxFluidEmitter {
public:
  EmitterImpl(FluidImpl& fluid, uint16_t slot, const NxFluidEmitterDesc& d) : fluid_(fluid), slot_(slot), desc_(d) {
    name = d.name;
    userData = d.userData;
    frame_ = d.frameShape;
    // The generator state is derived from the seed, so the same descriptor and slot replay the
    // same sequence.
    uint64_t seed = d.randomSeed ? d.randomSeed : kDefaultSeed ^ (static_cast<uint64_t>(slot) * 0x85EBCA6Bu);
    rng_ = seed * 0x9E3779B97F4A7C15ull + 1;
  }

  NxFluid& getFluid() const override { return fluid_; }
  NxShape* getFrameShape() const override { return frame_; }
  // A frame shape's world pose is composed with relPose. With no frame, relPose is itself the
  // world pose.
  NxMat34 getGlobalPose() const override { return frame_ ? frame_->getGlobalPose() * desc_.relPose : desc_.relPose; }
  NxMat34 getLocalPose() const override { return desc_.relPose; }
  void setLocalPose(const NxMat34& pose) override {
    // Only the translation is checked; a pose with a non-finite translation is ignored.
    if (pose.t.isFinite()) desc_.relPose = pose;
  }
  NxReal getRate() const override { return desc_.rate; }
  // A negative, zero or non-finite rate is stored as 0, which run treats as no flow-rate emission.
  void setRate(NxReal rate) override { desc_.rate = std::isfinite(rate) && rate > 0 ? rate : 0.0f; }
  void setFlag(NxU32 flag, bool value) override {
    if (value)
      desc_.flags |= flag;
    else
      desc_.flags &= ~flag;
  }
  // This is true only when every bit of flag is set.
  bool getFlag(NxU32 flag) const override { return (desc_.flags & flag) == flag; }
  NxU32 getNbParticlesEmitted() const override { return emitted_; }
  NxU32 getNbLiveParticles() const override { return live_; }

  uint16_t slot() const { return slot_; }
  void particleGone() {
    // The count stops at zero.
    if (live_ > 0) --live_;
  }
  void detach() {
    // The current world pose is baked into relPose, so the emitter stays where it was. This must
    // happen while frame_ is still readable, because getGlobalPose goes through it.
    if (frame_) desc_.relPose = getGlobalPose();
    frame_ = nullptr;
  }

  /// Emits what is due over a sub-step of `dt` seconds.
  void run(float dt) {
    // A disabled emitter drops its fraction, so enabling it again starts from zero owed.
    if (!getFlag(NX_FEF_ENABLED)) {
      carry_ = 0;
      return;
    }
    const NxMat34 pose = getGlobalPose();
    if (desc_.type == NX_FE_CONSTANT_FLOW_RATE) {
      const double rate = desc_.rate;
      if (!(rate > 0)) return;
      const double start = carry_;
      // Example: carry 0.3, rate 100/s, dt 0.02 gives 2.3, so two particles are born at 0.007 s
      // and 0.017 s into the step, aged 0.013 s and 0.003 s, and 0.3 is carried on.
      carry_ += rate * dt;
      const double whole = std::floor(carry_ + kCountEps);
      // The tolerance can leave a tiny negative remainder; it is clamped to 0 so the next step
      // does not start short.
      carry_ = std::max(0.0, carry_ - whole);
      const uint64_t n = static_cast<uint64_t>(whole);
      for (uint64_t k = 0; k < n; ++k) {
        // Birth time of particle k inside the step, from where the count crossed k + 1.
        const double birth = (static_cast<double>(k) + 1.0 - start) / rate;
        const float age = static_cast<float>(std::clamp(dt - birth, 0.0, static_cast<double>(dt)));
        float x, y;
        outletPoint(x, y);
        // When the fluid or the emitter is full, the loop stops, and the rest of this step's count
        // is not returned to carry_.
        if (!emitOne(pose, x, y, age)) break;
      }
      return;
    }
    // Constant pressure: whole layers at rest spacing, as often as the flow moves one spacing on.
    const float s = fluid_.restSpacing();
    if (!(desc_.fluidVelocityMagnitude > 0)) return;
    // carry_ counts layers here: velocity times dt divided by spacing. Example: 2 m/s, spacing
    // 0.05 m and dt 0.01 s give 0.4 of a layer, so one layer every 2.5 steps.
    carry_ += static_cast<double>(desc_.fluidVelocityMagnitude) * dt / s;
    const double whole = std::floor(carry_ + kCountEps);
    carry_ = std::max(0.0, carry_ - whole);
    // The grid is floor(dimension / spacing) points wide, at least 1, and centred on the outlet.
    // Example: dimensionX 0.2 with s 0.05 gives 4 columns at x = -0.075, -0.025, 0.025 and 0.075.
    const int nx = std::max(1, static_cast<int>(std::floor(desc_.dimensionX / s + 1e-4f)));
    const int ny = std::max(1, static_cast<int>(std::floor(desc_.dimensionY / s + 1e-4f)));
    for (uint64_t layer = 0; layer < static_cast<uint64_t>(whole); ++layer) {
      // Earlier layers are older: layer 0 gets (whole-1) spacings of travel and the last layer
      // gets none. The age is capped at dt when the particle is placed.
      const float age = static_cast<float>(static_cast<double>(whole - 1 - static_cast<double>(layer)) * s /
                                           desc_.fluidVelocityMagnitude);
      for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
          float x = (static_cast<float>(i) - 0.5f * static_cast<float>(nx - 1)) * s;
          float y = (static_cast<float>(j) - 0.5f * static_cast<float>(ny - 1)) * s;
          // An elliptic outlet drops grid points outside the ellipse whose semi-axes are half the
          // dimensions. A one-point grid is always kept.
          if (desc_.shape == NX_FE_ELLIPSE && nx * ny > 1) {
            const float ax = std::max(desc_.dimensionX * 0.5f, 1e-6f), ay = std::max(desc_.dimensionY * 0.5f, 1e-6f);
            if ((x / ax) * (x / ax) + (y / ay) * (y / ay) > 1.0f) continue;
          }
          // A full fluid or emitter ends the whole run, not just this layer.
          if (!emitOne(pose, x, y, std::min(age, dt))) return;
        }
      }
    }
  }

private:
  float uniform() {  // [0, 1)
    // The 64-bit state advances by a fixed step and is then mixed. The top 24 bits, scaled by
    // 2^-24, give a float in [0,1) whose every value is exact in a float.
    rng_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = rng_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
  }
  float symmetric() { return uniform() * 2.0f - 1.0f; }  // [-1, 1)

  void outletPoint(float& x, float& y) {
    const float hx = desc_.dimensionX * 0.5f, hy = desc_.dimensionY * 0.5f;
    if (desc_.shape == NX_FE_ELLIPSE) {
      // An elliptic outlet uses rejection sampling in the unit square: up to 64 tries, then the
      // centre.
      for (int tries = 0; tries < 64; ++tries) {
        float u = symmetric(), v = symmetric();
        if (u * u + v * v <= 1.0f) {
          x = u * hx;
          y = v * hy;
          return;
        }
      }
      x = y = 0;
      return;
    }
    x = symmetric() * hx;
    y = symmetric() * hy;
  }

  bool emitOne(const NxMat34& pose, float x, float y, float age) {
    // An emitter maxParticles of 0 puts no per-emitter limit on live particles.
    if (fluid_.full() || (desc_.maxParticles != 0 && live_ >= desc_.maxParticles)) return false;
    NxVec3 local(x + symmetric() * desc_.randomPos.x, y + symmetric() * desc_.randomPos.y,
                 symmetric() * desc_.randomPos.z);
    // Drawing cos uniformly in [cos(randomAngle), 1] spreads directions evenly over the cone of
    // that half-angle around local +Z. A randomAngle of 0 aims every particle straight along +Z.
    const float cos_t = 1.0f - uniform() * (1.0f - std::cos(desc_.randomAngle));
    const float sin_t = std::sqrt(std::max(0.0f, 1.0f - cos_t * cos_t));
    const float phi = uniform() * 2.0f * std::numbers::pi_v<float>;
    const NxVec3 dir = pose.M * NxVec3(sin_t * std::cos(phi), sin_t * std::sin(phi), cos_t);
    NxVec3 pos = pose * local;
    NxVec3 vel = dir * desc_.fluidVelocityMagnitude;
    // With this flag set, the frame actor's velocity at the birth point is added.
    if (frame_ && getFlag(NX_FEF_ADD_BODY_VELOCITY)) vel += frame_->getActor().getPointVelocity(pos);
    const float speed = vel.magnitude();
    // The particle moves forward by its age, at a speed capped at the fluid's motion limit.
    // Example: speed 10, maxSpeed 5 and age 0.01 move it 0.05 along vel instead of 0.1.
    if (age > 0 && speed > 0) pos += vel * (age * std::min(1.0f, fluid_.maxSpeed() / speed));
    // The shapes prepared in step are applied here, so a newborn particle never starts inside a
    // collider.
    fluid_.keepOutOfShapes(pos, vel);
    // A refusal here, such as a non-finite position, stops emission just as a full fluid does.
    if (!fluid_.emit(pos, vel, desc_.particleLifetime, slot_)) return false;
    ++emitted_;
    ++live_;
    return true;
  }

  FluidImpl& fluid_;
  uint16_t slot_;
  NxFluidEmitterDesc desc_;
  NxShape* frame_ = nullptr;
  // This is the fraction of a particle (flow rate) or of a layer (constant pressure) still owed to
  // the next sub-step.
  double carry_ = 0;
  uint64_t rng_ = 0;
  NxU32 emitted_ = 0, live_ = 0;
};

FluidImpl::FluidImpl(SceneImpl& scene, const NxFluidDesc& d, int thread_count, const std::vector<NxU32>& cpus)
    : scene_(scene) {
  name = d.name;
  userData = d.userData;
  // Every length is a multiple of the rest spacing s, and mass is rest density times s cubed.
  // Example: 20 particles per metre gives s = 0.05, and with density 1000 a mass of 0.125.
  const float s = 1.0f / d.restParticlesPerMeter;
  params_.rest_spacing = s;
  params_.rest_density = d.restDensity;
  params_.particle_mass = d.restDensity * s * s * s;
  params_.kernel_radius = d.kernelRadiusMultiplier * s;
  params_.motion_limit = d.motionLimitMultiplier * s;
  params_.collision_distance = d.collisionDistanceMultiplier * s;
  params_.stiffness = d.stiffness;
  params_.viscosity = d.viscosity;
  params_.damping = d.damping;
  params_.restitution_static = d.restitutionForStaticShapes;
  params_.dynamic_friction_static = d.dynamicFrictionForStaticShapes;
  params_.static_friction_static = d.staticFrictionForStaticShapes;
  params_.restitution_dynamic = d.restitutionForDynamicShapes;
  params_.dynamic_friction_dynamic = d.dynamicFrictionForDynamicShapes;
  params_.static_friction_dynamic = d.staticFrictionForDynamicShapes;
  // Scene gravity is read once, here, and the fluid's external acceleration is added to it.
  NxVec3 g = (d.flags & NX_FF_DISABLE_GRAVITY) ? NxVec3() : scene.getGravity();
  g += d.externalAcceleration;
  for (int i = 0; i < 3; ++i) params_.gravity[i] = g[i];

  capacity_ = d.maxParticles;
  flags_ = d.flags;
  collision_method_ = d.collisionMethod;
  write_ = d.particlesWriteData;
  solver_ = std::make_unique<nxsph::SphSolver>(params_, capacity_, thread_count, cpus);
  free_ids_.resize(capacity_);
  // The stack is filled in descending order, so back() is 0 and a fresh fluid hands out ids 0, 1,
  // 2 and so on.
  for (uint32_t i = 0; i < capacity_; ++i) free_ids_[i] = capacity_ - 1 - i;
  owner_.assign(capacity_, kNoOwner);
  // This call must follow the solver's creation and the id setup, because emit uses both.
  addParticles(d.initialParticleData);
}

FluidImpl::~FluidImpl() = default;

NxScene& FluidImpl::getScene() const { return scene_; }

NxU32 FluidImpl::getNbParticles() const { return solver_->size(); }

NxU32 FluidImpl::getThreadCount() const { return static_cast<NxU32>(solver_->threadCount()); }

NxFluidEmitter* FluidImpl::createEmitter(const NxFluidEmitterDesc& desc) {
  // emitters_created_ never goes down, so every slot stays unique for the fluid's life and stays
  // below kNoOwner. Once the count reaches kNoOwner, no more emitters can be made.
  if (!desc.isValid() || emitters_created_ >= kNoOwner) return nullptr;
  // Only shapes of this scene's actors (compared by address, so a stray pointer is refused, not followed).
  if (desc.frameShape && !scene_.ownsShape(desc.frameShape)) return nullptr;
  emitters_.push_back(std::make_unique<EmitterImpl>(*this, static_cast<uint16_t>(emitters_created_++), desc));
  // emitter_ptrs_ runs parallel to emitters_, and releaseEmitter erases the same index from both.
  emitter_ptrs_.push_back(emitters_.back().get());
  return emitters_.back().get();
}

void FluidImpl::releaseEmitter(NxFluidEmitter& emitter) {
  for (size_t i = 0; i < emitters_.size(); ++i) {
    if (emitters_[i].get() != &emitter) continue;
    const uint16_t slot = emitters_[i]->slot();
    // The released emitter's live particles lose their owner, so their later deaths reach neither
    // a destroyed emitter nor any later one.
    for (uint16_t& o : owner_)
      if (o == slot) o = kNoOwner;
    emitters_.erase(emitters_.begin() + static_cast<std::ptrdiff_t>(i));
    emitter_ptrs_.erase(emitter_ptrs_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

EmitterImpl* FluidImpl::emitterBySlot(uint16_t slot) {
  for (auto& e : emitters_)
    if (e->slot() == slot) return e.get();
  return nullptr;
}

void FluidImpl::particleGone(uint16_t owner) {
  if (owner == kNoOwner) return;
  if (EmitterImpl* e = emitterBySlot(owner)) e->particleGone();
}

void FluidImpl::detachShape(NxShape* shape) {
  for (auto& e : emitters_)
    if (e->getFrameShape() == shape) e->detach();
}

void FluidImpl::setParticlesWriteData(const NxParticleData& data) {
  // Invalid data is ignored and the previous write target is kept.
  if (data.isValid()) write_ = data;
}

void FluidImpl::setFlag(NxU32 flag, bool value) {
  // Only the visualization, enabled and hardware bits can be set, while clearing accepts any bit.
  if (value)
    flags_ |= flag & (NX_FF_VISUALIZATION | NX_FF_ENABLED | NX_FF_HARDWARE);
  else
    flags_ &= ~flag;
}

bool FluidImpl::full() const { return free_ids_.empty(); }

bool FluidImpl::emit(const NxVec3& pos, const NxVec3& vel, float lifetime, uint16_t owner) {
  // The id is popped only after the solver accepts the particle, so a refused add leaves the free
  // stack and owner_ unchanged. A non-finite or non-positive lifetime is passed as 0.
  if (free_ids_.empty() || !pos.isFinite() || !vel.isFinite()) return false;
  const uint32_t id = free_ids_.back();
  const float p[3] = {pos.x, pos.y, pos.z};
  const float v[3] = {vel.x, vel.y, vel.z};
  if (!solver_->add(p, v, std::isfinite(lifetime) && lifetime > 0 ? lifetime : 0.0f, id)) return false;
  free_ids_.pop_back();
  owner_[id] = owner;
  return true;
}

namespace {

// A particle born inside a sphere or a box leaves it the way it is heading:
// it is moved along its velocity to where that ray leaves the shape (grown by
// the collision distance). Pushing it out by the nearest face instead would
// throw part of a jet born in its emitter's box backwards. True when moved.
bool exitAlongVelocity(const nxsph::PreparedShape& s, float x[3], const float v[3]) {
  const float speed2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Planes, and particles with almost no velocity, have no exit ray, so the caller handles them.
  if (s.kind == nxsph::ColliderShape::Plane || speed2 <= 1e-12f) return false;
  const float inv = 1.0f / std::sqrt(speed2);
  const float d[3] = {v[0] * inv, v[1] * inv, v[2] * inv};
  const float w[3] = {x[0] - s.c[0], x[1] - s.c[1], x[2] - s.c[2]};
  float t = 0.0f;
  if (s.kind == nxsph::ColliderShape::Sphere) {
    // Solving |w + t d|^2 = reach^2, c < 0 means the start is inside, and the larger root is where
    // the ray exits. Example: reach 1, w (0.5,0,0) and d +X give b 0.5, c -0.75 and t 0.5, so the
    // particle ends at x = 1.
    const float b = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
    const float c = w[0] * w[0] + w[1] * w[1] + w[2] * w[2] - s.reach * s.reach;
    if (c >= 0.0f) return false;  // outside already
    t = -b + std::sqrt(b * b - c);
  } else {
    float q[3], dl[3];
    for (int k = 0; k < 3; ++k) {
      // Offset and direction are turned into the box frame with the transpose of r: q[k] is the
      // sum over j of r[3j+k] * w[j].
      q[k] = s.r[k] * w[0] + s.r[3 + k] * w[1] + s.r[6 + k] * w[2];
      dl[k] = s.r[k] * d[0] + s.r[3 + k] * d[1] + s.r[6 + k] * d[2];
    }
    for (int k = 0; k < 3; ++k)
      if (q[k] <= -s.half[k] || q[k] >= s.half[k]) return false;  // outside already
    // Starting inside, the ray leaves through the nearest face it heads for, so t is the smallest
    // positive slab distance. Axes the ray barely moves along are skipped. Example: half (1,1,1),
    // q (0.5,0,0) and direction +X give t 0.5.
    t = 3.4e38f;
    for (int k = 0; k < 3; ++k) {
      if (dl[k] > 1e-9f) t = std::min(t, (s.half[k] - q[k]) / dl[k]);
      if (dl[k] < -1e-9f) t = std::min(t, (-s.half[k] - q[k]) / dl[k]);
    }
  }
  for (int k = 0; k < 3; ++k) x[k] += d[k] * t;
  return true;
}

}  // namespace

void FluidImpl::keepOutOfShapes(NxVec3& pos, NxVec3& vel) const {
  float x[3] = {pos.x, pos.y, pos.z}, v[3] = {vel.x, vel.y, vel.z};
  // Shapes are applied in the order prepared, and each works on the position left by the one
  // before.
  for (const nxsph::PreparedShape& s : emit_shapes_) {
    if (exitAlongVelocity(s, x, v)) continue;
    const float x0[3] = {x[0], x[1], x[2]};  // planes, and particles born at rest: out by the nearest face
    nxsph::collideOne(s, params_.collision_distance, x, v, x0, 0.0f);
  }
  pos = NxVec3(x[0], x[1], x[2]);
  vel = NxVec3(v[0], v[1], v[2]);
}

void FluidImpl::freeId(uint32_t id) {
  // Ids at or above capacity are ignored. A returned id goes on top of the stack, so it is the
  // next one handed out.
  if (id >= capacity_) return;
  particleGone(owner_[id]);
  owner_[id] = kNoOwner;
  free_ids_.push_back(id);
}

NxU32 FluidImpl::addParticles(const NxParticleData& data) {
  // The count and positions are required; without velocities a particle starts at rest, and
  // without lifetimes its lifetime is 0.
  if (!data.isValid() || data.numParticlesPtr == nullptr || data.bufferPos == nullptr) return 0;
  const NxU32 count = *data.numParticlesPtr;
  NxU32 added = 0;
  for (NxU32 i = 0; i < count; ++i) {
    const NxVec3 pos = get3(data.bufferPos, data.bufferPosByteStride, i);
    const NxVec3 vel = data.bufferVel ? get3(data.bufferVel, data.bufferVelByteStride, i) : NxVec3();
    float life = 0;
    if (data.bufferLife)
      std::memcpy(&life, reinterpret_cast<const char*>(data.bufferLife) +
                             static_cast<size_t>(i) * (data.bufferLifeByteStride ? data.bufferLifeByteStride : 4),
                  sizeof life);
    if (!emit(pos, vel, life, kNoOwner)) {
      // A full fluid ends the copy, while any other refusal skips just that particle.
      if (full()) break;
      continue;  // a non-finite particle is skipped
    }
    ++added;
  }
  return added;
}

void FluidImpl::step(float dt, const std::vector<WorldShape>&, const std::vector<nxsph::ColliderShape>& colliders) {
  // A disabled fluid neither simulates nor emits.
  if (!(flags_ & NX_FF_ENABLED)) return;
  // An armed check runs this one step through checkedStep, which disarms itself; later steps go
  // straight to the solver.
  if (check_armed_)
    checkedStep(dt, colliders);
  else
    solver_->step(dt, colliders.data(), static_cast<int>(colliders.size()));
  // Ids freed during the step go back on the stack and decrement their emitters' counts before
  // emission, so this sub-step's emitters can reuse them.
  for (uint32_t id : solver_->removedIds()) freeId(id);
  const uint64_t t0 = nowNs();
  // Particles born in this sub-step skip its collision pass: they are kept
  // out of the shapes as they are placed.
  emit_shapes_.clear();
  for (const nxsph::ColliderShape& c : colliders) emit_shapes_.push_back(nxsph::prepareShape(c, params_, 0.0f, dt));
  for (auto& e : emitters_) e->run(dt);
  emission_ns_ += nowNs() - t0;
  ++steps_;
}

void FluidImpl::saveState(NxFluidState& state) const {
  // The solver's separate x, y and z arrays are interleaved into xyz triples.
  const uint32_t n = solver_->size();
  const float *px = solver_->positionX(), *py = solver_->positionY(), *pz = solver_->positionZ();
  const float *vx = solver_->velocityX(), *vy = solver_->velocityY(), *vz = solver_->velocityZ();
  state.position.resize(size_t{n} * 3);
  state.velocity.resize(size_t{n} * 3);
  for (uint32_t i = 0; i < n; ++i) {
    state.position[size_t{i} * 3] = px[i], state.position[size_t{i} * 3 + 1] = py[i], state.position[size_t{i} * 3 + 2] = pz[i];
    state.velocity[size_t{i} * 3] = vx[i], state.velocity[size_t{i} * 3 + 1] = vy[i], state.velocity[size_t{i} * 3 + 2] = vz[i];
  }
  state.density.assign(solver_->density(), solver_->density() + n);
  state.lifetime.assign(solver_->lifetime(), solver_->lifetime() + n);
  state.id.assign(solver_->ids(), solver_->ids() + n);
}

bool FluidImpl::loadState(const NxFluidState& state) {
  const uint32_t n = solver_->size();
  // The state must hold the solver's current particle count, with the same ids in the same order;
  // otherwise nothing changes and false is returned.
  if (state.id.size() != n || state.position.size() != size_t{n} * 3 || state.velocity.size() != size_t{n} * 3 ||
      state.density.size() != n || state.lifetime.size() != n ||
      !std::equal(state.id.begin(), state.id.end(), solver_->ids()))
    return false;
  nxsph::SphState s;
  // The solver's own state is the base, so only positions, velocities, density and lifetime are
  // replaced, while the ids and any other solver fields stay as they were.
  solver_->saveState(s);
  for (uint32_t i = 0; i < n; ++i) {
    s.px[i] = state.position[size_t{i} * 3], s.py[i] = state.position[size_t{i} * 3 + 1], s.pz[i] = state.position[size_t{i} * 3 + 2];
    s.vx[i] = state.velocity[size_t{i} * 3], s.vy[i] = state.velocity[size_t{i} * 3 + 1], s.vz[i] = state.velocity[size_t{i} * 3 + 2];
  }
  s.density = state.density;
  s.life = state.lifetime;
  return solver_->loadState(s);
}

// The hook is kept and runs once, during the next enabled step.
void FluidImpl::checkNextStep(NxFluidCheckHook hook, void* context) {
  check_armed_ = true;
  check_hook_ = hook;
  check_context_ = context;
}

namespace {

// Particles of `a` and `b` that differ in any bit of any field, counting those only one side has.
uint64_t differingParticles(const nxsph::SphState& a, const nxsph::SphState& b) {
  const size_t common = std::min(a.id.size(), b.id.size());
  // Entries that only the longer state has each count as one differing particle. memcmp compares
  // bits, so -0 and +0 differ while identical NaNs match.
  uint64_t differing = std::max(a.id.size(), b.id.size()) - common;
  auto same = [](const auto& x, const auto& y, size_t i) { return std::memcmp(&x[i], &y[i], sizeof x[i]) == 0; };
  for (size_t i = 0; i < common; ++i)
    if (!same(a.px, b.px, i) || !same(a.py, b.py, i) || !same(a.pz, b.pz, i) || !same(a.vx, b.vx, i) ||
        !same(a.vy, b.vy, i) || !same(a.vz, b.vz, i) || !same(a.life, b.life, i) ||
        !same(a.density, b.density, i) || a.id[i] != b.id[i])
      ++differing;
  return differing;
}

}  // namespace

void FluidImpl::checkedStep(float dt, const std::vector<nxsph::ColliderShape>& colliders) {
  check_armed_ = false;
  // The state before the step is saved so that the same step can be replayed on the separate
  // rerun_ solver, with the same parameters and thread count.
  solver_->saveState(before_);
  solver_->step(dt, colliders.data(), static_cast<int>(colliders.size()));
  if (check_hook_) check_hook_(check_context_, *this);
  if (!rerun_) rerun_ = std::make_unique<nxsph::SphSolver>(params_, capacity_, solver_->threadCount());
  rerun_->loadState(before_);
  rerun_->step(dt, colliders.data(), static_cast<int>(colliders.size()));
  solver_->saveState(live_);
  rerun_->saveState(again_);
  uint64_t differing = differingParticles(live_, again_);
  // Different removed-id lists add one difference only when no particle differed, so a step with
  // any mismatch still fails once.
  if (solver_->removedIds() != rerun_->removedIds()) differing += differing == 0;
  ++check_.checks;
  check_.particles_compared += live_.id.size();
  check_.particles_differing += differing;
  if (differing > 0) ++check_.failed_checks;
}

namespace {

/// Unit normal of the surface of `w` near `p`, when p is within `reach` of it.
bool surfaceNormal(const WorldShape& w, const NxVec3& p, float reach, NxVec3& normal, float& dist) {
  // The distance is signed: negative inside a sphere or box, where a box reports minus the depth
  // of its nearest face.
  const ShapeCore& s = *w.core;
  if (s.type == NX_SHAPE_PLANE) {
    dist = w.plane_normal.dot(p) - w.plane_d;
    normal = w.plane_normal;
    return dist < reach;
  }
  if (s.type == NX_SHAPE_SPHERE) {
    NxVec3 d = p - w.pose.t;
    float len = d.magnitude();
    dist = len - s.radius;
    if (dist >= reach) return false;
    normal = len > 1e-6f ? d / len : NxVec3(0, 1, 0);
    return true;
  }
  NxVec3 l = w.pose.multiplyByInverseRT(p);
  NxVec3 q(std::clamp(l.x, -s.half.x, s.half.x), std::clamp(l.y, -s.half.y, s.half.y),
           std::clamp(l.z, -s.half.z, s.half.z));
  NxVec3 diff = l - q;
  float len = diff.magnitude();
  if (len > 1e-6f) {
    dist = len;
    if (dist >= reach) return false;
    normal = w.pose.M * (diff / len);
    return true;
  }
  int axis = 0;
  float best = s.half.x - std::fabs(l.x);
  for (int i = 1; i < 3; ++i) {
    float depth = s.half[i] - std::fabs(l[i]);
    if (depth < best) { best = depth; axis = i; }
  }
  NxVec3 nl;
  nl[axis] = l[axis] >= 0 ? 1.0f : -1.0f;
  normal = w.pose.M * nl;
  dist = -best;
  return true;
}

}  // namespace

void FluidImpl::writeBack(const std::vector<WorldShape>& world) {
  const uint64_t t0 = nowNs();
  const uint32_t n = solver_->size();
  const NxParticleData& w = write_;
  // The particle count is written even when no buffers are given.
  if (w.numParticlesPtr) *w.numParticlesPtr = n;
  const float *px = solver_->positionX(), *py = solver_->positionY(), *pz = solver_->positionZ();
  const float *vx = solver_->velocityX(), *vy = solver_->velocityY(), *vz = solver_->velocityZ();
  const float* density = solver_->density();
  const float* life = solver_->lifetime();
  const uint32_t* ids = solver_->ids();
  const size_t pos_stride = w.bufferPosByteStride ? w.bufferPosByteStride : 12;
  const size_t vel_stride = w.bufferVelByteStride ? w.bufferVelByteStride : 12;
  const size_t den_stride = w.bufferDensityByteStride ? w.bufferDensityByteStride : 4;
  const size_t lif_stride = w.bufferLifeByteStride ? w.bufferLifeByteStride : 4;
  const size_t id_stride = w.bufferIdByteStride ? w.bufferIdByteStride : 4;
  // The surface a particle rests against: within the collision distance plus a quarter spacing.
  const float reach = params_.collision_distance + 0.25f * params_.rest_spacing;
  // Each of the solver's workers copies its own range of records (a serial
  // copy was 5 % of a 2-thread step).
  auto copy = [&](uint32_t begin, uint32_t end) {
    // One pass over the particles: the fields of one record usually share a cache line.
    char* pos = w.bufferPos ? reinterpret_cast<char*>(w.bufferPos) + begin * pos_stride : nullptr;
    // Each range starts at begin times the stride, so workers write disjoint records of every
    // buffer.
    char* vel = w.bufferVel ? reinterpret_cast<char*>(w.bufferVel) + begin * vel_stride : nullptr;
    char* den = w.bufferDensity ? reinterpret_cast<char*>(w.bufferDensity) + begin * den_stride : nullptr;
    char* lif = w.bufferLife ? reinterpret_cast<char*>(w.bufferLife) + begin * lif_stride : nullptr;
    char* idb = w.bufferId ? reinterpret_cast<char*>(w.bufferId) + begin * id_stride : nullptr;
    for (uint32_t i = begin; i < end; ++i) {
      if (pos) {
        const float v[3] = {px[i], py[i], pz[i]};
        std::memcpy(pos, v, sizeof v);
        pos += pos_stride;
      }
      if (vel) {
        const float v[3] = {vx[i], vy[i], vz[i]};
        std::memcpy(vel, v, sizeof v);
        vel += vel_stride;
      }
      if (den) {
        std::memcpy(den, &density[i], 4);
        den += den_stride;
      }
      if (lif) {
        std::memcpy(lif, &life[i], 4);
        lif += lif_stride;
      }
      if (idb) {
        std::memcpy(idb, &ids[i], 4);
        idb += id_stride;
      }
    }
    if (!w.bufferCollisionNormal) return;
    for (uint32_t i = begin; i < end; ++i) {
      const NxVec3 p(px[i], py[i], pz[i]);
      NxVec3 best;
      // best starts as the zero vector with best_dist = reach, so a particle with no surface in
      // reach gets (0,0,0), and otherwise the surface with the smallest signed distance wins.
      float best_dist = reach;
      for (const WorldShape& ws : world) {
        const bool dyn = ws.core->actor->isDynamic();
        // A shape counts only if its kind is enabled in collisionMethod: dynamic shapes need
        // NX_F_DYNAMIC and static ones NX_F_STATIC.
        if (!((dyn && (collision_method_ & NX_F_DYNAMIC)) || (!dyn && (collision_method_ & NX_F_STATIC)))) continue;
        NxVec3 nrm;
        float dist;
        if (surfaceNormal(ws, p, reach, nrm, dist) && dist < best_dist) {
          best_dist = dist;
          best = nrm;
        }
      }
      put3(w.bufferCollisionNormal, w.bufferCollisionNormalByteStride, i, best.x, best.y, best.z);
    }
  };
  // forEachRange takes a plain function and a context pointer, so the capturing lambda is passed
  // by address and called through a non-capturing wrapper.
  solver_->forEachRange([](void* ctx, uint32_t begin, uint32_t end) { (*static_cast<decltype(copy)*>(ctx))(begin, end); },
                        &copy);
  writeback_ns_ += nowNs() - t0;
}

NxFluidStageTimes FluidImpl::getStageTimes() const {
  const nxsph::StageTimes s = solver_->stageTimes();
  NxFluidStageTimes t;
  t.neighbours = s.neighbours;
  t.density = s.density;
  t.forces = s.forces;
  t.collisions = s.collisions;
  t.integration = s.integration;
  // The emission and writeback times come from this fluid's own clocks, and every other field is
  // copied from the solver.
  t.emission = emission_ns_;
  t.writeback = writeback_ns_;
  t.steps = steps_;
  t.serial = s.serial;
  t.passes = s.passes;
  t.pass_wait = s.pass_wait;
  t.worker_idle = s.worker_idle;
  t.split_imbalance = s.split_imbalance;
  t.start_delay = s.start_delay;
  t.starts_polling = s.starts_polling;
  t.starts_asleep = s.starts_asleep;
  t.starts_descheduled = s.starts_descheduled;
  t.earlier_wait = s.earlier_wait;
  return t;
}

void FluidImpl::resetStageTimes() {
  solver_->resetStageTimes();
  // Both the solver's counters and this fluid's emission, writeback and step counters are zeroed.
  emission_ns_ = writeback_ns_ = steps_ = 0;
}

}  // namespace nximpl
