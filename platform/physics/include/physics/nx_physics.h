#pragma once
// The physics library's entry point: NxCreatePhysicsSDK and the SDK object
// that makes scenes. Include this one header for the whole API.
//
// Each successful NxCreatePhysicsSDK call makes an independent SDK object;
// release() takes its scenes, actors, fluids and emitters with it. There is
// no physics hardware on this platform: getHWVersion() answers
// NX_HW_VERSION_NONE and hardware scenes are refused, so callers' software
// fall-backs run.

#include <cstdint>
#include <string>

#include "physics/nx_actor.h"
#include "physics/nx_fluid.h"
#include "physics/nx_math.h"
#include "physics/nx_scene.h"

/// Name of the instruction set the fluid solvers' passes use ("AVX2", "SSE4", "NEON", ...). Any thread.
std::string NxGetFluidKernelTarget();

/// Version word of the library: ((major × 256 + minor) × 256 + bugfix) × 256, 2.8.1.
constexpr NxU32 NX_PHYSICS_SDK_VERSION = ((2u * 256u + 8u) * 256u + 1u) * 256u;

/// SDK creation flags.
enum NxSDKCreationFlag : NxU32 {
  NX_SDKF_NO_HARDWARE = 1,  ///< never use physics hardware
};

/// Why NxCreatePhysicsSDK failed.
enum NxSDKCreateError : NxU32 {
  NXCE_NO_ERROR = 0,
  NXCE_PHYSX_NOT_FOUND = 1,
  NXCE_WRONG_VERSION = 2,       ///< the version word asks for anything but 2.8.x
  NXCE_DESCRIPTOR_INVALID = 3,
  NXCE_CONNECTION_ERROR = 4,
  NXCE_RESET_ERROR = 5,
  NXCE_IN_USE_ERROR = 6,
  NXCE_BUNDLE_ERROR = 7,
};

/// Physics hardware generations.
enum NxHWVersion : NxU32 {
  NX_HW_VERSION_NONE = 0,  ///< no physics hardware
};

/// SDK parameters for setParameter / getParameter.
enum NxParameter : NxU32 {
  NX_SKIN_WIDTH = 1,                     ///< m, contact tolerance of shapes without their own; default 0.025
  NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,  ///< (m/s)^2, bodies slower than this may sleep; default 0.0225
  NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3,  ///< (rad/s)^2; default 0.0196
  NX_BOUNCE_THRESHOLD = 4,               ///< m/s, negative: approach speeds below its magnitude do not bounce; default -2
  NX_DYN_FRICT_SCALING = 5,              ///< scale of dynamic friction, >= 0; default 1
  NX_STA_FRICT_SCALING = 6,              ///< scale of static friction, >= 0; default 1
  NX_MAX_ANGULAR_VELOCITY = 7,           ///< rad/s, default cap for bodies; default 7
  NX_CONTINUOUS_CD = 8,                  ///< non-zero: fast bodies are swept so they cannot pass through shapes; default 0
  NX_CCD_EPSILON = 73,                   ///< m, gap a swept body stops short of the surface; default 0.01
};

/// Settings of a new SDK. Hardware fields are kept for the caller; there is no hardware.
struct NxPhysicsSDKDesc {
  NxU32 hwPageSize = 65536;     ///< bytes; default 65536
  NxU32 hwMaxPages = 256;       ///< default 256
  NxU32 hwConvexMax = 2048;     ///< default 2048
  NxU32 cookerThreadMask = 0;   ///< default 0
  NxU32 flags = 0;              ///< NxSDKCreationFlag bits; default 0
  /// Restores the defaults.
  void setToDefault() { *this = NxPhysicsSDKDesc(); }
  /// True when the page size is a power of two and flags hold only known bits.
  bool isValid() const;
};

/// Receives the SDK's messages. Not used: pass null.
class NxUserOutputStream;
/// Custom allocator. Not used: pass null.
class NxUserAllocator;

/// The SDK object.
class NxPhysicsSDK {
public:
  /// Releases the SDK with every scene it still holds. The pointer is invalid afterwards.
  virtual void release() = 0;
  /// New scene; null when the descriptor is invalid or asks for NX_SIMULATION_HW.
  virtual NxScene* createScene(const NxSceneDesc& desc) = 0;
  /// Releases a scene of this SDK with everything in it.
  virtual void releaseScene(NxScene& scene) = 0;
  virtual NxU32 getNbScenes() const = 0;
  /// Scene `i` (creation order), or null.
  virtual NxScene* getScene(NxU32 i) const = 0;
  /// Sets a parameter; false (nothing changed) for an unknown parameter or a value out of its range.
  /// New values apply from the next sub-step on; actor-less defaults (sleep speeds, skin width) are read
  /// wherever a body or shape has no value of its own.
  virtual bool setParameter(NxParameter param, NxReal value) = 0;
  /// Current value of a parameter; 0 for an unknown one.
  virtual NxReal getParameter(NxParameter param) const = 0;
  /// Physics hardware present: always NX_HW_VERSION_NONE here.
  virtual NxHWVersion getHWVersion() const = 0;

protected:
  virtual ~NxPhysicsSDK() = default;
};

/// Starts an SDK. `sdkVersion` must ask for 2.8.x (its top two bytes 2 and 8; the bugfix and the low byte are
/// not checked); `allocator` and `outputStream` are not used; `errorCode`, when given, receives why it failed
/// (or NXCE_NO_ERROR). Returns the SDK, or null.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(), NxSDKCreateError* errorCode = nullptr);
