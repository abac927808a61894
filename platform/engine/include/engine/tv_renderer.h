#pragma once
// The OpenGL 2.0 renderer: state switches, matrices, texture units, clears,
// the full-screen quad, the particle draw and text. Everything runs on the
// thread whose context is current (the render thread).
//
// State cache: the renderer remembers every state it sets (capabilities,
// blending factors, depth function, cull mode, colour mask, viewport, active
// unit, bound textures, program, matrix mode, clear values) and skips calls
// that would not change anything. Code that touches GL directly must call
// invalidateStateCache() afterwards.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/tv_enums.h"
#include "engine/tv_linked_list.h"

namespace Tarvos_nsp {

class tvFont;
class tvHardwareCaps;
class tvLight;
class tvRenderWindow;
class tvTexture;
class tvScene;

/// One multisample mode of get_FSAA_SamplesList: the second field is the sample count.
struct tvFSAAMode {
  int32_t index;    ///< position in the list, from 0
  int32_t samples;  ///< samples per pixel
};

/// Counters of the current frame (reset by beginFrame(1)).
struct tvRenderStats {
  uint32_t draw_calls = 0;
  uint32_t state_changes = 0;    ///< GL state calls made
  uint32_t state_skipped = 0;    ///< redundant calls the cache skipped
  uint32_t particles = 0;
};

/// The renderer singleton.
class tvRenderer {
public:
  /// The one instance; created on first use, never destroyed.
  static tvRenderer* getInstance();

  /// Starts on `window`'s current context: reads the hardware caps and the
  /// multisample modes, sets default states. Called by Tarvos::startupRenderer. 0 on success.
  int startup(tvRenderWindow* window);
  /// Releases the renderer's GL objects (fonts, quads) of the current context.
  void shutdown();
  bool isStarted() const { return started_; }
  /// The set-up that follows start-up: default states (depth test on, lequal,
  /// back-face culling off, no blending, fill polygons, unit 0 active).
  void setDefaultStates();
  /// Forgets the cached GL state (after raw GL calls); the next set of each state is made.
  void invalidateStateCache();
  /// Forgets only which textures are bound (after GL texture calls outside the renderer).
  void invalidateTextureBindings();

  /// Capabilities of the machine, filled at startup (empty strings before).
  tvHardwareCaps* getHardwareCaps();
  /// Major version of the context's OpenGL (0 before startup).
  int getOpenGLMajorVersion() const;
  /// MSAA samples the current window really has (0 = none).
  int getMultisampleCount() const;
  /// Multisample modes the renderer supports (elements are tvFSAAMode*), owned by the renderer.
  tvLinkedList* get_FSAA_SamplesList();

  /// Starts a frame; `reset_stats` 1 zeroes the frame counters.
  void beginFrame(int reset_stats);
  /// The current frame's counters.
  const tvRenderStats& getStats() const { return stats_; }

  /// Switches a TV_RENDERER_STATE on or off; unknown numbers are ignored.
  void setState(int state, bool on);
  /// Whether a state is on (asks GL when the cache does not know).
  bool getState(int state) const;
  /// Blending factors (TV_BLENDING_FACTOR) for source and destination.
  void setBlendingFactors(int src, int dst);
  /// Depth comparison (TV_DEPTH_FUNC): 2 lequal, 5 equal, ...
  void setDepthFunc(int func);
  /// Faces removed when culling is on (TV_CULL_MODE): 0 back, 2 front.
  void setCullMode(int mode);
  /// Colour writes on or off (depth writes are state 19).
  void setColorWrites(bool on);
  /// Polygon offset of filled faces (used while state 30 is on).
  void setPolygonOffset(float factor, float units);
  /// Polygon mode (TV_POLYGON_MODE) of faces (TV_FACE_TYPE).
  void setPolygonMode(int face, int mode);
  /// Which material colour follows the vertex colour (TV_COLOR_MATERIAL) on faces
  /// (TV_FACE_TYPE); mode 0 stops the tracking.
  void setColorMaterial(int face, int mode);
  /// Reads the viewport into rect (x, y, width, height).
  void getViewport(int rect[4]);
  void setViewport(int x, int y, int width, int height);

  /// Matrix stack for the calls below (TV_MATRIX_MODE: 2 projection, 3 model-view, 4 texture).
  void setMatrixMode(int mode);
  /// Replaces the current matrix with 16 floats (column-major).
  void loadMatrix(const float* m);
  void loadIdentity();
  /// Multiplies the current matrix by 16 floats (on the right).
  void multiplyMatrix(const float* m);

