#pragma once
// PNG output for pictures the tools and tests make.

#include <cstdint>
#include <string>

namespace Tarvos_nsp {

/// Writes `pixels` (8-bit, `channels` 1, 3 or 4, rows top first unless
/// `bottom_up`, as glReadPixels gives them) to a PNG file. False and a
/// message in `error` when the file can't be written.
bool writePng(const char* path, int width, int height, int channels, const uint8_t* pixels, bool bottom_up,
              std::string& error);

/// Reads a PNG into 8-bit RGBA pixels, rows top first.
bool readPng(const char* path, int& width, int& height, std::string& rgba, std::string& error);

}  // namespace Tarvos_nsp
