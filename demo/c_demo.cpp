// The demo scene's construction and teardown, the state table and the orbit
// camera.
//
// init builds everything in a fixed order and stops at the first failure with
// an error box. What a failure releases depends on how far it got: nothing
// before the renderer runs, the render window once it does, physics and the
// render window after physics has started. Engine objects made before a
// failure stay with the engine's managers; the two render targets, which come
// from the engine heap, are freed on every failure so a failed start leaves
// no block behind.

#include <cstdarg>
#include <cstdio>
#include <new>

#include "demo/c_demo.h"
#include "demo/embedded_images.h"
#include "engine/tarvos.h"
#include "engine/tv_bounding_volume.h"
#include "engine/tv_camera.h"
#include "engine/tv_gpu_shader.h"
#include "engine/tv_hud.h"
#include "engine/tv_kma.h"
#include "engine/tv_light.h"
#include "engine/tv_material.h"
#include "engine/tv_mesh.h"
#include "engine/tv_render_target.h"
#include "engine/tv_render_window.h"
#include "engine/tv_renderer.h"
#include "engine/tv_scene.h"
#include "engine/tv_texture.h"
#include "engine/tv_trace_mgr.h"
#include "os/message_box.h"

namespace swirl {

float orbit_angle = 1.0f;
std::atomic<int32_t> temperature_counter{0};

namespace {

using namespace Tarvos_nsp;

constexpr const char* kUnit = "cDemo";
constexpr const char* kCaption = "PhysX SwirlBench";
constexpr float kDegToRad = 0.017453292f;

// Error boxes carry the benchmark's caption and the error icon; every start-up failure path
// reports through here.
void reportError(const char* text) { os::showMessageBox(kCaption, text, os::BoxIcon::Error); }

// A render target constructed in engine-heap memory; null when the heap refuses.
tvRenderTarget* newRenderTarget(int line) {
  // The block is tagged with this unit's name and the caller's line; placement new then builds the
  // target in it, so the engine heap owns the memory and deleteRenderTarget must undo both steps.
  void* block = tvKma::heap_alloc(sizeof(tvRenderTarget), kUnit, line);
  return block ? new (block) tvRenderTarget() : nullptr;
}

// Takes the pointer by reference and nulls it, so a second call on the same member does nothing;
// fail and terminate rely on this when a target was never made.
void deleteRenderTarget(tvRenderTarget*& target, int line) {
  if (target == nullptr) return;
  // Order matters: the target's engine resources go first, then the explicit destructor, then the
  // raw block is returned to the heap it came from (plain delete would not match the placement
  // new).
  target->destroy();
  target->~tvRenderTarget();
  // Passes this unit's name and the caller's line to the allocator just before the free, alongside
  // the tag heap_alloc was given.
  tvKma::_set_next_free(kUnit, line);
  tvKma::heap_free(target);
  target = nullptr;
}

// Lighting off, both polygon modes filled: the state of every screen-quad material.
tvMaterial* newScreenMaterial(const char* name) {
  // Shared by the logo quads and the progress bar; callers add blending, textures or colours
  // afterwards.
  tvMaterial* m = tvMaterialMgr::getInstance()->createMaterial(name);
  if (m == nullptr) return nullptr;
  m->setState(TV_RS_LIGHTING, false);
  m->setPolygonMode(TV_FACE_FRONT_AND_BACK, TV_POLYGON_FILL);
  m->setPolygonMode(TV_FACE_FRONT, TV_POLYGON_FILL);
  return m;
}

}  // namespace

// Returns 1 so init can end with `return fail(...)`. Messages longer than 4095 characters are cut
// by vsnprintf.
int32_t cDemo::fail(bool shut_physx_down, const char* format, ...) {
  char text[4096] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  reportError(text);
  // Only callers past startPhysX pass true; the fluid goes before the SDK because the scene owns
  // it.
  if (shut_physx_down) {
    releasePhysXFluid(fluid);
    shutdownPhysX();
  }
  // Both targets are released on every failure, whether or not they were made yet; a null one is
  // skipped.
  deleteRenderTarget(shadow_target, __LINE__);
  deleteRenderTarget(effect_target, __LINE__);
  Tarvos::getInstance()->destroyRenderWindow(render_window);
  render_window = nullptr;
  return 1;
}

// `failed` separates two outcomes: a null shader from the manager (failed stays false, init
// carries on without it, as the members allow) and a compile error (already reported through fail,
// physics shut down, init must return 1).
tvGpuShader* cDemo::loadShader(const char* name, const char* vp, const char* fp, bool tangent,
                               const char* const* samplers, bool& failed) {
  failed = false;
  tvGpuShader* shader = tvGPUShaderMgr::getInstance()->createGPUShader(name);
  if (shader == nullptr) return nullptr;
  const char* error = nullptr;
  const char* log = nullptr;
  // The pixel shader is loaded only when the vertex shader loaded; the log shown is that of the
  // stage that failed.
  if (shader->loadVertexShaderFromFile(vp) != 0) {
    error = "Vertex Shader Error: %s";
    log = shader->getVertexShaderLog();
  } else if (shader->loadPixelShaderFromFile(fp) != 0) {
    error = "Pixel Shader Error: %s";
    log = shader->getPixelShaderLog();
  }
  if (error != nullptr) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_SHADER, error, log);
    fail(true, error, log);
    failed = true;
    return nullptr;
  }
  // The tangent attribute gets location 1 before the program is bound and used.
  if (tangent) shader->bindAttributeLocation("vTangent", 1);
  shader->bind();
  // `samplers` is null-terminated and its index is the texture unit: for the bump shader shadowMap
  // is unit 0, diffuseMap 1, normalMap 2. The program is bound only for these uniform writes.
  for (int unit = 0; samplers[unit] != nullptr; ++unit) shader->setSampler(samplers[unit], unit);
  shader->unbind();
  return shader;
}

