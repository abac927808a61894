// The PNG reader on arbitrary files: what it accepts has four bytes per pixel.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/tv_png.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz::writeScratch(data, size, ".png");
  if (!path) return 0;
  int width = 0, height = 0;
  std::string rgba, error;
  if (Tarvos_nsp::readPng(path, width, height, rgba, error)) {
    if (rgba.size() != size_t(width) * height * 4) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
