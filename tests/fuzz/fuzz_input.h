#pragma once
// Helpers the fuzz targets share: readers that take a path get the input
// through one scratch file per process, and a NUL-terminated copy serves the
// readers of C strings.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

/// Writes `data` to this process's scratch file with `suffix` and returns its path
/// (in memory under /dev/shm when there is one: a disk-backed file costs most of each run).
inline const char* writeScratch(const uint8_t* data, size_t size, const char* suffix) {
  static const std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  static std::string path;
  path = folder + "/swirl-fuzz-" + std::to_string(::getpid()) + suffix;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path.c_str();
}

/// The input as a C string (it ends at the first NUL byte).
inline std::string cString(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size).c_str();
}

}  // namespace fuzz