// Steps run in a fixed order; each failure returns at once, so anything later is left null.
int32_t cDemo::init(os::Window* window, int32_t w, int32_t h) {
  Tarvos* tarvos = Tarvos::getInstance();
  tvRenderer* renderer = tvRenderer::getInstance();

  // 1-3: render window, renderer, OpenGL 2.0.
  width = w;
  height = h;
  // Before the renderer runs there is nothing for fail to release, so these two failures only show
  // a box.
  render_window = tarvos->createRenderWindow();
  if (render_window == nullptr || render_window->open(window, w, h, 32, 24, 8, settings.msaa) != 0) {
    reportError("Could not create a render window. Benchmark startup failed.");
    return 1;
  }
  tarvos->setCurrentRenderWindow(render_window);
  if (tarvos->startupRenderer() != 0) {
    reportError("Could not startup renderer. Benchmark startup failed.");
    return 1;
  }
  renderer->setDefaultStates();
  // From here on fail(false) releases the render window (and any render target) but no physics,
  // which has not started.
  if (renderer->getOpenGLMajorVersion() < 2)
    return fail(false,
                "This Benchmark requires an OpenGL 2.0 compliant graphics controller. Startup failed.\n\r"
                "NVIDIA Geforce 6 and higher (with the latest Forceware drivers)\n\r"
                "or ATI Radeon X1000 and higher (with the latest Catalyst drivers) are good choice!");

  // 4: the machine.
  msaa_samples = renderer->getMultisampleCount();
  // The machine hooks are optional; a null one skips its step.
  if (machine.fill_system_info) machine.fill_system_info();

  // 5: physics.
  if (!startPhysX(2, 8, 1, 3)) {
    // A non-zero registry version names the installed driver in the message; 0 (absent) gives the
    // generic text.
    if (physx_version_registry != 0)
      return fail(false,
                  "PhysX Engine initialization failed.\r\nThis benchmark requires PhysX driver 8.07.18 (80718) or "
                  "higher.\r\nCurrent PhysX driver version = %d",
                  static_cast<int>(physx_version_registry));
    return fail(false, "PhysX Engine initialization failed. Verify your PhysX driver.");
  }

  // 6-7: scene and shaders.
  scene = tvSceneMgr::getInstance()->createScene("Main_Scene");
  // Every failure from here passes true, since the SDK is running.
  if (scene == nullptr) return fail(true, "Could not create the scene. Benchmark startup failed.");
  scene->setBackgroundColor(0, 0, 0, 1);
  bool failed = false;
  static const char* const kBumpSamplers[] = {"shadowMap", "diffuseMap", "normalMap", nullptr};
  bump_shader = loadShader("BumpMappingShader", "data/bump_mapping.vp", "data/bump_mapping.fp", true, kBumpSamplers,
                           failed);
  // A shader compile error was already reported and cleaned up inside loadShader, so init only
  // returns.
  if (failed) return 1;
  static const char* const kAmbSamplers[] = {"diffuseMap", nullptr};
  amb_shader = loadShader("AmbPassShader", "data/amb_pass.vp", "data/amb_pass.fp", false, kAmbSamplers, failed);
  if (failed) return 1;

  // 8-10: cameras and the light.
  createMainCamera();
  if (main_camera == nullptr) return fail(true, "Could not create the main camera. Benchmark startup failed.");
  // The shadow camera is not null-checked; it is kept as is.
  shadow_camera = tvCameraMgr::getInstance()->createCameraPerspective("ShadowMapCamera", 90, 1, 1, 2000);
  tvLight* light = tvLightMgr::getInstance()->createLightPoint("Light01", 0, 1000, 1000, 1, 0, 0);
  // The light is optional: without it the shadow-casting list stays empty and init continues.
  if (light != nullptr) {
    scene->addObject(light);
    light->setAmbient(0.9f, 0.7f, 0.5f, 1.0f);
    light->setDiffuse(0.9f, 0.8f, 0.6f, 1.0f);
    light->setSpecular(0.9f, 0.8f, 0.6f, 1.0f);
    light->setPosition4(0, 15, 0, 1);
    light->setLookAt(0, 0, 0);
    light->setOption(TV_OBJ_SHOW_BOUNDS, false);
    light->setShadowProjection(100, 2, 100);
    // `lights` is the list the frame's pass context hands to the light and shadow passes.
    lights.append(light);
  }

  // 11: shadow map.
  shadow_target = newRenderTarget(__LINE__);
  // createDepthTarget signals failure with 1; a null block from the heap counts as the same
  // failure.
  if (shadow_target == nullptr || shadow_target->createDepthTarget("shadow_rt", 1024, 1024) == 1)
    return fail(true, "Could not create depth render targer!");

  // 12: GPU temperature.
  if (machine.init_temperature) machine.init_temperature();
  // The line starts as "N.A."; a missing read hook leaves gpu_temperature at 0, which means no
  // reading.
  std::snprintf(temperature_text, sizeof temperature_text, "%s", "GPU Temperature: N.A.");
  gpu_temperature = machine.read_temperature ? machine.read_temperature() : 0.0f;

  // 13-17: physics scene, fluid and colliders.
  physx_scene = createPhysXScene();
  if (physx_scene == nullptr)
    return fail(true,
                "NVIDIA PhysX: could not create scene. SwirlBench requires PhysX driver 8.07.18 or better.");
  // No normals are asked for, so the records' normal fields stay unwritten.
  fluid = createPhysXFluid(settings.num_max_particles, false);
  if (fluid == nullptr)
    return fail(true,
                "NVIDIA PhysX: could not create fluid. SwirlBench requires PhysX driver 8.07.18 or better.");
  ground = createGround();
  // The mesh is made before its collider because the collider is placed from the mesh.
  createPlaneActor(ground);
  sphere = createSphere();
  sphere->update(0.016f);
  // Radius 2 with density 2: density above 0 makes the sphere collider dynamic.
  createSphereActor(sphere->getPosition(), 2.0f, 2.0f);
  box = createBox();
  box->update(0.016f);
  tvBoundingVolume volume;
  // The box collider takes its full extents from the mesh's bounding volume, so the drawn box and
  // the collider match.
  box->getBoundingVolume(volume);
  NxActor* box_actor = createBoxActor(box->getPosition(), volume.getSize(), 2.0f);
  // The emitter needs this box as its frame, which is why its failure is reported as an emitter
  // failure.
  if (box_actor == nullptr)
    return fail(true,
                "NVIDIA PhysX: could not create fluid emitter. SwirlBench requires PhysX driver 8.07.18 or better.");
  emitter_frame = box_actor;
  // Particles live 15 s; the emitter's result is not checked here.
  fluid_emitter = createPhysXEmitter(fluid, 15.0f, box_actor);

  // 18: particle texture.
  particle_texture = tvTextureMgr::getInstance()->createTexture2D("data/missf.jpg");
  if (particle_texture == nullptr) return fail(true, "could not load particle texture!");
  // The texture is converted to 8-bit RGBA before its opacity map is built from it.
  particle_texture->convertToPixelFormat(TV_PF_R8G8B8A8);
  particle_texture->buildOpacityMap(0.1f, 1.0f);

  // 19: logos, post-effect target and shader.
  createLogos();
  effect_normal_map = tvTextureMgr::getInstance()->createTexture2D("data/stones_NM.jpg");
  effect_target = newRenderTarget(__LINE__);
  // The post-effect target is optional: if it cannot be made it is freed and left null instead of
  // failing start-up. The effect shader below, by contrast, is fatal on a compile error.
  if (effect_target != nullptr &&
      effect_target->createColorTarget("finalEffect", w, h, TV_PF_X8R8G8B8, TV_FF_UNSIGNED_BYTE, 1, 0) != 0)
    deleteRenderTarget(effect_target, __LINE__);
  static const char* const kEffectSamplers[] = {"sceneMap", "normalMap", nullptr};
  effect_shader = loadShader("EffectShader", "data/effect.vp", "data/effect.fp", false, kEffectSamplers, failed);
  if (failed) return 1;

  // 20-21: progress bar, font.
  if (settings.run_mode == 1) createProgressBar();
  std::snprintf(font.name, sizeof font.name, "%s", "Verdana");
  font.size = 12;
  renderer->buildFont(&font);
  renderer->setState(TV_RS_DITHER, false);
  // Multisampling is switched on only when samples were requested.
  renderer->setState(TV_RS_MULTISAMPLE, settings.msaa > 0);

  // 22: ready.
  states[0] = 1;
  return 0;
}

