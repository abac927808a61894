/*
 * Keeps a render target, a frozen still and the first read-back, so that later runs can redraw the
 * still and count changed pixels. run creates the target and captures the still on first use, then
 * fills first_ on the first good read-back and again_ on each later one. release destroys the
 * target, while the destructor only deletes it.
 */
#include "stability/pixel_check.h"

#include <algorithm>
#include <cstring>

#include "engine/tv_enums.h"
#include "engine/tv_render_target.h"
#include "report/reporting.h"

namespace swirl {

PixelCheck::~PixelCheck() { delete target_; }

void PixelCheck::release() {
  if (target_) target_->destroy();
  delete target_;
  target_ = nullptr;
}

PixelCheckResult PixelCheck::run(cDemo& demo, const std::function<void(std::span<uint8_t>)>& tamper) {
  PixelCheckResult result;
  // A failed creation is not retried, so the error is logged once and every later run returns ran
  // = false.
  if (target_failed_) return result;
  if (target_ == nullptr) {
    target_ = new Tarvos_nsp::tvRenderTarget();
    if (target_->createColorTarget("stability_check", demo.width, demo.height, Tarvos_nsp::TV_PF_R8G8B8A8,
                                   Tarvos_nsp::TV_FF_UNSIGNED_BYTE, 1, 0) != 0) {
      logError("Stability: the pixel check has no %dx%d target; pixels are not checked.", demo.width, demo.height);
      delete target_;
      target_ = nullptr;
      target_failed_ = true;
      return result;
    }
    demo.captureStill(still_);
  }
  demo.drawStill(still_, target_);
  // The read-back goes into first_ until a reference exists, and after that into again_, which
  // each run overwrites.
  std::vector<uint8_t>& picture = first_.empty() ? first_ : again_;
  if (!target_->readPixels(picture)) return result;
  result.ran = true;
  if (tamper) tamper(picture);
  if (&picture == &first_) {
    result.reference = true;
    return result;
  }
  result.differing = differingPixels(first_, again_);
  return result;
}

uint64_t differingPixels(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t common = std::min(a.size(), b.size()) / 4;
  // Extra pixels in the longer buffer count as differing: 12 bytes against 8 start the count at 1,
  // then add mismatches among the first 2 pixels.
  uint64_t differing = (std::max(a.size(), b.size()) / 4) - common;
  for (size_t i = 0; i < common; ++i) differing += std::memcmp(&a[i * 4], &b[i * 4], 4) != 0;
  return differing;
}

}  // namespace swirl
