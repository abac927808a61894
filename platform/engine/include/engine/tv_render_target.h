#pragma once
// Off-screen render targets (framebuffer objects): a depth-only target for
// shadow maps and a colour target (with an optional depth buffer) for post
// effects. Constructed in place by the program; render thread.
//
// A colour target made while the window has MSAA draws into multisampled
// buffers with the window's sample count (when the driver can blit between
// framebuffers) and resolves them into its texture when deactivated, so a
// post effect does not lose the anti-aliasing the user asked for.

#include <memory>
#include <string>
#include <vector>

namespace Tarvos_nsp {

class tvTexture;

/// A framebuffer object with its textures.
class tvRenderTarget {
public:
  /// An empty target; create one of the two kinds before use.
  tvRenderTarget();
  ~tvRenderTarget();
  tvRenderTarget(const tvRenderTarget&) = delete;
  tvRenderTarget& operator=(const tvRenderTarget&) = delete;

  /// Depth-only target of width × height (a 24-bit depth texture, linear
  /// filtered, clamped to the edge, ready for depth comparison). 0 on success, 1 on failure.
  int createDepthTarget(const char* name, int width, int height);
  /// Colour target with a TV_PIXEL_FORMAT (1, 2 or 4) texture; `float_format`
  /// TV_FLOAT_FORMAT (3 = bytes); `with_depth` 1 adds a depth buffer;
  /// `mipmaps` 1 gives the texture a mip chain. 0 on success, non-zero on failure.
  int createColorTarget(const char* name, int width, int height, int pixel_format, int float_format,
                        int with_depth, int mipmaps);
  /// Releases the framebuffer and textures. Safe to repeat.
  void destroy();
  /// Directs drawing into the target (the viewport is left alone).
  void activate();
  /// Directs drawing back to the window (resolving multisampled drawing into the texture).
  void deactivate();
  /// Samples per pixel of the drawing buffers (0 = not multisampled).
  int getSamples() const { return samples_; }
  /// The colour target's pixels as last drawn (multisampled drawing resolved by
  /// deactivate), RGBA bytes, rows bottom first; false for a depth target or an
  /// uncreated one. Leaves drawing directed to the window.
  bool readPixels(std::vector<uint8_t>& rgba);
  /// Texture `index` (0: the colour texture, or the depth texture of a depth target).
  tvTexture* getTexture(int index) const;
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  const char* getName() const { return name_.c_str(); }

private:
  void createMultisampleBuffers(unsigned internal_format, bool with_depth);
  std::string name_;
  unsigned fbo_ = 0;
  unsigned depth_rb_ = 0;
  unsigned msaa_fbo_ = 0, msaa_color_rb_ = 0, msaa_depth_rb_ = 0;
  int samples_ = 0;
  bool active_ = false;
  int width_ = 0, height_ = 0;
  std::unique_ptr<tvTexture> texture_;
};

}  // namespace Tarvos_nsp
