#pragma once
// Image files to pixels, in software: JPEG through libjpeg-turbo, DDS parsed
// by hand (uncompressed and DXT1/3/5 blocks, decompressed here when the
// driver can't take the blocks). Every reader checks sizes against the bytes
// it was given: a truncated or hostile file gives false and a message, never
// a read past the end or an oversized allocation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tarvos_nsp::detail {

enum class BlockFormat { None, DXT1, DXT3, DXT5 };

/// One level of a block-compressed mip chain.
struct MipLevel {
  int width = 0, height = 0;
  std::vector<uint8_t> data;
};

/// A decoded image: rows top first, 8-bit channels, tightly packed.
struct Image {
  int width = 0, height = 0;
  int channels = 0;                 ///< 1, 3 or 4 when block == None
  std::vector<uint8_t> pixels;      ///< width * height * channels bytes when block == None
  BlockFormat block = BlockFormat::None;
  std::vector<MipLevel> mips;       ///< compressed mip chain, level 0 first, when block != None
};

/// Largest width or height any reader accepts.
constexpr int kMaxImageSide = 16384;

bool decodeJpeg(const uint8_t* data, size_t size, Image& out, std::string& error);
bool decodeDds(const uint8_t* data, size_t size, Image& out, std::string& error);
/// Chooses the reader by the content's magic bytes (FF D8 JPEG, "DDS " DDS).
bool decodeImage(const uint8_t* data, size_t size, Image& out, std::string& error);
/// Reads a whole file (at most 256 MiB) and decodes it.
bool loadImageFile(const char* path, Image& out, std::string& error);
/// Decompresses a block image's level 0 to 4-channel pixels (block becomes None).
bool decompressBlocks(Image& image, std::string& error);
/// Converts an uncompressed image to 1, 3 or 4 channels (grey = luminance; alpha 255 when added).
void convertChannels(Image& image, int channels);

}  // namespace Tarvos_nsp::detail
