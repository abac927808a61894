// The shader loader's file reader: accepted text is the file, byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/engine/src/shader_source.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz::writeScratch(data, size, ".vp");
  if (!path) return 0;
  std::string text, error;
  if (Tarvos_nsp::detail::readShaderSource(path, text, error)) {
    if (text.size() != size || (size && std::memcmp(text.data(), data, size) != 0)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