  /// Selects the texture unit later texture calls work on (0..7).
  void setActiveTextureUnit(int unit);
  int getActiveTextureUnit() const { return active_unit_; }
  /// Binds `texture` on the active unit (null unbinds); uploads it first when needed.
  void bindTexture(tvTexture* texture);
  /// Depth comparison of a depth texture (shadow lookups) on or off.
  void setDepthComparison(tvTexture* texture, bool on);
  /// Prepares unit `unit` for the shadow map `handle`; -1 detaches any shadow map
  /// there (comparison off, texture unbound) so the unit takes a colour texture.
  void setShadowMap(int unit, int handle);

  /// Clear colour and depth values, and the clears of the colour and depth buffers
  /// (each clear switches its buffer's writes on first).
  void setClearColor(float r, float g, float b, float a);
  void clearColorBuffer();
  void setClearDepth(float depth);
  void clearDepthBuffer();
  /// Starts a pass that writes depth only (a shadow map): depth test and writes on
  /// with LEQUAL, the depth buffer cleared to 1, lighting, blending, alpha test,
  /// colour writes, colour material and materials off, unit 0's shadow map
  /// detached, and filled faces pushed back by `offset_factor` and `offset_units`
  /// (glPolygonOffset's factor and units). Culling is the caller's.
  void beginDepthOnlyPass(float offset_factor, float offset_units);
  /// Ends it: polygon offset off, colour writes and materials on again.
  void endDepthOnlyPass();
  /// Global ambient light colour.
  void setGlobalAmbient(float r, float g, float b, float a);
  /// Switches off the GL light that `light` was applied as.
  void switchLightOff(tvLight* light);
  /// Enters, then (second call) leaves the ambient pass: entering switches every
  /// GL light off, so the pass shows only ambient light.
  void toggleAmbientPass();
  bool inAmbientPass() const { return ambient_pass_; }
  /// Unbinds any GPU shader and switches texturing off on units 1..7: what
  /// follows draws with the fixed-function pipeline and at most unit 0's texture.
  void useFixedFunction();
  /// Switches 2D texturing off on units `first`..7 (the active unit is kept).
  void disableTextureUnitsFrom(int first);
  /// Binds GL program `program` (0 = fixed function), skipped when already bound.
  void useProgram(unsigned program);

  /// Draws a quad over the whole `width` × `height` viewport with texture
  /// coordinates 0..1 (bottom-left 0,0), as a grid of grid_x × grid_y vertices
  /// (at least 2 × 2). Depth test and writes are off while it draws.
  void drawFullScreenQuad(int width, int height, int grid_x, int grid_y);
  /// Draws `count` particles as quads in one call from CPU arrays: per particle
  /// 4 corners of 3 position floats, 4 colour floats and 3 texture-coordinate
  /// floats (the third is ignored). The arrays are read once, not copied.
  void drawParticles(int count, const float* positions, const float* colors, const float* texcoords);

  /// Starts drawing text (and, when not drawn yet this frame, the current
  /// scene's screen quads, so the text lies over them). `reserved` is 0.
  void beginText(int reserved);
  /// Draws the font's text at its position and colour (between beginText and endText).
  void drawFont(tvFont* font);
  /// Ends drawing text: restores the 3D state.
  void endText(int reserved);
  /// Builds (rasterises) the font named by font->name at font->size. 0 on success.
  int buildFont(tvFont* font);
  /// Width in pixels of the font's current text (0 when not built).
  int measureText(const tvFont* font) const;
  /// Releases what buildFont made for `font`.
  void releaseFont(tvFont* font);

  /// The scene whose screen quads beginText/endFrame draw (set by tvScene::render).
  void setOverlayScene(tvScene* scene) { overlay_scene_ = scene; }
  tvScene* getOverlayScene() const { return overlay_scene_; }
  /// True when the renderer draws into `window`.
  bool isWindow(const tvRenderWindow* window) const { return window_ == window; }
  /// Drawing-area size of the current window.
  int getWindowWidth() const;
  int getWindowHeight() const;

private:
  tvRenderer();
  ~tvRenderer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool started_ = false;
  bool ambient_pass_ = false;
  int active_unit_ = 0;
  tvRenderWindow* window_ = nullptr;
  tvScene* overlay_scene_ = nullptr;
  tvRenderStats stats_;
  tvLinkedList fsaa_list_;
  std::vector<tvFSAAMode> fsaa_modes_;
  friend class tvRendererAccess;
};

}  // namespace Tarvos_nsp
