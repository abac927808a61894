#pragma once
// The two logo images built into the program (JPEG files from resources/).

#include <cstdint>

namespace swirl {

/// The benchmark's logo, a JPEG file's bytes.
extern const unsigned char kLogoJpeg[];
extern const uint32_t kLogoJpeg_size;
/// The physics logo, a JPEG file's bytes.
extern const unsigned char kPhysicsLogoJpeg[];
extern const uint32_t kPhysicsLogoJpeg_size;

}  // namespace swirl
