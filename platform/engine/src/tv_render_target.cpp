#include "engine/tv_render_target.h"

#include <epoxy/gl.h>

#include "engine/tv_enums.h"
#include "engine/tv_renderer.h"
#include "engine/tv_texture.h"
#include "engine/tv_trace_mgr.h"
#include "render_internal.h"

namespace Tarvos_nsp {
namespace {

bool validSize(int w, int h) {
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  return w > 0 && h > 0 && w <= max && h <= max;
}

}  // namespace

tvRenderTarget::tvRenderTarget() = default;
tvRenderTarget::~tvRenderTarget() { destroy(); }

int tvRenderTarget::createDepthTarget(const char* name, int width, int height) {
  destroy();
  name_ = name ? name : "";
  if (!validSize(width, height)) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderTarget::createDepthTarget: %s: bad size %dx%d",
                                        name_.c_str(), width, height);
    return 1;
  }
  tvRenderer* r = tvRenderer::getInstance();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
               nullptr);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  r->invalidateTextureBindings();
  width_ = width;
  height_ = height;
  texture_ = tvTexture::fromGL(name_.c_str(), tex, width, height, TV_PF_DEPTH24, true);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderTarget::createDepthTarget: %s: incomplete (0x%x)",
                                        name_.c_str(), status);
    destroy();
    return 1;
  }
  return 0;
}

int tvRenderTarget::createColorTarget(const char* name, int width, int height, int pixel_format, int float_format,
                                      int with_depth, int mipmaps) {
  destroy();
  name_ = name ? name : "";
  if (!validSize(width, height)) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderTarget::createColorTarget: %s: bad size %dx%d",
                                        name_.c_str(), width, height);
    return 1;
  }
  GLenum internal;
  switch (pixel_format) {
    case TV_PF_R8G8B8: internal = GL_RGB8; break;
    case TV_PF_R8G8B8A8:
    case TV_PF_X8R8G8B8: internal = GL_RGBA8; break;
    default:
      tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderTarget::createColorTarget: %s: format %d",
                                          name_.c_str(), pixel_format);
      return 1;
  }
  GLenum type = GL_UNSIGNED_BYTE;
  if (float_format == TV_FF_HALF_FLOAT || float_format == TV_FF_FLOAT) {
    internal = pixel_format == TV_PF_R8G8B8 ? GL_RGB16F : GL_RGBA16F;
    type = GL_FLOAT;
  }
  tvRenderer* r = tvRenderer::getInstance();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (mipmaps) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), width, height, 0, GL_RGBA, type, nullptr);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  if (with_depth) {
    glGenRenderbuffers(1, &depth_rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  r->invalidateTextureBindings();
  width_ = width;
  height_ = height;
  texture_ = tvTexture::fromGL(name_.c_str(), tex, width, height, pixel_format, false);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderTarget::createColorTarget: %s: incomplete (0x%x)",
                                        name_.c_str(), status);
    destroy();
    return 1;
  }
  return 0;
}

void tvRenderTarget::destroy() {
  bool gl = detail::hasCurrentContext();
  if (gl && fbo_) glDeleteFramebuffers(1, &fbo_);
  if (gl && depth_rb_) glDeleteRenderbuffers(1, &depth_rb_);
  fbo_ = depth_rb_ = 0;
  texture_.reset();
  width_ = height_ = 0;
}

void tvRenderTarget::activate() {
  if (fbo_) glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

void tvRenderTarget::deactivate() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

tvTexture* tvRenderTarget::getTexture(int index) const { return index == 0 ? texture_.get() : nullptr; }

}  // namespace Tarvos_nsp
