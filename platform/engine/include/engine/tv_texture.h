#pragma once
// 2D textures: images read from files or memory (JPEG, DDS), kept on the CPU
// until the first bind uploads them, and the GPU-only textures of render
// targets. DXT images go to the GPU compressed when the driver has S3TC and
// are decompressed otherwise (or when a conversion needs their pixels).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tarvos_nsp {

namespace detail {
struct Image;
}

/// A 2D texture. Made by tvTextureMgr or by a render target; render thread.
class tvTexture {
public:
  ~tvTexture();
  tvTexture(const tvTexture&) = delete;
  tvTexture& operator=(const tvTexture&) = delete;

  const char* getName() const { return name_.c_str(); }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  /// Current TV_PIXEL_FORMAT.
  int getPixelFormat() const { return pixel_format_; }
  bool isDepth() const { return depth_; }

  /// Converts the pixels to TV_PIXEL_FORMAT 0 (L8), 1 (RGB8) or 2 (RGBA8; alpha 255 when added).
  /// Returns 0, or 1 for another format or a texture without CPU pixels.
  int convertToPixelFormat(int format);
  /// Opacity from brightness: luminance (0..1) at or below `min` is fully clear,
  /// at or above `max` fully opaque, linear between; the colour is premultiplied
  /// by that alpha, so a black ground vanishes under (1, 5) or (2, 1) blending.
  /// Makes the texture RGBA8. Returns 0, or 1 without CPU pixels or with a range outside [0, 1].
  int buildOpacityMap(float min, float max);
  /// Binds on the renderer's active texture unit (uploading first when needed). `reserved` is 0.
  void bind(int reserved);
  /// GL texture name, uploading first when needed (render thread); 0 when it can't be made.
  unsigned getGLName();
  /// True when the texture went to the GPU block-compressed.
  bool isCompressedOnGpu() const { return compressed_on_gpu_; }
  /// Pixels kept on the CPU (top row first), null for GPU-only textures.
  const detail::Image* getImage() const { return image_.get(); }
  /// Forgets the GL name (its context is gone).
  void releaseGpu();

  /// Internal: a texture from a decoded image. Use tvTextureMgr.
  static std::unique_ptr<tvTexture> fromImage(const char* name, std::unique_ptr<detail::Image> image);
  /// Internal: wraps a GL texture made elsewhere (render targets); owns it.
  static std::unique_ptr<tvTexture> fromGL(const char* name, unsigned gl_name, int width, int height,
                                           int pixel_format, bool depth);

private:
  tvTexture() = default;
  void upload();

  std::string name_;
  int width_ = 0, height_ = 0;
  int pixel_format_ = 0;
  bool depth_ = false;
  unsigned gl_name_ = 0;
  bool dirty_ = true;
  bool compressed_on_gpu_ = false;
  std::unique_ptr<detail::Image> image_;
};

/// Texture manager singleton: textures by name, owned here.
class tvTextureMgr {
public:
  /// The one instance; created on first use, never destroyed.
  static tvTextureMgr* getInstance();
  /// Texture from an image file (JPEG or DDS); the file name is its name. An
  /// existing texture of that name is returned as is. Null and a log line when
  /// the file is missing, truncated or not an image.
  tvTexture* createTexture2D(const char* file_name);
  /// Texture named `name` from an image file held in memory (`size` bytes).
  tvTexture* createTexture2D(const char* name, const void* data, uint32_t size);
  /// Texture by name, null when none.
  tvTexture* getTexture(const char* name);
  /// Destroys one texture (null ignored).
  void destroyTexture(tvTexture* texture);
  /// Destroys every texture.
  void destroyAll();
  /// Forgets every GL name (the context is gone); textures upload again when bound.
  void releaseGpuAll();
  /// Number of objects owned.
  int getCount();

private:
  tvTextureMgr() = default;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tvTexture>> textures_;
};

}  // namespace Tarvos_nsp
