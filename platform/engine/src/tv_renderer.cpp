/*
 * Implements the engine's fixed-function OpenGL renderer as a lazily created singleton that caches
 * GL state in an Impl so redundant calls are skipped and counted in stats_. Cached values start
 * unknown (-1 or NaN) after invalidation, so the first set of each state always reaches GL.
 * startup() needs an open tvRenderWindow, checks for GL 2.0, lists power-of-two multisample modes
 * and applies default states. Text drawing shares glyph atlases between fonts of the same name and
 * size through reference counts, and it must be bracketed by beginText() and endText(), which push
 * matrices and save and restore part of the cached state.
 */
#include "engine/tv_renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/tv_font.h"
#include "engine/tv_hardware_caps.h"
#include "engine/tv_light.h"
#include "engine/tv_render_window.h"
#include "engine/tv_scene.h"
#include "engine/tv_texture.h"
#include "engine/tv_trace_mgr.h"
#include "glyph_atlas.h"
#include "render_internal.h"

namespace Tarvos_nsp {

namespace detail {

// Unknown engine blend factors map to GL_ONE.
GLenum toGlBlend(int f) {
  switch (f) {
    case TV_BLEND_ZERO: return GL_ZERO;
    case TV_BLEND_ONE: return GL_ONE;
    case TV_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case TV_BLEND_DST_ALPHA: return GL_DST_ALPHA;
    case TV_BLEND_ONE_MINUS_DST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case TV_BLEND_ONE_MINUS_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case TV_BLEND_DST_COLOR: return GL_DST_COLOR;
    case TV_BLEND_ONE_MINUS_DST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case TV_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case TV_BLEND_ONE_MINUS_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case TV_BLEND_SRC_ALPHA_SATURATE: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum toGlDepthFunc(int f) {
  // Indexed directly by the engine's depth-function value; any value outside 0..7 falls back to
  // GL_LEQUAL.
  static const GLenum table[] = {GL_NEVER, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
  return (f >= 0 && f < 8) ? table[f] : GL_LEQUAL;
}

GLenum toGlFace(int face) {
  switch (face) {
    case TV_FACE_FRONT: return GL_FRONT;
    case TV_FACE_BACK: return GL_BACK;
    default: return GL_FRONT_AND_BACK;
  }
}

GLenum toGlPolygonMode(int mode) {
  switch (mode) {
    case TV_POLYGON_POINT: return GL_POINT;
    case TV_POLYGON_LINE: return GL_LINE;
    default: return GL_FILL;
  }
}

}  // namespace detail

namespace {

// Texture units tracked by the binding and enable caches; units at or above this count are ignored
// by setActiveTextureUnit and setShadowMap.
constexpr int kUnits = 8;
// Size of the on/off state cache; setState ignores state numbers outside 0..63.
constexpr int kStates = 64;

// GL capability behind a renderer state; 0 for states the engine handles itself.
GLenum capabilityOf(int state) {
  switch (state) {
    case TV_RS_DITHER: return GL_DITHER;
    case TV_RS_LIGHTING: return GL_LIGHTING;
    case TV_RS_NORMALIZE: return GL_NORMALIZE;
    case TV_RS_CULL_FACE: return GL_CULL_FACE;
    case TV_RS_DEPTH_TEST: return GL_DEPTH_TEST;
    case TV_RS_BLENDING: return GL_BLEND;
    case TV_RS_POLYGON_OFFSET: return GL_POLYGON_OFFSET_FILL;
    case TV_RS_STENCIL_TEST: return GL_STENCIL_TEST;
    case TV_RS_ALPHA_TEST: return GL_ALPHA_TEST;
    case TV_RS_SCISSOR_TEST: return GL_SCISSOR_TEST;
    case TV_RS_MULTISAMPLE: return GL_MULTISAMPLE;
    default: return 0;
  }
}

// One glyph atlas shared by every tvFont with the same name and size. refs counts the fonts
// pointing at it, and texture is 0 until drawFont first uploads it in the current context.
struct FontAtlas {
  detail::GlyphAtlas glyphs;
  GLuint texture = 0;
  int refs = 0;
  std::string key;
};

}  // namespace

struct tvRenderer::Impl {
  tvHardwareCaps caps;
  // Cached state; -1 = unknown.
  int8_t state[kStates];
  int8_t tex2d[kUnits];
  GLuint bound[kUnits];
  bool bound_known[kUnits];
  // Paired with bound so that bindTexture skips a call only when both the GL name and the
  // tvTexture object match.
  tvTexture* bound_texture[kUnits];
  int blend_src = -1, blend_dst = -1;
  int depth_func = -1;
  int cull_mode = -1;
  int color_writes = -1;
  // NaN never compares equal, so the first call after invalidation always issues glPolygonOffset;
  // the clear colour and clear depth below use the same trick.
  float offset_factor = NAN, offset_units = NAN;
  int viewport[4] = {0, 0, 0, 0};
  bool viewport_known = false;
  int matrix_mode = -1;
  GLuint program = 0;
  bool program_known = false;
  float clear_color[4] = {NAN, NAN, NAN, NAN};
  float clear_depth = NAN;
  int gl_active_unit = -1;
  std::map<std::string, FontAtlas*> fonts;
  std::vector<float> text_vertices;
  bool in_text = false;
  // Snapshot taken by beginText and read back by endText.
  struct Saved {
    int8_t states[kStates];
    int blend_src, blend_dst;
    int viewport[4];
  } saved;

  // Returns every cached value to unknown. The font map, text buffers and saved snapshot are left
  // alone.
  void invalidate() {
    std::memset(state, -1, sizeof(state));
    std::memset(tex2d, -1, sizeof(tex2d));
    std::memset(bound, 0, sizeof(bound));
    std::memset(bound_known, 0, sizeof(bound_known));
    std::memset(bound_texture, 0, sizeof(bound_texture));
    blend_src = blend_dst = depth_func = cull_mode = color_writes = matrix_mode = -1;
    offset_factor = offset_units = NAN;
    viewport_known = false;
    program_known = false;
    clear_color[0] = clear_color[1] = clear_color[2] = clear_color[3] = NAN;
    clear_depth = NAN;
    gl_active_unit = -1;
  }
};

tvRenderer* tvRenderer::getInstance() {
  // Created on first use and never destroyed.
  static tvRenderer* instance = new tvRenderer();
  return instance;
}

tvRenderer::tvRenderer() : impl_(std::make_unique<Impl>()) { impl_->invalidate(); }
tvRenderer::~tvRenderer() = default;

int tvRenderer::startup(tvRenderWindow* window) {
  if (!window || !window->isOpen()) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderer::startup: no open render window");
    return 1;
  }
  window_ = window;
  // A new context may hold any state, so the cache is cleared before anything is set.
  impl_->invalidate();
  impl_->caps.refresh();
  tvTraceMgr::getInstance()->logTrace(TV_TRACE_INFO, "tvRenderer::startup: %s / %s / OpenGL %s",
                                      impl_->caps.getHardwareModelStr(), impl_->caps.getVendorStr(),
                                      impl_->caps.getOpenGLVersionStr());
  if (impl_->caps.getOpenGLMajorVersion() < 2) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderer::startup: OpenGL %s is older than 2.0",
                                        impl_->caps.getOpenGLVersionStr());
    return 1;
  }
  // Multisample modes: powers of two up to the driver's limit.
  fsaa_list_.clear();
  fsaa_modes_.clear();
  GLint max_samples = 0;
  // GL_MAX_SAMPLES is queried only where framebuffer multisampling exists; otherwise, or when the
  // query yields 0, the window's granted sample count is the limit.
  if (impl_->caps.getOpenGLMajorVersion() >= 3 || impl_->caps.hasExtension("GL_ARB_framebuffer_object") ||
      impl_->caps.hasExtension("GL_EXT_framebuffer_multisample"))
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  if (max_samples <= 0) max_samples = window->getSamples();
  // fsaa_list_ stores addresses of fsaa_modes_ elements, so the vector must not reallocate after
  // they are appended; at most four modes (2, 4, 8, 16) fit in the reserved 8.
  fsaa_modes_.reserve(8);
  // For a limit of 8, this yields modes {0,2}, {1,4}, {2,8}. A limit below 2 leaves both lists
  // empty.
  for (int s = 2; s <= max_samples && s <= 16; s *= 2)
    fsaa_modes_.push_back({static_cast<int32_t>(fsaa_modes_.size()), s});
  for (auto& m : fsaa_modes_) fsaa_list_.append(&m);
  started_ = true;
  setDefaultStates();
  return 0;
}

void tvRenderer::shutdown() {
  // Fonts still held by their owners keep their glyphs; only the GL texture
  // goes (it is made again in the next context at the first draw).
  for (auto it = impl_->fonts.begin(); it != impl_->fonts.end();) {
    FontAtlas* atlas = it->second;
    if (atlas->texture && detail::hasCurrentContext()) glDeleteTextures(1, &atlas->texture);
    atlas->texture = 0;
    if (atlas->refs > 0) {
      ++it;
      continue;
    }
    delete atlas;
    it = impl_->fonts.erase(it);
  }
  started_ = false;
  window_ = nullptr;
  overlay_scene_ = nullptr;
  // After shutdown, every cached state is unknown again, ready for startup in another context.
  impl_->invalidate();
}

void tvRenderer::setDefaultStates() {
  // Clearing the cache first makes every setter below issue its GL call, so GL matches the cache
  // whatever state it held.
  invalidateStateCache();
  setState(TV_RS_DEPTH_TEST, true);
  setState(TV_RS_DEPTH_WRITE, true);
  setDepthFunc(TV_DEPTH_LEQUAL);
  // Face culling starts disabled; the back-face mode is only preselected for when culling is
  // switched on.
  setState(TV_RS_CULL_FACE, false);
  setCullMode(TV_CULL_BACK);
  setState(TV_RS_BLENDING, false);
  setBlendingFactors(TV_BLEND_SRC_ALPHA, TV_BLEND_ONE_MINUS_SRC_ALPHA);
  setState(TV_RS_LIGHTING, false);
  // Materials is an engine-side switch; setState only remembers it.
  setState(TV_RS_MATERIALS, true);
  setColorWrites(true);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  setActiveTextureUnit(0);
  if (window_) setViewport(0, 0, window_->getWidth(), window_->getHeight());
}

void tvRenderer::invalidateStateCache() {
  impl_->invalidate();
  // The engine-side unit is reset to 0 without a GL call; the next setActiveTextureUnit reissues
  // glActiveTexture because the cached GL unit is now unknown.
  active_unit_ = 0;
}

tvHardwareCaps* tvRenderer::getHardwareCaps() { return &impl_->caps; }
int tvRenderer::getOpenGLMajorVersion() const { return impl_->caps.getOpenGLMajorVersion(); }
int tvRenderer::getMultisampleCount() const { return window_ ? window_->getSamples() : 0; }
tvLinkedList* tvRenderer::get_FSAA_SamplesList() { return &fsaa_list_; }
int tvRenderer::getWindowWidth() const { return window_ ? window_->getWidth() : 0; }
int tvRenderer::getWindowHeight() const { return window_ ? window_->getHeight() : 0; }

void tvRenderer::beginFrame(int reset_stats) {
  if (reset_stats) stats_ = {};
}

void tvRenderer::setState(int state, bool on) {
  if (state < 0 || state >= kStates) return;
  int8_t v = on ? 1 : 0;
  // Texturing is cached per texture unit, on whichever unit is active. setActiveTextureUnit runs
  // first, so GL's active unit matches the cached one before glEnable or glDisable.
  if (state == TV_RS_TEXTURING || state == TV_RS_TEXTURE_UNIT_2D) {
    int u = active_unit_;
    if (impl_->tex2d[u] == v) {
      ++stats_.state_skipped;
      return;
    }
    setActiveTextureUnit(u);
    if (on)
      glEnable(GL_TEXTURE_2D);
    else
      glDisable(GL_TEXTURE_2D);
    impl_->tex2d[u] = v;
    ++stats_.state_changes;
    return;
  }
  if (impl_->state[state] == v) {
    ++stats_.state_skipped;
    return;
  }
  impl_->state[state] = v;
  // Depth write has no GL capability; it is expressed through the depth mask.
  if (state == TV_RS_DEPTH_WRITE) {
    glDepthMask(on ? GL_TRUE : GL_FALSE);
  } else if (GLenum cap = capabilityOf(state)) {
    if (on)
      glEnable(cap);
    else
      glDisable(cap);
  } else {
    return;  // engine-side switch (materials) or unknown number: remembered only
  }
  ++stats_.state_changes;
}

// Answers from the cache where it can. For an unknown value on a started renderer, it asks GL.
bool tvRenderer::getState(int state) const {
  if (state == TV_RS_TEXTURING || state == TV_RS_TEXTURE_UNIT_2D) {
    if (impl_->tex2d[active_unit_] >= 0) return impl_->tex2d[active_unit_] == 1;
    if (!started_) return false;
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    // The GL active unit is switched only for the query and then restored, leaving the cache
    // untouched.
    if (unit != GLint(GL_TEXTURE0 + active_unit_)) glActiveTexture(GL_TEXTURE0 + active_unit_);
    bool on = glIsEnabled(GL_TEXTURE_2D);
    if (unit != GLint(GL_TEXTURE0 + active_unit_)) glActiveTexture(GLenum(unit));
    return on;
  }
  if (state < 0 || state >= kStates) return false;
  // Unknown (-1) counts as on, so materials read as enabled until something sets them off.
  if (state == TV_RS_MATERIALS) return impl_->state[state] != 0;  // on unless switched off
  // Before startup there is no context to query, so unknown reads as off.
  if (impl_->state[state] >= 0 || !started_) return impl_->state[state] == 1;
  // Unknown (after invalidation): ask GL.
  if (state == TV_RS_DEPTH_WRITE) {
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    return mask == GL_TRUE;
  }
  GLenum cap = capabilityOf(state);
  return cap && glIsEnabled(cap);
}

// Marks all units' bindings unknown after code outside the renderer calls glBindTexture directly;
// enable states and the active unit remain cached.
void tvRenderer::invalidateTextureBindings() {
  std::memset(impl_->bound_known, 0, sizeof(impl_->bound_known));
  std::memset(impl_->bound_texture, 0, sizeof(impl_->bound_texture));
}

void tvRenderer::setBlendingFactors(int src, int dst) {
  if (impl_->blend_src == src && impl_->blend_dst == dst) {
    ++stats_.state_skipped;
    return;
  }
  glBlendFunc(detail::toGlBlend(src), detail::toGlBlend(dst));
  impl_->blend_src = src;
  impl_->blend_dst = dst;
  ++stats_.state_changes;
}

void tvRenderer::setDepthFunc(int func) {
  if (impl_->depth_func == func) {
    ++stats_.state_skipped;
    return;
  }
  glDepthFunc(detail::toGlDepthFunc(func));
  impl_->depth_func = func;
  ++stats_.state_changes;
}

void tvRenderer::setCullMode(int mode) {
  if (impl_->cull_mode == mode) {
    ++stats_.state_skipped;
    return;
  }
  // The cached mode is stored before the GL calls. TV_CULL_NONE also disables face culling, but
  // the other modes do not enable it; TV_RS_CULL_FACE must be turned on separately.
  impl_->cull_mode = mode;
  ++stats_.state_changes;
  switch (mode) {
    case TV_CULL_FRONT: glCullFace(GL_FRONT); break;
    case TV_CULL_NONE: glCullFace(GL_BACK); setState(TV_RS_CULL_FACE, false); break;
    default: glCullFace(GL_BACK); break;
  }
}

void tvRenderer::setColorWrites(bool on) {
  // Comparing against int(on) lets the -1 unknown value never match either true or false.
  if (impl_->color_writes == int(on)) {
    ++stats_.state_skipped;
    return;
  }
  GLboolean b = on ? GL_TRUE : GL_FALSE;
  glColorMask(b, b, b, b);
  impl_->color_writes = on;
  ++stats_.state_changes;
}

void tvRenderer::setPolygonOffset(float factor, float units) {
  if (impl_->offset_factor == factor && impl_->offset_units == units) {
    ++stats_.state_skipped;
    return;
  }
  glPolygonOffset(factor, units);
  impl_->offset_factor = factor;
  impl_->offset_units = units;
  ++stats_.state_changes;
}

// Neither polygon mode nor colour material is cached: every call reaches GL.
void tvRenderer::setPolygonMode(int face, int mode) {
  glPolygonMode(detail::toGlFace(face), detail::toGlPolygonMode(mode));
  ++stats_.state_changes;
}

void tvRenderer::setColorMaterial(int face, int mode) {
  if (mode == TV_COLOR_MATERIAL_OFF) {
    glDisable(GL_COLOR_MATERIAL);
    return;
  }
  GLenum m = mode == TV_COLOR_MATERIAL_AMBIENT ? GL_AMBIENT
             : mode == TV_COLOR_MATERIAL_DIFFUSE ? GL_DIFFUSE
                                                 : GL_AMBIENT_AND_DIFFUSE;
  glColorMaterial(detail::toGlFace(face), m);
  glEnable(GL_COLOR_MATERIAL);
}

void tvRenderer::getViewport(int rect[4]) {
  // After invalidation the viewport is read back from GL once and then served from the cache.
  if (!impl_->viewport_known) {
    glGetIntegerv(GL_VIEWPORT, impl_->viewport);
    impl_->viewport_known = true;
  }
  std::memcpy(rect, impl_->viewport, sizeof(impl_->viewport));
}

void tvRenderer::setViewport(int x, int y, int width, int height) {
  if (impl_->viewport_known && impl_->viewport[0] == x && impl_->viewport[1] == y && impl_->viewport[2] == width &&
      impl_->viewport[3] == height) {
    ++stats_.state_skipped;
    return;
  }
  glViewport(x, y, width, height);
  impl_->viewport[0] = x;
  impl_->viewport[1] = y;
  impl_->viewport[2] = width;
  impl_->viewport[3] = height;
  impl_->viewport_known = true;
  ++stats_.state_changes;
}

void tvRenderer::setMatrixMode(int mode) {
  if (impl_->matrix_mode == mode) {
    ++stats_.state_skipped;
    return;
  }
  // Any mode other than texture or projection selects the modelview matrix.
  GLenum m = mode == TV_MATRIX_TEXTURE ? GL_TEXTURE : mode == TV_MATRIX_PROJECTION ? GL_PROJECTION : GL_MODELVIEW;
  glMatrixMode(m);
  impl_->matrix_mode = mode;
  ++stats_.state_changes;
}

void tvRenderer::loadMatrix(const float* m) {
  if (m) glLoadMatrixf(m);
}
void tvRenderer::loadIdentity() { glLoadIdentity(); }
void tvRenderer::multiplyMatrix(const float* m) {
  if (m) glMultMatrixf(m);
}

void tvRenderer::setActiveTextureUnit(int unit) {
  if (unit < 0 || unit >= kUnits) return;
  // The engine-side unit changes even when the GL call is skipped. An out-of-range unit leaves the
  // previous unit in place.
  active_unit_ = unit;
  if (impl_->gl_active_unit == unit) {
    ++stats_.state_skipped;
    return;
  }
  glActiveTexture(GL_TEXTURE0 + unit);
  impl_->gl_active_unit = unit;
  ++stats_.state_changes;
}

void tvRenderer::bindTexture(tvTexture* texture) {
  int u = active_unit_;
  // The active unit is reasserted before getGLName because that call may upload and bind on GL's
  // current unit.
  setActiveTextureUnit(u);
  GLuint name = texture ? texture->getGLName() : 0;  // may upload (binds on this unit)
  if (impl_->bound_known[u] && impl_->bound[u] == name && impl_->bound_texture[u] == texture) {
    ++stats_.state_skipped;
    return;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  impl_->bound[u] = name;
  impl_->bound_known[u] = true;
  impl_->bound_texture[u] = texture;
  ++stats_.state_changes;
}

void tvRenderer::setDepthComparison(tvTexture* texture, bool on) {
  // Only depth textures are touched, and they end up bound on the active unit.
  if (!texture || !texture->isDepth()) return;
  bindTexture(texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, on ? GL_COMPARE_R_TO_TEXTURE : GL_NONE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
}

void tvRenderer::setShadowMap(int unit, int handle) {
  // Only a negative handle has an effect. It switches off depth comparison on a depth texture
  // cached as bound to that unit, unbinds the unit, and restores the previously active unit.
  if (unit < 0 || unit >= kUnits || handle >= 0) return;
  int previous = active_unit_;
  setActiveTextureUnit(unit);
  tvTexture* t = impl_->bound_known[unit] ? impl_->bound_texture[unit] : nullptr;
  if (t && t->isDepth()) setDepthComparison(t, false);
  bindTexture(nullptr);
  setActiveTextureUnit(previous);
}

void tvRenderer::setClearColor(float r, float g, float b, float a) {
  float* c = impl_->clear_color;
  if (c[0] == r && c[1] == g && c[2] == b && c[3] == a) {
    ++stats_.state_skipped;
    return;
  }
  // Unlike most setters here, an issued clear-colour change is not counted in stats_;
  // setClearDepth behaves the same way.
  glClearColor(r, g, b, a);
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
}

void tvRenderer::clearColorBuffer() {
  // glClear obeys the colour mask, so colour writes are forced on first and stay on afterwards.
  setColorWrites(true);
  glClear(GL_COLOR_BUFFER_BIT);
}

void tvRenderer::setClearDepth(float depth) {
  if (impl_->clear_depth == depth) {
    ++stats_.state_skipped;
    return;
  }
  glClearDepth(depth);
  impl_->clear_depth = depth;
}

void tvRenderer::clearDepthBuffer() {
  // Likewise, the depth mask must allow writes for the clear to reach the depth buffer; depth
  // writing remains on afterwards.
  setState(TV_RS_DEPTH_WRITE, true);
  glClear(GL_DEPTH_BUFFER_BIT);
}

void tvRenderer::beginDepthOnlyPass(float offset_factor, float offset_units) {
  setState(TV_RS_DEPTH_TEST, true);
  setState(TV_RS_DEPTH_WRITE, true);
  setDepthFunc(TV_DEPTH_LEQUAL);
  // The depth buffer is cleared to the far value while colour writes are still on; colour writes
  // are switched off only after the clear.
  setClearDepth(1.0f);
  clearDepthBuffer();
  setState(TV_RS_LIGHTING, false);
  setShadowMap(0, -1);
  setState(TV_RS_BLENDING, false);
  setState(TV_RS_ALPHA_TEST, false);
  setColorWrites(false);
  // Tracking ends set to diffuse.
  setColorMaterial(TV_FACE_FRONT_AND_BACK, TV_COLOR_MATERIAL_DIFFUSE);
  setColorMaterial(TV_FACE_FRONT_AND_BACK, TV_COLOR_MATERIAL_OFF);
  setState(TV_RS_MATERIALS, false);
  setPolygonOffset(offset_factor, offset_units);
  setState(TV_RS_POLYGON_OFFSET, true);
}

// Undoes only polygon offset, colour writes and materials. Lighting, blending, alpha test and the
// shadow-map unbinding from beginDepthOnlyPass stay as that pass left them.
void tvRenderer::endDepthOnlyPass() {
  setState(TV_RS_POLYGON_OFFSET, false);
  setColorWrites(true);
  setState(TV_RS_MATERIALS, true);
}

void tvRenderer::setGlobalAmbient(float r, float g, float b, float a) {
  const float c[4] = {r, g, b, a};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
}

void tvRenderer::switchLightOff(tvLight* light) {
  if (!light) return;
  glDisable(GL_LIGHT0 + light->getIndex());
}

void tvRenderer::toggleAmbientPass() {
  ambient_pass_ = !ambient_pass_;
  // Entering the ambient pass disables GL lights 0..7; leaving it re-enables none of them.
  if (ambient_pass_)
    for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
}

void tvRenderer::useFixedFunction() {
  useProgram(0);
  // Unit 0 keeps its texturing state; units 1 and up are switched off.
  disableTextureUnitsFrom(1);
}

void tvRenderer::disableTextureUnitsFrom(int first) {
  int keep = active_unit_;
  for (int u = first < 0 ? 0 : first; u < kUnits; ++u) {
    // Units already cached off are skipped, but unknown (-1) units are disabled explicitly so
    // their GL state becomes known.
    if (impl_->tex2d[u] == 0) continue;
    setActiveTextureUnit(u);
    setState(TV_RS_TEXTURE_UNIT_2D, false);
  }
  setActiveTextureUnit(keep);
}

void tvRenderer::useProgram(unsigned program) {
  if (impl_->program_known && impl_->program == program) {
    ++stats_.state_skipped;
    return;
  }
  glUseProgram(program);
  impl_->program = program;
  impl_->program_known = true;
  ++stats_.state_changes;
}

void tvRenderer::drawFullScreenQuad(int width, int height, int grid_x, int grid_y) {
  if (width <= 0 || height <= 0) return;
  // Grid sizes are clamped to 2..256 vertices per axis. A 2x2 grid draws a single strip of four
  // vertices covering the unit square.
  grid_x = grid_x < 2 ? 2 : (grid_x > 256 ? 256 : grid_x);
  grid_y = grid_y < 2 ? 2 : (grid_y > 256 ? 256 : grid_y);
  // These four states are saved and restored around the draw. The viewport is left set to width x
  // height, and the matrix mode ends as modelview.
  bool depth_test = getState(TV_RS_DEPTH_TEST), depth_write = getState(TV_RS_DEPTH_WRITE);
  bool lighting = getState(TV_RS_LIGHTING), cull = getState(TV_RS_CULL_FACE);
  setState(TV_RS_DEPTH_TEST, false);
  setState(TV_RS_DEPTH_WRITE, false);
  setState(TV_RS_LIGHTING, false);
  setState(TV_RS_CULL_FACE, false);
  setViewport(0, 0, width, height);
  setMatrixMode(TV_MATRIX_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // With an identity modelview, vertices from 0 to 1 cover the whole viewport.
  glOrtho(0, 1, 0, 1, -1, 1);
  setMatrixMode(TV_MATRIX_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor4f(1, 1, 1, 1);
  for (int j = 0; j + 1 < grid_y; ++j) {
    float t0 = float(j) / float(grid_y - 1), t1 = float(j + 1) / float(grid_y - 1);
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < grid_x; ++i) {
      float s = float(i) / float(grid_x - 1);
      // Units 0 and 1 receive texture coordinates equal to the vertex position, so a second input
      // texture lines up with the first.
      glMultiTexCoord2f(GL_TEXTURE0, s, t1);
      glMultiTexCoord2f(GL_TEXTURE1, s, t1);
      glVertex2f(s, t1);
      glMultiTexCoord2f(GL_TEXTURE0, s, t0);
      glMultiTexCoord2f(GL_TEXTURE1, s, t0);
      glVertex2f(s, t0);
    }
    glEnd();
  }
  ++stats_.draw_calls;
  glPopMatrix();
  setMatrixMode(TV_MATRIX_PROJECTION);
  glPopMatrix();
  setMatrixMode(TV_MATRIX_MODELVIEW);
  setState(TV_RS_DEPTH_TEST, depth_test);
  setState(TV_RS_DEPTH_WRITE, depth_write);
  setState(TV_RS_LIGHTING, lighting);
  setState(TV_RS_CULL_FACE, cull);
}

void tvRenderer::drawParticles(int count, const float* positions, const float* colors, const float* texcoords) {
  if (count <= 0 || !positions) return;
  // Unbinding the array buffer makes the pointers below refer to client memory.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions);
  if (colors) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colors);
  } else {
    glColor4f(1, 1, 1, 1);
  }
  if (texcoords) {
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, texcoords);
  }
  // Each particle is one quad, so the arrays hold count*4 vertices: 3 floats of position, 4 of
  // colour and 3 texture components each.
  glDrawArrays(GL_QUADS, 0, count * 4);
  if (texcoords) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (colors) glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  ++stats_.draw_calls;
  stats_.particles += static_cast<uint32_t>(count);
}

// ---- text ----

int tvRenderer::buildFont(tvFont* font) {
  if (!font) return 1;
  // Any atlas the font already held is released first, so rebuilding never holds two references.
  releaseFont(font);
  // Forces a terminator into the fixed-size name buffer before it is used as a string.
  font->name[sizeof(font->name) - 1] = 0;
  int size = font->size < 4 ? 4 : (font->size > 256 ? 256 : font->size);
  char key[160];
  // Fonts with the same name and clamped size share one atlas; a size of 300 becomes 256, giving
  // the key name@256.
  std::snprintf(key, sizeof(key), "%s@%d", font->name, size);
  auto it = impl_->fonts.find(key);
  FontAtlas* atlas = nullptr;
  if (it != impl_->fonts.end()) {
    atlas = it->second;
  } else {
    atlas = new FontAtlas();
    atlas->key = key;
    bool substituted = false;
    std::string error;
    if (!detail::buildGlyphAtlas(font->name, size, atlas->glyphs, substituted, error)) {
      tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderer::buildFont: %s", error.c_str());
      delete atlas;
      return 1;
    }
    // The substitution notice is logged once per process, whichever font triggers it.
    static bool said = false;
    if (substituted && !said) {
      said = true;
      tvTraceMgr::getInstance()->logTrace(TV_TRACE_INFO, "tvRenderer::buildFont: \"%s\" is not installed, using %s",
                                          font->name, atlas->glyphs.family.c_str());
    }
    impl_->fonts[key] = atlas;
  }
  // The GL texture is not created here; drawFont uploads it on first use in the current context.
  ++atlas->refs;
  font->atlas = atlas;
  return 0;
}

void tvRenderer::releaseFont(tvFont* font) {
  if (!font || !font->atlas) return;
  auto* atlas = static_cast<FontAtlas*>(font->atlas);
  font->atlas = nullptr;
  // Only the last reference deletes the texture (if a context is current) and removes the shared
  // entry.
  if (--atlas->refs > 0) return;
  if (atlas->texture && detail::hasCurrentContext()) glDeleteTextures(1, &atlas->texture);
  impl_->fonts.erase(atlas->key);
  delete atlas;
}

int tvRenderer::measureText(const tvFont* font) const {
  if (!font || !font->atlas) return 0;
  const auto* atlas = static_cast<const FontAtlas*>(font->atlas);
  int w = 0;
  // The width sums the advance of each byte's glyph; newlines are not treated specially here,
  // unlike drawFont.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(font->getText()); *p; ++p)
    w += atlas->glyphs.glyphs[*p].advance;
  return w;
}

void tvRenderer::beginText(int) {
  // Overlays of the attached scene are drawn before the text state is set up.
  if (overlay_scene_) overlay_scene_->drawOverlays();
  Impl& s = *impl_;
  std::memcpy(s.saved.states, s.state, sizeof(s.state));
  s.saved.blend_src = s.blend_src;
  s.saved.blend_dst = s.blend_dst;
  // getViewport may read GL when the cache is unknown, so the saved viewport is always a concrete
  // value.
  getViewport(s.saved.viewport);
  s.in_text = true;
  int w = getWindowWidth(), h = getWindowHeight();
  setViewport(0, 0, w, h);
  setMatrixMode(TV_MATRIX_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Pixel coordinates with the origin at the top left: y grows downward and spans the window
  // height.
  glOrtho(0, w, h, 0, -1, 1);
  setMatrixMode(TV_MATRIX_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  setState(TV_RS_DEPTH_TEST, false);
  setState(TV_RS_DEPTH_WRITE, false);
  setState(TV_RS_LIGHTING, false);
  setState(TV_RS_CULL_FACE, false);
  setState(TV_RS_BLENDING, true);
  setBlendingFactors(TV_BLEND_SRC_ALPHA, TV_BLEND_ONE_MINUS_SRC_ALPHA);
  // Text is drawn with the fixed pipeline, so any program is dropped and units 1 and up are
  // disabled; unit 0 texturing is switched on later by drawFont.
  useFixedFunction();
  setActiveTextureUnit(0);
  setMatrixMode(TV_MATRIX_TEXTURE);
  glLoadIdentity();
  setMatrixMode(TV_MATRIX_MODELVIEW);
}

void tvRenderer::drawFont(tvFont* font) {
  // Drawing outside a beginText/endText pair is ignored. A font with no atlas is built on demand.
  if (!font || !impl_->in_text) return;
  if (!font->atlas && buildFont(font) != 0) return;
  auto* atlas = static_cast<FontAtlas*>(font->atlas);
  const detail::GlyphAtlas& g = atlas->glyphs;
  if (!atlas->texture) {
    setActiveTextureUnit(0);
    glGenTextures(1, &atlas->texture);
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The atlas holds alpha only, so glyph colour comes entirely from glColor. The direct bind
    // bypassed the cache, hence the unit-0 binding is marked unknown.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, g.width, g.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, g.alpha.data());
    impl_->bound_known[0] = false;
  }
  setActiveTextureUnit(0);
  setState(TV_RS_TEXTURE_UNIT_2D, true);
  if (!(impl_->bound_known[0] && impl_->bound[0] == atlas->texture)) {
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    impl_->bound[0] = atlas->texture;
    impl_->bound_known[0] = true;
    // Setting the cached texture object to null keeps a later bindTexture of a real tvTexture from
    // being skipped.
    impl_->bound_texture[0] = nullptr;
  }
  std::vector<float>& v = impl_->text_vertices;
  v.clear();
  float pen_x = float(font->x);
  // Each line starts at font->y plus the ascent. A glyph top is its bearing above the baseline;
  // for example, baseline 22 and bearing_y 9 put y0 at 13.
  float baseline = float(font->y + g.ascent);
  float iw = 1.0f / float(g.width), ih = 1.0f / float(g.height);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(font->getText()); *p; ++p) {
    if (*p == '\n') {
      pen_x = float(font->x);
      baseline += float(g.line_height);
      continue;
    }
    const detail::Glyph& gl = g.glyphs[*p];
    if (gl.w > 0 && gl.h > 0) {
      // With the pen at 10, bearing_x 1 and width 6, the quad spans x from 11 to 17, and the pen
      // then moves on by the advance.
      float x0 = pen_x + float(gl.bearing_x), y0 = baseline - float(gl.bearing_y);
      float x1 = x0 + float(gl.w), y1 = y0 + float(gl.h);
      float s0 = float(gl.x) * iw, t0 = float(gl.y) * ih, s1 = float(gl.x + gl.w) * iw, t1 = float(gl.y + gl.h) * ih;
      // Interleaved x, y, s, t per vertex with four vertices per glyph, matching the 16-byte
      // stride and the count v.size()/4 used below.
      float q[16] = {x0, y0, s0, t0, x1, y0, s1, t0, x1, y1, s1, t1, x0, y1, s0, t1};
      v.insert(v.end(), q, q + 16);
    }
    pen_x += float(gl.advance);
  }
  // A text of only spaces, newlines or empty glyphs issues no draw call.
  if (v.empty()) return;
  glColor4fv(font->color);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), v.data());
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), v.data() + 2);
  glDrawArrays(GL_QUADS, 0, GLsizei(v.size() / 4));
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  ++stats_.draw_calls;
}

void tvRenderer::endText(int) {
  Impl& s = *impl_;
  // Without a matching beginText, nothing is popped, so unbalanced calls leave the matrix stacks
  // intact.
  if (!s.in_text) return;
  s.in_text = false;
  setMatrixMode(TV_MATRIX_PROJECTION);
  glPopMatrix();
  setMatrixMode(TV_MATRIX_MODELVIEW);
  glPopMatrix();
  static const int restored[] = {TV_RS_DEPTH_TEST, TV_RS_DEPTH_WRITE, TV_RS_LIGHTING, TV_RS_CULL_FACE,
                                 TV_RS_BLENDING};
  // Only these five states are restored, and only when they were known at beginText; textures,
  // program and units disabled during text stay as text left them.
  for (int st : restored)
    if (s.saved.states[st] >= 0) setState(st, s.saved.states[st] == 1);
  if (s.saved.blend_src >= 0) setBlendingFactors(s.saved.blend_src, s.saved.blend_dst);
  // The viewport always returns to the value captured by beginText.
  setViewport(s.saved.viewport[0], s.saved.viewport[1], s.saved.viewport[2], s.saved.viewport[3]);
}

}  // namespace Tarvos_nsp
