/*
 * Holds lists of raw mesh, HUD, light and camera pointers, sorted by object type, under one mutex,
 * and draws them through the renderer singleton; the scene never deletes them. update ticks every
 * list. render and renderDepth draw meshes from a copy of the list taken under the lock, so GL
 * work runs unlocked. drawOverlays draws visible HUDs as screen-space quads at most once per
 * frame; update and endFrame reset the flag that guards this. tvSceneMgr owns scenes through
 * unique_ptr and finds them by name.
 */
#include "engine/tv_scene.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "engine/tv_camera.h"
#include "engine/tv_hud.h"
#include "engine/tv_light.h"
#include "engine/tv_material.h"
#include "engine/tv_mesh.h"
#include "engine/tv_renderer.h"
#include "render_internal.h"

namespace Tarvos_nsp {
namespace {

// Carries the mesh, pass and wanted material class through tvMesh::draw's void* user argument to
// applyForGroup.
struct DrawContext {
  tvMesh* mesh;
  int pass;
  int wanted_class;
};

// Per-group callback: a null material counts as opaque. Returns false when the group's class
// differs from the one this pass wants, otherwise whatever applyMaterial returns.
bool applyForGroup(int material_index, void* user) {
  auto* ctx = static_cast<DrawContext*>(user);
  tvMaterial* m = ctx->mesh->getMaterial(material_index);
  int cls = m ? m->getClass() : TV_MATERIAL_OPAQUE;
  if (cls != ctx->wanted_class) return false;
  return detail::applyMaterial(m, ctx->pass);
}

}  // namespace

// A null name is stored as an empty string.
tvScene::tvScene(const char* name) : name_(name ? name : "") {}

// drawMeshes registers the scene as the renderer's overlay scene, so the renderer must not keep a
// pointer to a destroyed scene.
tvScene::~tvScene() {
  tvRenderer* r = tvRenderer::getInstance();
  if (r->getOverlayScene() == this) r->setOverlayScene(nullptr);
}

void tvScene::setBackgroundColor(float r, float g, float b, float a) { background_ = {r, g, b, a}; }

// Null is ignored, and find keeps an object from being listed twice. A type other than the four in
// the switch is dropped silently.
void tvScene::addObject(tvObject* object) {
  if (!object) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto add = [](auto& list, auto* p) {
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
  };
  switch (object->getType()) {
    case TV_OBJECT_MESH: add(meshes_, static_cast<tvMesh*>(object)); break;
    case TV_OBJECT_HUD: add(huds_, static_cast<tvHud*>(object)); break;
    case TV_OBJECT_LIGHT: add(lights_, static_cast<tvLight*>(object)); break;
    case TV_OBJECT_CAMERA: add(cameras_, static_cast<tvCamera*>(object)); break;
  }
}

// Object pointers are matched by value in every list, so the object is removed whatever its type.
// Both camera pointers are cleared if they point at it. Returns true only if some list shrank;
// null, which addObject never stores, returns false.
bool tvScene::removeObject(tvObject* object) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t before = meshes_.size() + huds_.size() + lights_.size() + cameras_.size();
  std::erase(meshes_, static_cast<tvMesh*>(object));
  std::erase(huds_, static_cast<tvHud*>(object));
  std::erase(lights_, static_cast<tvLight*>(object));
  std::erase(cameras_, static_cast<tvCamera*>(object));
  if (active_camera_ == object) active_camera_ = nullptr;
  if (render_camera_ == object) render_camera_ = nullptr;
  return before != meshes_.size() + huds_.size() + lights_.size() + cameras_.size();
}

int tvScene::getNumObjects() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(meshes_.size() + huds_.size() + lights_.size() + cameras_.size());
}

void tvScene::setActiveCamera(tvCamera* camera) {
  std::lock_guard<std::mutex> lock(mutex_);
  active_camera_ = camera;
}

tvCamera* tvScene::getActiveCamera() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_camera_;
}

