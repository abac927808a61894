// Validity checks of the descriptors: a descriptor that fails them makes the
// matching create call return null, so bad input never reaches the solvers.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "physics/nx_physics.h"

namespace {

// Each helper rejects NaN and infinities. finiteNonNeg also rejects negatives, and unitRange keeps
// the closed range [0,1].
bool finite(float v) { return std::isfinite(v); }
bool finiteNonNeg(float v) { return std::isfinite(v) && v >= 0.0f; }
bool unitRange(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }
// Every rotation entry and the translation must be finite; nothing else about the pose is checked.
bool finitePose(const NxMat34& p) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(p.M.m[i][j])) return false;
  return p.t.isFinite();
}
// A stride passes when there is no buffer, when it is 0 (packed, one element wide) or when it is
// at least one element. Example: 12-byte positions accept strides 0, 12 and 16 but refuse 8.
bool strideOk(const void* buffer, NxU32 stride, NxU32 element) { return buffer == nullptr || stride == 0 || stride >= element; }

}  // namespace

bool NxMaterialDesc::isValid() const {
  // Material flags must all be clear. The combine modes are only bounded above by NX_CM_MAX.
  return finiteNonNeg(dynamicFriction) && finiteNonNeg(staticFriction) && unitRange(restitution) &&
         frictionCombineMode <= NX_CM_MAX && restitutionCombineMode <= NX_CM_MAX && flags == 0;
}

bool NxShapeDesc::isValid() const {
  // A skinWidth of exactly -1 is let through as a marker. After the common checks, the switch
  // casts to the derived descriptor named by type_, so type_ must match the object's real class.
  // An unknown type fails.
  if (!finitePose(localPose) || !(skinWidth == -1.0f || finiteNonNeg(skinWidth))) return false;
  switch (type_) {
    case NX_SHAPE_PLANE: return static_cast<const NxPlaneShapeDesc*>(this)->isValid();
    case NX_SHAPE_SPHERE: return static_cast<const NxSphereShapeDesc*>(this)->isValid();
    case NX_SHAPE_BOX: return static_cast<const NxBoxShapeDesc*>(this)->isValid();
  }
  return false;
}

bool NxPlaneShapeDesc::isValid() const {
  // The plane normal need not be unit length, but its squared length must exceed 1e-12.
  return normal.isFinite() && normal.magnitudeSquared() > 1e-12f && finite(d) && finitePose(localPose);
}

bool NxSphereShapeDesc::isValid() const { return finite(radius) && radius > 0.0f && finitePose(localPose); }

bool NxBoxShapeDesc::isValid() const {
  // Each box dimension must be finite and strictly positive, so a flat box with a zero side is
  // refused.
  return dimensions.isFinite() && dimensions.x > 0 && dimensions.y > 0 && dimensions.z > 0 && finitePose(localPose);
}

bool NxBodyDesc::isValid() const {
  // The three velocity limits accept -1 as a marker or any finite non-negative value. Iterations
  // must be 1..255, and only the gravity-disable and kinematic flag bits may be set.
  return finiteNonNeg(mass) && linearVelocity.isFinite() && angularVelocity.isFinite() &&
         finiteNonNeg(linearDamping) && finiteNonNeg(angularDamping) &&
         (maxAngularVelocity == -1.0f || finiteNonNeg(maxAngularVelocity)) &&
         (sleepLinearVelocity == -1.0f || finiteNonNeg(sleepLinearVelocity)) &&
         (sleepAngularVelocity == -1.0f || finiteNonNeg(sleepAngularVelocity)) && solverIterationCount >= 1 &&
         solverIterationCount <= 255 && (flags & ~NxU32(NX_BF_DISABLE_GRAVITY | NX_BF_KINEMATIC)) == 0;
}

bool NxActorDesc::isValid() const {
  // An actor needs at least one shape, and every shape must be non-null and valid.
  if (shapes.empty() || !finitePose(globalPose) || !finiteNonNeg(density)) return false;
  for (const NxShapeDesc* s : shapes)
    if (s == nullptr || !s->isValid()) return false;
  // No body means a static actor, which may hold any shape type, planes included.
  if (body == nullptr) return true;
  if (!body->isValid()) return false;
  // A body with a plane shape is refused.
  for (const NxShapeDesc* s : shapes)
    if (s->getType() == NX_SHAPE_PLANE) return false;
  // A body needs mass from somewhere: density 0 with body mass 0 fails, while either one positive
  // passes.
  return density > 0.0f || body->mass > 0.0f;
}

