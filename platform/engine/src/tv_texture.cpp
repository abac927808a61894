/*
 * tvTexture keeps a decoded CPU image, a GL texture name, or both. Pixel edits set dirty_, and
 * upload runs lazily in getGLName, on whichever thread asks for the name. fromImage wraps loaded
 * images; fromGL wraps an existing GL texture with no image. releaseGpu forgets the GL name
 * without deleting it and marks an image-backed texture dirty, so the next getGLName re-creates
 * it. tvTextureMgr owns textures and returns an existing one for a repeated name instead of
 * loading again.
 */
#include "engine/tv_texture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/tarvos.h"
#include "engine/tv_enums.h"
#include "engine/tv_hardware_caps.h"
#include "engine/tv_renderer.h"
#include "engine/tv_trace_mgr.h"
#include "image_codec.h"
#include "render_internal.h"

namespace Tarvos_nsp {
namespace {

// Maps 1 channel to L8 and 3 to R8G8B8; any other count, 2 included, maps to R8G8B8A8.
int formatOfChannels(int channels) {
  return channels == 1 ? TV_PF_L8 : channels == 3 ? TV_PF_R8G8B8 : TV_PF_R8G8B8A8;
}

bool hasS3tc() {
  tvHardwareCaps* caps = tvRenderer::getInstance()->getHardwareCaps();
  return caps->hasExtension("GL_EXT_texture_compression_s3tc");
}

}  // namespace

tvTexture::~tvTexture() {
  // The texture is deleted only when a GL context is current; otherwise the name is left as it is.
  if (gl_name_ && detail::hasCurrentContext()) glDeleteTextures(1, &gl_name_);
}

std::unique_ptr<tvTexture> tvTexture::fromImage(const char* name, std::unique_ptr<detail::Image> image) {
  std::unique_ptr<tvTexture> t(new tvTexture());
  t->name_ = name ? name : "";
  t->width_ = image->width;
  t->height_ = image->height;
  // A block-compressed image is reported as R8G8B8A8 whatever its channel count.
  t->pixel_format_ = image->block != detail::BlockFormat::None ? TV_PF_R8G8B8A8 : formatOfChannels(image->channels);
  t->image_ = std::move(image);
  return t;
}

std::unique_ptr<tvTexture> tvTexture::fromGL(const char* name, unsigned gl_name, int width, int height,
                                             int pixel_format, bool depth) {
  std::unique_ptr<tvTexture> t(new tvTexture());
  t->name_ = name ? name : "";
  t->gl_name_ = gl_name;
  t->width_ = width;
  t->height_ = height;
  t->pixel_format_ = pixel_format;
  t->depth_ = depth;
  // With no image and dirty_ false, getGLName never uploads and just returns the given name.
  t->dirty_ = false;
  return t;
}

// Returns 0 on success and 1 on failure: no image, an unknown format, failed decompression, or
// channels that did not reach the target count. A block-compressed image is decompressed in place
// first.
int tvTexture::convertToPixelFormat(int format) {
  if (!image_) return 1;
  int channels = format == TV_PF_L8 ? 1 : format == TV_PF_R8G8B8 ? 3 : format == TV_PF_R8G8B8A8 ? 4 : 0;
  if (!channels) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvTexture::convertToPixelFormat: %s: unknown format %d",
                                        name_.c_str(), format);
    return 1;
  }
  if (image_->block != detail::BlockFormat::None) {
    std::string error;
    if (!detail::decompressBlocks(*image_, error)) {
      tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvTexture::convertToPixelFormat: %s: %s", name_.c_str(),
                                          error.c_str());
      return 1;
    }
  }
  detail::convertChannels(*image_, channels);
  if (image_->channels != channels) return 1;
  pixel_format_ = format;
  dirty_ = true;
  return 0;
}

int tvTexture::buildOpacityMap(float min, float max) {
  // NaN bounds fail, because every comparison with NaN is false.
  if (!image_ || !(min >= 0.0f && max <= 1.0f && min <= max)) return 1;
  if (convertToPixelFormat(TV_PF_R8G8B8A8) != 0) return 1;
  uint8_t* p = image_->pixels.data();
  size_t n = size_t(image_->width) * size_t(image_->height);
  for (size_t i = 0; i < n; ++i, p += 4) {
    // Uses Rec. 601 weights, which sum to 1. Gray 102 gives lum 0.4; with min 0.2 and max 0.6, a =
    // 0.5, so RGB becomes 51 and alpha lround(127.5) = 128. Colour is premultiplied by alpha. When
    // min equals max, alpha is a hard step at max.
    float lum = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
    float a = max > min ? std::clamp((lum - min) / (max - min), 0.0f, 1.0f) : (lum >= max ? 1.0f : 0.0f);
    p[0] = uint8_t(std::lround(p[0] * a));
    p[1] = uint8_t(std::lround(p[1] * a));
    p[2] = uint8_t(std::lround(p[2] * a));
    p[3] = uint8_t(std::lround(a * 255.0f));
  }
  dirty_ = true;
  return 0;
}

