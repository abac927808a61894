// The JPEG reader on arbitrary bytes: a decoded image has exactly the pixels its size says.
#include <cstdint>
#include <cstdlib>

#include "platform/engine/src/image_codec.h"

using namespace Tarvos_nsp::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Image image;
  std::string error;
  if (decodeJpeg(data, size, image, error)) {
    if (image.pixels.size() != size_t(image.width) * image.height * image.channels) std::abort();
    convertChannels(image, 4);
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