// Clears the overlay flag so this frame's drawOverlays draws. The mutex is held while children
// update, so an update must not call back into this scene.
void tvScene::update(float dt) {
  std::lock_guard<std::mutex> lock(mutex_);
  overlays_drawn_ = false;
  for (tvCamera* c : cameras_) c->update(dt);
  for (tvMesh* m : meshes_) m->update(dt);
  for (tvLight* l : lights_) l->update(dt);
  for (tvHud* h : huds_) h->update(dt);
}

// Copying meshes_ under the lock lets add or remove run during drawing; a removed mesh may still
// be drawn this once.
void tvScene::drawMeshes(int pass, bool depth_only) {
  tvRenderer* r = tvRenderer::getInstance();
  r->setOverlayScene(this);
  r->setMatrixMode(TV_MATRIX_MODELVIEW);
  std::vector<tvMesh*> meshes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    meshes = meshes_;
  }
  // Depth-only: fixed function, each mesh translated to its position and drawn with no material
  // callback.
  if (depth_only) {
    r->useFixedFunction();
    for (tvMesh* m : meshes) {
      tvVector3 p = m->getPosition();
      glPushMatrix();
      glTranslatef(p.x, p.y, p.z);
      m->draw(true, nullptr, nullptr);
      glPopMatrix();
    }
    return;
  }
  // All opaque groups are drawn before any blended ones. A mesh with materials [opaque, blended]
  // is visited in both passes, and applyForGroup filters its groups. A mesh with no materials is
  // drawn once, in the opaque pass.
  for (int cls : {int(TV_MATERIAL_OPAQUE), int(TV_MATERIAL_BLENDED)}) {
    for (tvMesh* m : meshes) {
      bool any = false;
      for (int i = 0; i < m->getNumMaterials() && !any; ++i) any = m->getMaterial(i)->getClass() == cls;
      if (!any && !(cls == TV_MATERIAL_OPAQUE && m->getNumMaterials() == 0)) continue;
      DrawContext ctx{m, pass, cls};
      tvVector3 p = m->getPosition();
      glPushMatrix();
      glTranslatef(p.x, p.y, p.z);
      m->draw(false, applyForGroup, &ctx);
      glPopMatrix();
    }
  }
  // Leaves texture unit 0 active after materials may have switched units.
  r->setActiveTextureUnit(0);
}

// With TV_RS_MATERIALS off, meshes are drawn depth-only. The time argument is unused.
void tvScene::render(float, int pass) {
  tvRenderer* r = tvRenderer::getInstance();
  bool materials = r->getState(TV_RS_MATERIALS);
  drawMeshes(pass, !materials);
}

// The camera is recorded under the lock, so removeObject can clear it, but applied outside it.
void tvScene::renderCamera(tvCamera* camera) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    render_camera_ = camera;
  }
  if (camera) camera->apply();
}

void tvScene::renderDepth(float) { drawMeshes(0, true); }

