// PNG through libpng's simplified API, which keeps libpng's setjmp error
// handling inside the library: every failure comes back as a zero result and
// a message in the png_image.

#include "engine/tv_png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace Tarvos_nsp {

namespace {
// Reads refuse images whose RGBA data would exceed 256 MiB. An 8192x8192 image is exactly 256 MiB
// and is still allowed.
constexpr uint64_t kMaxReadBytes = 256ull << 20;
// Both functions cap each side at 32768 pixels.
constexpr int kMaxSide = 32768;
}  // namespace

bool writePng(const char* path, int width, int height, int channels, const uint8_t* pixels, bool bottom_up,
              std::string& error) {
  if (!path || !pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      (channels != 1 && channels != 3 && channels != 4)) {
    error = "writePng: invalid arguments";
    return false;
  }
  png_image image;
  // The simplified API needs a zeroed png_image with its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  // Rows are tightly packed: the stride is width*channels bytes, so 640 RGB pixels give 1920.
  const png_int_32 stride = static_cast<png_int_32>(width * channels);
  // A negative stride makes libpng start from the last row.
  if (!png_image_write_to_file(&image, path, 0, pixels, bottom_up ? -stride : stride, nullptr)) {
    error = std::string("writePng: ") + path + ": " + image.message;
    png_image_free(&image);
    // A failed write can leave a partial file behind, so the file is deleted.
    std::remove(path);
    return false;
  }
  return true;
}

bool readPng(const char* path, int& width, int& height, std::string& rgba, std::string& error) {
  if (!path) {
    error = "readPng: no file name";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    error = std::string("readPng: ") + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // Asking for RGBA makes libpng convert gray, palette and RGB sources, so every successful read
  // returns 4 bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  // The product is computed in 64 bits so width*height*4 cannot overflow before the size check.
  const uint64_t bytes = static_cast<uint64_t>(image.width) * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(kMaxSide) ||
      image.height > static_cast<png_uint_32>(kMaxSide) || bytes > kMaxReadBytes) {
    error = std::string("readPng: ") + path + ": image too large";
    png_image_free(&image);
    return false;
  }
  std::string pixels(static_cast<size_t>(bytes), '\0');
  // A row stride of 0 lets libpng use the natural stride for the format, which is width*4 here.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    error = std::string("readPng: ") + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // Outputs are written only on success. On any failure, width, height and rgba keep their old
  // values.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgba = std::move(pixels);
  return true;
}

}  // namespace Tarvos_nsp