// Fluid before SDK (the scene owns the fluid). The effect target is deliberately left for
// freeEffectTarget.
void cDemo::terminate() {
  releasePhysXFluid(fluid);
  shutdownPhysX();
  deleteRenderTarget(shadow_target, __LINE__);
  // The ready flag is cleared before the font, scene and window go away.
  states[0] = 0;
  tvRenderer::getInstance()->releaseFont(&font);
  tvSceneMgr::getInstance()->destroyScene(scene);
  scene = nullptr;
  Tarvos::getInstance()->destroyRenderWindow(render_window);
  render_window = nullptr;
}

void cDemo::freeEffectTarget() { deleteRenderTarget(effect_target, __LINE__); }

uint32_t cDemo::setState(uint32_t index, int32_t value) {
  // The index is unsigned, so a negative value cast in wraps to a large number and is rejected
  // with any index above 12: setState(13, 5) stores nothing and returns 13.
  if (index <= 12) states[index] = value;
  return index;
}

// Out-of-range reads yield 0 rather than touching memory past the 13 slots.
int32_t cDemo::getState(uint32_t index) const { return index <= 12 ? states[index].load() : 0; }

// ---- scene builders

void cDemo::createMainCamera() {
  // With a zero height the width alone is the aspect; a 1280 x 720 area gives 1.777.
  const float aspect = height >= 1 ? static_cast<float>(width) / static_cast<float>(height) : static_cast<float>(width);
  main_camera = tvCameraMgr::getInstance()->createCameraPerspective("Main_Camera", 60, aspect, 1, 2000);
  if (main_camera == nullptr) return;
  scene->addObject(main_camera);
  // resetCamera needs main_camera already in the scene, and the camera update and apply follow so
  // the reset view takes effect.
  resetCamera();
  main_camera->update(0.016f);
  main_camera->setOption(TV_CAMERA_UPDATE_PROJECTION, true);
  main_camera->setOption(TV_CAMERA_UPDATE_VIEWPORT, true);
  main_camera->setOption(TV_CAMERA_UPDATE_VIEW, true);
  main_camera->apply();
}