// The flag is checked and set under the lock, so a second call in the same frame returns at once.
void tvScene::drawOverlays() {
  std::vector<tvHud*> huds;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (overlays_drawn_) return;
    overlays_drawn_ = true;
    for (tvHud* h : huds_)
      if (h->isVisible()) huds.push_back(h);
  }
  if (huds.empty()) return;
  // Lower z is drawn first, so it ends up underneath. HUDs with equal z keep the order they were
  // added in.
  std::stable_sort(huds.begin(), huds.end(),
                   [](tvHud* a, tvHud* b) { return a->getPosition().z < b->getPosition().z; });
  tvRenderer* r = tvRenderer::getInstance();
  int w = r->getWindowWidth(), h = r->getWindowHeight();
  // Viewport and render states are saved here and restored at the end, so the 3D state after
  // overlays matches the state before.
  int saved_viewport[4];
  r->getViewport(saved_viewport);
  bool depth_test = r->getState(TV_RS_DEPTH_TEST), depth_write = r->getState(TV_RS_DEPTH_WRITE);
  bool blend = r->getState(TV_RS_BLENDING), lighting = r->getState(TV_RS_LIGHTING);
  bool cull = r->getState(TV_RS_CULL_FACE);
  r->setViewport(0, 0, w, h);
  r->setMatrixMode(TV_MATRIX_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Centres the origin: for an 800x600 window, x runs from -400 to 400 and y from -300 to 300,
  // with y up. A HUD at (0,0) sits at the screen centre.
  glOrtho(-w * 0.5, w * 0.5, -h * 0.5, h * 0.5, -1, 1);
  r->setMatrixMode(TV_MATRIX_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // With depth off, HUDs cover the scene whatever its depth buffer holds.
  r->setState(TV_RS_DEPTH_TEST, false);
  r->setState(TV_RS_DEPTH_WRITE, false);
  for (tvHud* hud : huds) {
    tvMaterial* m = hud->getMaterial(0);
    if (m) {
      detail::applyMaterial(m, 0);
    } else {
      r->useFixedFunction();
      r->setState(TV_RS_BLENDING, false);
      r->setActiveTextureUnit(0);
      r->setState(TV_RS_TEXTURE_UNIT_2D, false);
    }
    r->setState(TV_RS_LIGHTING, false);
    r->setState(TV_RS_CULL_FACE, false);
    r->setActiveTextureUnit(0);
    tvVector4 c = hud->getColor();
    tvVector3 p = hud->getPosition();
    // Strip order is bottom-left, bottom-right, top-left, top-right in texture space. Each
    // getVertex(i) is an offset from the HUD position.
    static const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    glColor4f(c.x, c.y, c.z, c.w);
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 4; ++i) {
      tvVector3 v = hud->getVertex(i);
      glMultiTexCoord2f(GL_TEXTURE0, uv[i][0], uv[i][1]);
      glVertex2f(p.x + v.x, p.y + v.y);
    }
    glEnd();
  }
  glPopMatrix();
  r->setMatrixMode(TV_MATRIX_PROJECTION);
  glPopMatrix();
  r->setMatrixMode(TV_MATRIX_MODELVIEW);
  r->useFixedFunction();
  r->setState(TV_RS_DEPTH_TEST, depth_test);
  r->setState(TV_RS_DEPTH_WRITE, depth_write);
  r->setState(TV_RS_BLENDING, blend);
  r->setState(TV_RS_LIGHTING, lighting);
  r->setState(TV_RS_CULL_FACE, cull);
  r->setViewport(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
}

// Draws overlays if nothing drew them this frame, then re-arms the flag for the next frame.
void tvScene::endFrame(int) {
  drawOverlays();
  std::lock_guard<std::mutex> lock(mutex_);
  overlays_drawn_ = false;
}

// ---- manager ----

tvSceneMgr* tvSceneMgr::getInstance() {
  // Created on first call and never deleted.
  static tvSceneMgr* instance = new tvSceneMgr();
  return instance;
}

tvScene* tvSceneMgr::createScene(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scenes live in unique_ptr, so the returned pointer stays valid as the vector grows, until
  // destroyScene or destroyAll. Duplicate names are allowed, and getScene returns the first match.
  scenes_.push_back(std::make_unique<tvScene>(name));
  return scenes_.back().get();
}

tvScene* tvSceneMgr::getScene(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : scenes_)
    if (std::strcmp(s->getName(), name) == 0) return s.get();
  return nullptr;
}

// Erasing deletes the scene, and its destructor may clear the renderer's overlay scene; this
// happens with the manager mutex held.
void tvSceneMgr::destroyScene(tvScene* scene) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(scenes_, [&](auto& s) { return s.get() == scene; });
}

// Each scene's mutex is taken while the manager's is held, always in that order.
void tvSceneMgr::removeFromAll(tvObject* object) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : scenes_) s->removeObject(object);
}

void tvSceneMgr::destroyAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  scenes_.clear();
}

}  // namespace Tarvos_nsp
