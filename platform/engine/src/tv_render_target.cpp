/*
 * Wraps an OpenGL framebuffer object as an offscreen render target: either a depth-only target
 * backed by a 24-bit depth texture, or a colour target with an optional depth renderbuffer and an
 * optional multisampled companion framebuffer. Each create call first releases whatever the object
 * held, validates the size against the driver limit, builds and checks the framebuffer, then wraps
 * the GL texture in a tvTexture. Drawing is bracketed by activate() and deactivate(); when
 * multisample buffers exist, drawing goes into them and deactivate() resolves into the
 * texture-backed framebuffer. readPixels() and destroy() rely on this active_ flag and on the
 * per-thread context flag from the render window.
 */
#include "engine/tv_render_target.h"

#include <epoxy/gl.h>

#include "engine/tv_enums.h"
#include "engine/tv_hardware_caps.h"
#include "engine/tv_renderer.h"
#include "engine/tv_texture.h"
#include "engine/tv_trace_mgr.h"
#include "render_internal.h"

namespace Tarvos_nsp {
namespace {

// Queries GL_MAX_TEXTURE_SIZE on every call, so a context must be current. With a limit of 8192,
// both 0x100 and 8193x100 are rejected, while 8192x8192 passes.
bool validSize(int w, int h) {
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  return w > 0 && h > 0 && w <= max && h <= max;
}

}  // namespace

tvRenderTarget::tvRenderTarget() = default;
tvRenderTarget::~tvRenderTarget() { destroy(); }

int tvRenderTarget::createDepthTarget(const char* name, int width, int height) {
  // Releasing first lets the same object be re-created at another size or format without leaking
  // the previous framebuffer.
  destroy();
  name_ = name ? name : "";
  if (!validSize(width, height)) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderTarget::createDepthTarget: %s: bad size %dx%d",
                                        name_.c_str(), width, height);
    // Size failures return before any GL object is generated, so there is nothing to clean up.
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
  // Only the compare function is set here; compare mode stays off until
  // tvRenderer::setDepthComparison turns it on for shadow lookups.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
               nullptr);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
  // A depth-only framebuffer has no colour attachment, so draw and read buffers are set to none;
  // otherwise the completeness check can fail on older drivers.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The glBindTexture above went around the renderer's binding cache, so the cached per-unit
  // bindings are dropped and the next bindTexture reissues its GL call.
  r->invalidateTextureBindings();
  width_ = width;
  height_ = height;
  // The texture is wrapped before the status check so that the failure path's destroy() releases
  // it together with the framebuffer.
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
  // Only the 8-bit RGB and RGBA formats are accepted, and the X8R8G8B8 format is stored as RGBA8.
  // Any other format returns 1 before GL objects exist.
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
  // Both float choices map to 16-bit float storage. For example, R8G8B8 with TV_FF_HALF_FLOAT
  // becomes GL_RGB16F, and any RGBA-type format becomes GL_RGBA16F.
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
  // The generate-mipmap flag is set before glTexImage2D, so the allocation itself triggers
  // generation of the mip levels.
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
  // width_ and height_ must be set before createMultisampleBuffers, which sizes its renderbuffers
  // from them.
  width_ = width;
  height_ = height;
  texture_ = tvTexture::fromGL(name_.c_str(), tex, width, height, pixel_format, false);
  // Multisample buffers are attempted only for a complete primary framebuffer. Their own failure
  // is not an error, so the return value reflects the primary framebuffer alone.
  if (status == GL_FRAMEBUFFER_COMPLETE) createMultisampleBuffers(internal, with_depth != 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderTarget::createColorTarget: %s: incomplete (0x%x)",
                                        name_.c_str(), status);
    destroy();
    return 1;
  }
  return 0;
}