tvMaterial* cDemo::makeMaterial(const char* name, const char* diffuse, const char* normal) {
  tvMaterial* m = tvMaterialMgr::getInstance()->createMaterial(name);
  if (m == nullptr) return nullptr;
  tvTexture* d = tvTextureMgr::getInstance()->createTexture2D(diffuse);
  tvTexture* n = tvTextureMgr::getInstance()->createTexture2D(normal);
  // Both textures are attached or neither; texturing is then enabled only if any were attached.
  m->clearTextures();
  if (d != nullptr && n != nullptr) {
    m->addTexture(d);
    m->addTexture(n);
  }
  m->setState(TV_RS_LIGHTING, true);
  m->setState(TV_RS_CULL_FACE, true);
  m->setPolygonMode(TV_FACE_FRONT_AND_BACK, TV_POLYGON_FILL);
  m->setPolygonMode(TV_FACE_FRONT, TV_POLYGON_FILL);
  m->setState(TV_RS_BLENDING, false);
  m->setState(TV_RS_TEXTURING, m->getNumTextures() > 0);
  // Each pass shader is attached only if it loaded, since both may be null.
  if (bump_shader) m->setGPUShader(TV_SHADER_LIGHT_PASS, bump_shader);
  if (amb_shader) m->setGPUShader(TV_SHADER_AMBIENT_PASS, amb_shader);
  return m;
}

