// The DDS reader on arbitrary bytes, then the block decompressor on whatever it accepted.
#include <cstdint>
#include <cstdlib>

#include "platform/engine/src/image_codec.h"

using namespace Tarvos_nsp::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Image image;
  std::string error;
  if (!decodeDds(data, size, image, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (image.block != BlockFormat::None) {
    if (!decompressBlocks(image, error)) return 0;
  }
  if (image.pixels.size() != size_t(image.width) * image.height * image.channels) std::abort();
  convertChannels(image, 3);
  return 0;
}