// Builds a second framebuffer with multisampled colour (and optionally depth) renderbuffers
// matching the primary target. It stays single-sample when the window was granted fewer than 2
// samples or framebuffer blitting is unavailable (GL below 3 without GL_ARB_framebuffer_object).
void tvRenderTarget::createMultisampleBuffers(unsigned internal_format, bool with_depth) {
  tvRenderer* r = tvRenderer::getInstance();
  int samples = r->getMultisampleCount();
  tvHardwareCaps* caps = r->getHardwareCaps();
  bool blit = caps->getOpenGLMajorVersion() >= 3 || caps->hasExtension("GL_ARB_framebuffer_object");
  if (samples < 2 || !blit) return;
  glGenFramebuffers(1, &msaa_fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
  glGenRenderbuffers(1, &msaa_color_rb_);
  glBindRenderbuffer(GL_RENDERBUFFER, msaa_color_rb_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal_format, width_, height_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_color_rb_);
  if (with_depth) {
    glGenRenderbuffers(1, &msaa_depth_rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, msaa_depth_rb_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaa_depth_rb_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The driver may grant a different sample count than requested, so samples_ records the count
  // read back from the colour renderbuffer.
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    GLint granted = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, msaa_color_rb_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &granted);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    samples_ = granted;
    return;
  }
  tvTraceMgr::getInstance()->logTrace(TV_TRACE_INFO, "tvRenderTarget: %s: no %d-sample buffers (0x%x), drawing without",
                                      name_.c_str(), samples, status);
  // On an incomplete multisample framebuffer, every handle is deleted and zeroed. activate() then
  // falls back to the primary framebuffer and deactivate() skips the resolve.
  glDeleteFramebuffers(1, &msaa_fbo_);
  glDeleteRenderbuffers(1, &msaa_color_rb_);
  if (msaa_depth_rb_) glDeleteRenderbuffers(1, &msaa_depth_rb_);
  msaa_fbo_ = msaa_color_rb_ = msaa_depth_rb_ = 0;
}

void tvRenderTarget::destroy() {
  // GL deletions run only when this thread has a current context. Handles are zeroed in every
  // case, so a destroy after the context is gone just forgets the objects.
  bool gl = detail::hasCurrentContext();
  if (gl && fbo_) glDeleteFramebuffers(1, &fbo_);
  if (gl && depth_rb_) glDeleteRenderbuffers(1, &depth_rb_);
  if (gl && msaa_fbo_) glDeleteFramebuffers(1, &msaa_fbo_);
  if (gl && msaa_color_rb_) glDeleteRenderbuffers(1, &msaa_color_rb_);
  if (gl && msaa_depth_rb_) glDeleteRenderbuffers(1, &msaa_depth_rb_);
  fbo_ = depth_rb_ = msaa_fbo_ = msaa_color_rb_ = msaa_depth_rb_ = 0;
  samples_ = 0;
  active_ = false;
  texture_.reset();
  width_ = height_ = 0;
}

void tvRenderTarget::activate() {
  if (!fbo_) return;
  // When multisample buffers exist, drawing goes into them; the texture only receives the image at
  // deactivate().
  glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_ ? msaa_fbo_ : fbo_);
  active_ = true;
}

void tvRenderTarget::deactivate() {
  // The resolve runs only if activate() was called, which is why a second deactivate() does not
  // blit again. It copies colour only; multisampled depth is not resolved.
  if (active_ && msaa_fbo_) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  active_ = false;
  // Both read and draw framebuffers end up at the default framebuffer, which undoes the split
  // bindings used for the blit.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool tvRenderTarget::readPixels(std::vector<uint8_t>& rgba) {
  // Depth targets and unbuilt targets are refused. An active target is resolved first, so the read
  // sees the finished image.
  if (!fbo_ || !texture_ || texture_->getPixelFormat() == TV_PF_DEPTH24) return false;
  if (active_) deactivate();
  // Four bytes per pixel with pack alignment 1 gives tightly packed rows; a 640x480 target fills
  // 1,228,800 bytes. As glReadPixels returns them, the rows start at the bottom of the image.
  rgba.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// A render target holds a single texture, so any index other than 0 yields null.
tvTexture* tvRenderTarget::getTexture(int index) const { return index == 0 ? texture_.get() : nullptr; }

}  // namespace Tarvos_nsp