// `ground_format` chooses which of TEXCOORD1 and NORMAL is set first and whether TEXCOORD1 is on:
// on for the ground, off for the box and sphere.
void cDemo::setupMesh(tvMesh* mesh, tvMaterial* material, bool ground_format) {
  mesh->beginVertexData(0);
  mesh->setMeshOption(TV_MESH_KEEP_CPU_COPY, false);
  if (ground_format) {
    mesh->setVertexData(TV_VD_NORMAL, true, 0);
    mesh->setVertexData(TV_VD_TEXCOORD1, true, 0);
  } else {
    mesh->setVertexData(TV_VD_TEXCOORD1, false, 0);
    mesh->setVertexData(TV_VD_NORMAL, true, 0);
  }
  mesh->setVertexData(TV_VD_TEXCOORD0, true, 0);
  mesh->setVertexData(TV_VD_TANGENT, true, 0);
  mesh->setVertexData(TV_VD_BINORMAL, false, 0);
  mesh->setVertexData(TV_VD_COLOR, true, 0);
  mesh->endVertexData(0);
  mesh->setOption(TV_OBJ_SHOW_NORMALS, false);
  mesh->setOption(TV_OBJ_SHOW_TANGENTS, false);
  mesh->setOption(TV_OBJ_BILLBOARD, false);
  mesh->clearMaterials();
  const int faces = mesh->getNumFaces();
  // Every face gets the single material before the mesh is built; the data is marked static after
  // the build.
  for (int f = 0; f < faces; ++f) mesh->setFaceMaterial(f, material);
  mesh->build();
  mesh->setMeshDataOption(TV_MESH_DATA_STATIC, true);
}

tvMesh* cDemo::createGround() {
  // The ground material is made on the first call only and reused afterwards.
  if (ground_material == nullptr) {
    ground_material = makeMaterial("ground_mat", "data/cement.dds", "data/cementDOT3.jpg");
    ground_material->setAmbient(0.6f, 0.6f, 0.6f, 1);
    ground_material->setDiffuse(0.9f, 0.9f, 0.9f, 1);
    ground_material->setSpecular(0.1f, 0.1f, 0.1f, 1);
    ground_material->setShininess(10);
  }
  tvMesh* mesh = Tarvos::getInstance()->createMesh("GroundMesh");
  scene->addObject(mesh);
  mesh->createPlane(100, 100, 10, 10);
  mesh->setTextureTiling(0, 4, 4);
  setupMesh(mesh, ground_material, true);
  mesh->setPosition(0, 0, 0);
  return mesh;
}

namespace {
void boxMaterialColours(tvMaterial* m) {
  m->setAmbient(0.7f, 0.7f, 0.7f, 1);
  m->setDiffuse(0.9f, 0.8f, 0.8f, 1);
  m->setBlendingFactors(TV_BLEND_SRC_ALPHA, TV_BLEND_ONE_MINUS_SRC_ALPHA);
}
}  // namespace

tvMesh* cDemo::createSphere() {
  // createSphere and createBox share box_material; whichever runs first creates it.
  if (box_material == nullptr) {
    box_material = makeMaterial("box_mat", "data/stones_512x512.jpg", "data/stones_NM_512x512.jpg");
    boxMaterialColours(box_material);
  }
  tvMesh* mesh = Tarvos::getInstance()->createMesh(nullptr);
  scene->addObject(mesh);
  mesh->createSphere(2, 20, 20);
  setupMesh(mesh, box_material, false);
  // The engine's sphere rests on its position, and so does the collider made
  // at it: placed on the ground, the drawn sphere is where the fluid meets it
  // (centre (0, 2, 4)), instead of hovering one radius above the ball the
  // dynamic collider drops onto the ground.
  mesh->setPosition(0, 0, 4);
  mesh->setVertexColors(1, 1, 0, 1);
  return mesh;
}

