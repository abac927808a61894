#pragma once
// The pixel check: the scene is frozen at the first check (particles and
// camera) and drawn into an offscreen target at the window's size; each
// later check draws the same frozen scene again and compares the picture
// with the first, bit for bit. A sound graphics processor draws the same
// bits every time; one in trouble draws some pixels wrong long before it
// crashes. The live picture goes on meanwhile: a check costs one drawing of
// the scene and one read-back.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "demo/c_demo.h"

namespace Tarvos_nsp {
class tvRenderTarget;
}

namespace swirl {

/// One pixel check's outcome.
struct PixelCheckResult {
  bool ran = false;          ///< false: no target could be made (reported once in the log)
  bool reference = false;    ///< this was the first drawing, kept to compare the later ones with
  uint64_t differing = 0;    ///< pixels unlike the first drawing's (any bit of any channel)
};

/// The frozen scene, its target and its first picture. Render thread.
class PixelCheck {
public:
  PixelCheck() = default;
  ~PixelCheck();
  PixelCheck(const PixelCheck&) = delete;
  PixelCheck& operator=(const PixelCheck&) = delete;

  /// Draws the frozen scene of `demo` (freezing it first at the first call) and compares;
  /// `tamper` (may be null) sees the read-back before the comparison.
  PixelCheckResult run(cDemo& demo, const std::function<void(std::span<uint8_t>)>& tamper);
  /// True once the first drawing is kept.
  bool hasReference() const { return !first_.empty(); }
  /// Releases the target (needs the context current); safe to repeat.
  void release();

private:
  DemoStill still_;
  Tarvos_nsp::tvRenderTarget* target_ = nullptr;
  bool target_failed_ = false;
  std::vector<uint8_t> first_, again_;
};

/// Pixels (4 bytes each) that differ in any bit between `a` and `b`; a difference in length counts every missing pixel.
uint64_t differingPixels(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace swirl