bool NxParticleData::isValid() const {
  return strideOk(bufferPos, bufferPosByteStride, 12) && strideOk(bufferVel, bufferVelByteStride, 12) &&
         strideOk(bufferDensity, bufferDensityByteStride, 4) && strideOk(bufferLife, bufferLifeByteStride, 4) &&
         strideOk(bufferId, bufferIdByteStride, 4) &&
         strideOk(bufferCollisionNormal, bufferCollisionNormalByteStride, 12);
}

bool NxFluidDesc::isValid() const {
  // The packet multiplier must be a power of two of at least 4. Example: 4, 8 and 16 pass; 6 fails
  // because 6 & 5 = 4; 2 fails the lower bound.
  const bool packet_pow2 = packetSizeMultiplier >= 4 && (packetSizeMultiplier & (packetSizeMultiplier - 1)) == 0;
  const NxU32 known_flags = NX_FF_VISUALIZATION | NX_FF_DISABLE_GRAVITY | NX_FF_ENABLED | NX_FF_HARDWARE;
  // maxParticles must be 1..4194304 and the reserve strictly below it. SPH is the only simulation
  // method, collisionMethod must be at most 3 (its static and dynamic bits are read in writeBack),
  // and the two particle blocks are checked for strides only.
  return maxParticles >= 1 && maxParticles <= 4194304 && numReserveParticles < maxParticles &&
         finite(restParticlesPerMeter) && restParticlesPerMeter > 0 && finite(restDensity) && restDensity > 0 &&
         finite(kernelRadiusMultiplier) && kernelRadiusMultiplier >= 1.0f && finite(motionLimitMultiplier) &&
         motionLimitMultiplier > 0 && finiteNonNeg(collisionDistanceMultiplier) && packet_pow2 &&
         finite(stiffness) && stiffness > 0 && finite(viscosity) && viscosity > 0 && finiteNonNeg(surfaceTension) &&
         finiteNonNeg(damping) && finiteNonNeg(fadeInTime) && externalAcceleration.isFinite() &&
         unitRange(restitutionForStaticShapes) && unitRange(dynamicFrictionForStaticShapes) &&
         finiteNonNeg(staticFrictionForStaticShapes) && finite(attractionForStaticShapes) &&
         unitRange(restitutionForDynamicShapes) && unitRange(dynamicFrictionForDynamicShapes) &&
         finiteNonNeg(staticFrictionForDynamicShapes) && finite(attractionForDynamicShapes) &&
         finiteNonNeg(collisionResponseCoefficient) && simulationMethod == NX_F_SPH && collisionMethod <= 3 &&
         (flags & ~known_flags) == 0 && initialParticleData.isValid() && particlesWriteData.isValid();
}

bool NxFluidEmitterDesc::isValid() const {
  const NxU32 known_flags = NX_FEF_VISUALIZATION | NX_FEF_FORCE_ON_BODY | NX_FEF_ADD_BODY_VELOCITY | NX_FEF_ENABLED;
  // The spread angle must lie in [0, pi], each random position extent must be non-negative, and
  // the emitter type and outlet shape must be one of the two values each.
  return finitePose(relPose) && (type == NX_FE_CONSTANT_PRESSURE || type == NX_FE_CONSTANT_FLOW_RATE) &&
         (shape == NX_FE_RECTANGULAR || shape == NX_FE_ELLIPSE) && finiteNonNeg(dimensionX) &&
         finiteNonNeg(dimensionY) && randomPos.isFinite() && randomPos.x >= 0 && randomPos.y >= 0 &&
         randomPos.z >= 0 && finiteNonNeg(randomAngle) && randomAngle <= std::numbers::pi_v<float> &&
         finiteNonNeg(fluidVelocityMagnitude) && finiteNonNeg(rate) && finiteNonNeg(particleLifetime) &&
         finiteNonNeg(repulsionCoefficient) && (flags & ~known_flags) == 0;
}

bool NxSceneDesc::isValid() const {
  // Scene flags must be zero, threads at most 256, and every listed CPU index below 1024.
  return gravity.isFinite() && finite(maxTimestep) && maxTimestep > 0 && maxIter >= 1 &&
         (timeStepMethod == NX_TIMESTEP_FIXED || timeStepMethod == NX_TIMESTEP_VARIABLE) &&
         (simType == NX_SIMULATION_SW || simType == NX_SIMULATION_HW) && simThreadCount <= 256 && flags == 0 &&
         std::all_of(simCpus.begin(), simCpus.end(), [](NxU32 cpu) { return cpu < 1024; });
}

bool NxPhysicsSDKDesc::isValid() const {
  // The hardware page size must be a nonzero power of two, and NX_SDKF_NO_HARDWARE is the only
  // flag allowed.
  return hwPageSize != 0 && (hwPageSize & (hwPageSize - 1)) == 0 && (flags & ~NxU32(NX_SDKF_NO_HARDWARE)) == 0;
}