tvMesh* cDemo::createBox() {
  if (box_material == nullptr) {
    box_material = makeMaterial("box_mat", "data/stones_512x512.jpg", "data/stones_NM_512x512.jpg");
    boxMaterialColours(box_material);
  }
  tvMesh* mesh = Tarvos::getInstance()->createMesh(nullptr);
  scene->addObject(mesh);
  mesh->createBox(0.5f, 1, 0.5f, 4, 4, 4);
  setupMesh(mesh, box_material, false);
  mesh->setPosition(0, 0.5f, -10);
  mesh->setVertexColors(1, 1, 0, 1);
  return mesh;
}

void cDemo::createLogos() {
  Tarvos* tarvos = Tarvos::getInstance();
  tvTextureMgr* textures = tvTextureMgr::getInstance();
  // Each logo is optional: a texture that fails to load leaves its hud null. Both textures come
  // from embedded JPEG bytes.
  if (tvTexture* logo = textures->createTexture2D("logotex", kLogoJpeg, kLogoJpeg_size)) {
    logo->convertToPixelFormat(TV_PF_R8G8B8A8);
    logo->buildOpacityMap(0.1f, 1.0f);
    logo_hud = tarvos->createHud(nullptr);
    scene->addObject(logo_hud);
    logo_hud->setOption(TV_OBJ_SHOW_BOUNDS, false);
    logo_hud->setSize(420, 210);
    // Positions are offsets from the screen centre with integer halving first: at 1280 x 720 this
    // logo sits at (-490, -320) and the PhysX logo at (510, -300).
    logo_hud->setPosition(static_cast<float>(150 - width / 2), static_cast<float>(40 - height / 2), 0);
    tvMaterial* m = newScreenMaterial(nullptr);
    m->setState(TV_RS_BLENDING, true);
    // ONE with ONE_MINUS_SRC_ALPHA suits colour already multiplied by alpha; the PhysX logo is
    // drawn unblended.
    m->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE_MINUS_SRC_ALPHA);
    m->setState(TV_RS_TEXTURING, true);
    m->addTexture(logo);
    logo_hud->clearMaterials();
    logo_hud->addMaterial(m);
  }
  if (tvTexture* logo = textures->createTexture2D("nvphysxlogotex", kPhysicsLogoJpeg, kPhysicsLogoJpeg_size)) {
    physx_logo_hud = tarvos->createHud(nullptr);
    scene->addObject(physx_logo_hud);
    physx_logo_hud->setOption(TV_OBJ_SHOW_BOUNDS, false);
    physx_logo_hud->setSize(240, 102);
    physx_logo_hud->setPosition(static_cast<float>(width / 2 - 130), static_cast<float>(60 - height / 2), 0);
    tvMaterial* m = newScreenMaterial(nullptr);
    m->setState(TV_RS_TEXTURING, true);
    m->addTexture(logo);
    physx_logo_hud->clearMaterials();
    physx_logo_hud->addMaterial(m);
  }
}

// The material blends by the quad's own colour (source x source + target x
// (1 - source)), so a colour counts twice: a dim red bar (0.25, 0, 0) came out
// #210A00 on its #170A00 band. At full red the bar's red is full and the
// band's green and blue show through: a plain red bar on the dark band.
void cDemo::createProgressBar() {
  Tarvos* tarvos = Tarvos::getInstance();
  tvMaterial* m = newScreenMaterial("progressbar_mat");
  m->setState(TV_RS_BLENDING, true);
  m->setBlendingFactors(TV_BLEND_SRC_COLOR, TV_BLEND_ONE_MINUS_SRC_COLOR);
  // At height 720 the bar row is at y = 250; the background lies at depth -0.1 behind the bar at
  // 0, both using the one material.
  const float y = static_cast<float>(height / 2 - 110);
  progress_bar_bkg = tarvos->createHud("ProgressBarBkg_Hud");
  scene->addObject(progress_bar_bkg);
  progress_bar_bkg->clearMaterials();
  progress_bar_bkg->addMaterial(m);
  progress_bar_bkg->setSize(static_cast<float>(width), 20);
  progress_bar_bkg->setOption(TV_OBJ_SHOW_BOUNDS, false);
  progress_bar_bkg->setPosition(0, y, -0.1f);
  progress_bar_bkg->setColor(0.3f, 0.2f, 0, 1);
  progress_bar = tarvos->createHud("ProgressBar_Hud");
  scene->addObject(progress_bar);
  progress_bar->clearMaterials();
  progress_bar->addMaterial(m);
  progress_bar->setSize(1, 14);
  progress_bar->setOption(TV_OBJ_SHOW_BOUNDS, false);
  // The bar starts one pixel wide at the left edge (x = -639 at width 1280); growProgressBar
  // widens it.
  progress_bar->setPosition(static_cast<float>(1 - width / 2), y, 0);
  progress_bar->setColor(1, 0, 0, 1);
}

