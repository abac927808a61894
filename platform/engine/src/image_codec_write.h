#pragma once
// Pixels to JPEG bytes, for the tools that make the program's images and for
// tests that need a valid file to damage.

#include <cstdint>
#include <string>
#include <vector>

namespace Tarvos_nsp::detail {

/// Compresses 8-bit pixels (`channels` 1 or 3, rows top first) to a JFIF JPEG
/// at `quality` 1..100, baseline unless `progressive`. False and a message
/// when the input is invalid.
bool encodeJpeg(const uint8_t* pixels, int width, int height, int channels, int quality,
                std::vector<uint8_t>& out, std::string& error, bool progressive = false);

}  // namespace Tarvos_nsp::detail
