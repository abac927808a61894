// The SDK object: parameters and the scenes it owns.

#include <cmath>
#include <memory>
#include <vector>

#include "nx_internal.h"
#include "sph_kernels.h"

namespace nximpl {
namespace {

// Parameter settings live in params_, and every scene it creates is built with that block; the SDK
// owns its scenes and frees them when it is itself released.
class SdkImpl final : public NxPhysicsSDK {
public:
  void release() override { delete this; }

  // A scene is made only from a valid descriptor that asks for the software simulation type;
  // anything else gives null. Each new scene goes into both vectors at the same index.
  NxScene* createScene(const NxSceneDesc& desc) override {
    if (!desc.isValid() || desc.simType != NX_SIMULATION_SW) return nullptr;
    scenes_.push_back(std::make_unique<SceneImpl>(*this, params_, desc));
    scene_ptrs_.push_back(scenes_.back().get());
    return scenes_.back().get();
  }

  // Erases the same position from both vectors so they stay index-aligned; the unique_ptr destroys
  // the scene. A scene this SDK does not own is ignored.
  void releaseScene(NxScene& scene) override {
    for (size_t i = 0; i < scenes_.size(); ++i) {
      if (scenes_[i].get() == &scene) {
        scenes_.erase(scenes_.begin() + static_cast<std::ptrdiff_t>(i));
        scene_ptrs_.erase(scene_ptrs_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  NxU32 getNbScenes() const override { return static_cast<NxU32>(scenes_.size()); }
  // An index past the end gives null instead of failing.
  NxScene* getScene(NxU32 i) const override { return i < scene_ptrs_.size() ? scene_ptrs_[i] : nullptr; }

  // Rejects non-finite values and unknown parameters. The bounce threshold takes only zero or
  // negative values, every other parameter only zero or positive ones. For example,
  // NX_BOUNCE_THRESHOLD = -2 is stored, while 2 is refused and the old value stays.
  bool setParameter(NxParameter param, NxReal value) override {
    if (!std::isfinite(value)) return false;
    NxReal* slot = find(param);
    if (slot == nullptr) return false;
    const bool non_negative_only = param != NX_BOUNCE_THRESHOLD;
    if (non_negative_only && value < 0) return false;
    if (param == NX_BOUNCE_THRESHOLD && value > 0) return false;
    *slot = value;
    return true;
  }

  NxReal getParameter(NxParameter param) const override {
    // find is non-const only because it returns a writable slot; here the slot is only read, and
    // an unknown parameter reads as 0.
    const NxReal* slot = const_cast<SdkImpl*>(this)->find(param);
    return slot ? *slot : 0.0f;
  }

  NxHWVersion getHWVersion() const override { return NX_HW_VERSION_NONE; }

private:
  // The destructor is private, so instances are destroyed only through release().
  ~SdkImpl() override = default;

  // Maps each settable parameter to its field; any other value gives null, which both the setter
  // and the getter treat as unknown.
  NxReal* find(NxParameter param) {
    switch (param) {
      case NX_SKIN_WIDTH: return &params_.skin_width;
      case NX_DEFAULT_SLEEP_LIN_VEL_SQUARED: return &params_.sleep_lin_vel_sq;
      case NX_DEFAULT_SLEEP_ANG_VEL_SQUARED: return &params_.sleep_ang_vel_sq;
      case NX_BOUNCE_THRESHOLD: return &params_.bounce_threshold;
      case NX_DYN_FRICT_SCALING: return &params_.dyn_frict_scaling;
      case NX_STA_FRICT_SCALING: return &params_.sta_frict_scaling;
      case NX_MAX_ANGULAR_VELOCITY: return &params_.max_angular_velocity;
      case NX_CONTINUOUS_CD: return &params_.continuous_cd;
      case NX_CCD_EPSILON: return &params_.ccd_epsilon;
    }
    return nullptr;
  }

  SdkParams params_;
  // Scenes are declared after the parameters they point to, so they go first.
  std::vector<std::unique_ptr<SceneImpl>> scenes_;
  // Non-owning pointers that mirror scenes_ one for one, so getScene can return them by index.
  std::vector<NxScene*> scene_ptrs_;
};

}  // namespace
}  // namespace nximpl

std::string NxGetFluidKernelTarget() { return nxsph::kernelTarget(); }

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator*, NxUserOutputStream*,
                                 const NxPhysicsSDKDesc& desc, NxSDKCreateError* errorCode) {
  NxSDKCreateError error = NXCE_NO_ERROR;
  // Only the upper 16 bits of the version must match, and the version is checked before the
  // descriptor.
  if ((sdkVersion & 0xFFFF0000u) != (NX_PHYSICS_SDK_VERSION & 0xFFFF0000u))
    error = NXCE_WRONG_VERSION;
  else if (!desc.isValid())
    error = NXCE_DESCRIPTOR_INVALID;
  // errorCode may be null; when it is given, it receives the outcome, NXCE_NO_ERROR on success.
  if (errorCode) *errorCode = error;
  if (error != NXCE_NO_ERROR) return nullptr;
  return new nximpl::SdkImpl();
}