// ---- orbit camera

void cDemo::resetCamera() {
  if (main_camera == nullptr) return;
  // Both viewport and projection are reset from the current width and height; a zero height falls
  // back to aspect 1.333.
  main_camera->setViewport(0, 0, width, height);
  const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.333f;
  main_camera->setPerspective(60, aspect, 1, 1000);
  // This start view fixes the orbit distance: from (0, 0, 20) to (0, 5, 0) is sqrt(425), about
  // 20.6, which placeOrbitCamera then keeps.
  main_camera->setView({0, 0, 20}, {0, 5, 0}, {0, 1, 0});
  // The stored angles match the call below so the first drag continues from 45 deg round and 10
  // deg up.
  orbit_center = {0, 5, 0, 1};
  orbit_azimuth = 45;
  orbit_elevation = 10;
  placeOrbitCamera(orbit_center, 10, 45);
}

void cDemo::placeOrbitCamera(const tvVector4& center, float elevation, float azimuth) {
  if (main_camera == nullptr) return;
  const tvVector3 c = center.xyz();
  // The distance is taken from the camera's current position, so orbiting never changes the zoom.
  const float d = length(main_camera->getPosition() - c);
  const float el = elevation * kDegToRad, az = azimuth * kDegToRad;
  // Elevation 0, azimuth 0 puts the eye at the centre plus (d, 0, 0); elevation 90 would put it
  // straight above.
  const tvVector3 eye = c + tvVector3{std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az)} * d;
  main_camera->setView(eye, c);
}

void cDemo::beginDrag(int32_t x, int32_t y) {
  rotate_last_x = x;
  rotate_last_y = y;
}

void cDemo::drag(int32_t x, int32_t y) { rotateCamera(x, y); }

void cDemo::rotateCamera(int32_t x, int32_t y) {
  if (main_camera == nullptr) return;
  // Deltas are from the last position seen, so beginDrag must run first or the first move jumps by
  // the distance from the previous drag.
  const int32_t dx = x - rotate_last_x, dy = y - rotate_last_y;
  rotate_last_x = x;
  rotate_last_y = y;
  // 0.1 deg per pixel: 50 pixels right adds 5 deg of azimuth. Azimuth is not wrapped.
  orbit_azimuth += 0.1f * static_cast<float>(dx);
  orbit_elevation += 0.1f * static_cast<float>(dy);
  if (orbit_elevation > 80.0f) orbit_elevation = 80.0f;
  if (orbit_elevation < -80.0f) orbit_elevation = -80.0f;
  placeOrbitCamera(orbit_center, orbit_elevation, orbit_azimuth);
}

void cDemo::dragPan(int32_t x, int32_t y) {
  // Deltas are measured from the last position dragPan itself saw.
  const int32_t dx = x - pan_last_x, dy = y - pan_last_y;
  pan_last_x = x;
  pan_last_y = y;
  panCamera(dx, dy);
}

void cDemo::panCamera(int32_t dx, int32_t dy) {
  if (main_camera == nullptr) return;
  // The sum of the two strafe vectors is added to orbit_center, so later rotations orbit the
  // shifted point.
  const tvVector3 moved = main_camera->strafeHorizontal(-static_cast<float>(dx) * pan_step) +
                          main_camera->strafeVertical(static_cast<float>(dy) * pan_step);
  orbit_center.x += moved.x;
  orbit_center.y += moved.y;
  orbit_center.z += moved.z;
}

void cDemo::zoomCamera(float scale, int32_t direction) {
  if (main_camera == nullptr || direction == 0) return;
  // The 10-unit limit is measured from the world origin, not from the orbit centre, and applies
  // only to negative directions.
  if (direction < 0 && length(main_camera->getPosition()) < 10.0f) return;
  // A negative direction moves forward: scale 1, direction -1 gives moveForward(0.1) at the
  // default zoom_step.
  main_camera->moveForward(scale * static_cast<float>(-direction) * zoom_step);
}

}  // namespace swirl