// The unit argument is ignored.
void tvTexture::bind(int) { tvRenderer::getInstance()->bindTexture(this); }

unsigned tvTexture::getGLName() {
  if (dirty_ && image_) upload();
  return gl_name_;
}

void tvTexture::releaseGpu() {
  gl_name_ = 0;
  dirty_ = image_ != nullptr;
}

void tvTexture::upload() {
  // Cleared first, so a decompression failure below is not retried on each getGLName.
  dirty_ = false;
  if (!gl_name_) glGenTextures(1, &gl_name_);
  glBindTexture(GL_TEXTURE_2D, gl_name_);
  // Byte alignment is needed because rows need not be multiples of 4: a 5-pixel RGB row is 15
  // bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  detail::Image& img = *image_;
  if (img.block != detail::BlockFormat::None) {
    if (hasS3tc()) {
      GLenum f = img.block == detail::BlockFormat::DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                 : img.block == detail::BlockFormat::DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                          : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
      int levels = 0;
      // Levels are uploaded in order and stop after the first 1x1 level.
      for (const detail::MipLevel& m : img.mips) {
        glCompressedTexImage2D(GL_TEXTURE_2D, levels, f, m.width, m.height, 0, GLsizei(m.data.size()),
                               m.data.data());
        ++levels;
        if (m.width == 1 && m.height == 1) break;
      }
      // The chain counts as complete only if the last uploaded level is 1x1. For 4x4, 2x2, 1x1,
      // levels is 3 and MAX_LEVEL is 2. Otherwise only level 0 is used and the filter drops
      // mipmapping, because GL treats an incomplete mipmapped texture as unusable.
      bool complete = !img.mips.empty() && img.mips[levels - 1].width == 1 && img.mips[levels - 1].height == 1;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, complete ? levels - 1 : 0);
      if (!complete) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      compressed_on_gpu_ = true;
      return;
    }
    // Without S3TC support, the image is decompressed in place and stays decompressed, then takes
    // the plain path below.
    std::string error;
    if (!detail::decompressBlocks(img, error)) {
      tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvTexture::upload: %s: %s", name_.c_str(),
                                          error.c_str());
      return;
    }
  }
  compressed_on_gpu_ = false;
  GLenum fmt = img.channels == 1 ? GL_LUMINANCE : img.channels == 3 ? GL_RGB : GL_RGBA;
  GLenum internal = img.channels == 1 ? GL_LUMINANCE8 : img.channels == 3 ? GL_RGB8 : GL_RGBA8;
  // Lifts any MAX_LEVEL 0 left on this name by an earlier compressed upload. Mipmap generation
  // must be enabled before glTexImage2D for the chain to be built.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), img.width, img.height, 0, fmt, GL_UNSIGNED_BYTE,
               img.pixels.data());
}

// ---- manager ----

tvTextureMgr* tvTextureMgr::getInstance() {
  static tvTextureMgr* instance = new tvTextureMgr();
  return instance;
}

// Linear search; returns the first match.
tvTexture* tvTextureMgr::getTexture(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& t : textures_)
    if (std::strcmp(t->getName(), name) == 0) return t.get();
  return nullptr;
}

// The file name, not the resolved data path, becomes the texture name used for lookups. Decoding
// runs outside the lock.
tvTexture* tvTextureMgr::createTexture2D(const char* file_name) {
  if (!file_name || !*file_name) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvTextureMgr::createTexture2D: no file name");
    return nullptr;
  }
  if (tvTexture* t = getTexture(file_name)) return t;
  auto image = std::make_unique<detail::Image>();
  std::string error;
  if (!detail::loadImageFile(Tarvos::getInstance()->dataFilePath(file_name).c_str(), *image, error)) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvTextureMgr::createTexture2D: %s: %s", file_name,
                                        error.c_str());
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  textures_.push_back(tvTexture::fromImage(file_name, std::move(image)));
  return textures_.back().get();
}

tvTexture* tvTextureMgr::createTexture2D(const char* name, const void* data, uint32_t size) {
  if (!name || !data || size == 0) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvTextureMgr::createTexture2D: %s: no data",
                                        name ? name : "(null)");
    return nullptr;
  }
  if (tvTexture* t = getTexture(name)) return t;
  auto image = std::make_unique<detail::Image>();
  std::string error;
  if (!detail::decodeImage(static_cast<const uint8_t*>(data), size, *image, error)) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvTextureMgr::createTexture2D: %s: %s", name,
                                        error.c_str());
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  textures_.push_back(tvTexture::fromImage(name, std::move(image)));
  return textures_.back().get();
}

// Deletion runs ~tvTexture, which deletes the GL texture only if a context is current.
void tvTextureMgr::destroyTexture(tvTexture* texture) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(textures_, [&](auto& t) { return t.get() == texture; });
}

void tvTextureMgr::destroyAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  textures_.clear();
}

void tvTextureMgr::releaseGpuAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& t : textures_) t->releaseGpu();
}

int tvTextureMgr::getCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(textures_.size());
}

}  // namespace Tarvos_nsp
