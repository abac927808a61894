/*
 * Builds a fixed scene in the engine and draws it one frame at a time. build fills a Scene with
 * everything the frames need: shaders, camera, light, render targets, meshes, HUD quads, a font
 * and precomputed particle quads. It returns false with a message at the first shader, depth
 * target or particle texture that fails. renderFrame only reads that state and draws, and release
 * frees the targets, font and scene. build has to succeed before renderFrame is called; within
 * build, the shaders come before the materials that use them, and the camera before the particles
 * that face it.
 */
#pragma once
// The engine's reference scene: a lit, bump-mapped, shadowed ground and
// sphere with a box, a few thousand blended particle quads, a logo, a bar and
// a line of text, rendered through the same passes the benchmark uses
// (ambient pass, shadow pass, additive light pass, particles, post effect,
// overlay). engine_snapshot writes it to a PNG; the engine tests compare it
// with a stored picture. Everything is deterministic: fixed camera, fixed
// particle positions from a fixed seed.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/tarvos.h"
#include "engine/tv_camera.h"
#include "engine/tv_font.h"
#include "engine/tv_gpu_shader.h"
#include "engine/tv_hardware_caps.h"
#include "engine/tv_hud.h"
#include "engine/tv_kma.h"
#include "engine/tv_light.h"
#include "engine/tv_material.h"
#include "engine/tv_mesh.h"
#include "engine/tv_render_target.h"
#include "engine/tv_renderer.h"
#include "engine/tv_scene.h"
#include "engine/tv_texture.h"
#include "tools/particle_quads.h"

namespace reference {

using namespace Tarvos_nsp;

// State shared by build, renderFrame and release. has_effect is false when the colour target could
// not be made; frames then skip the effect target and the post effect. positions, colors and
// texcoords hold num_particles quads, computed once by makeParticles and passed unchanged to
// drawParticles every frame.
struct Scene {
  int width = 0, height = 0;
  tvScene* scene = nullptr;
  tvCamera* camera = nullptr;
  tvCamera* shadow_camera = nullptr;
  tvLight* light = nullptr;
  tvRenderTarget shadow_target;
  tvRenderTarget effect_target;
  bool has_effect = false;
  tvGpuShader* bump = nullptr;
  tvGpuShader* ambient = nullptr;
  tvGpuShader* effect = nullptr;
  tvTexture* effect_normal_map = nullptr;
  tvTexture* particle_texture = nullptr;
  tvHud* bar = nullptr;
  tvFont font;
  int num_particles = 0;
  std::vector<float> positions, colors, texcoords;
};

/// Loads a vertex + pixel program pair, binding "vTangent" first when asked.
inline tvGpuShader* loadShader(const char* name, const char* vp, const char* fp, bool tangent,
                               std::initializer_list<std::pair<const char*, int>> samplers, std::string& error) {
  // Returns null with error untouched when the manager gives no shader; a load returning non-zero
  // sets error from that shader's log.
  tvGpuShader* s = tvGPUShaderMgr::getInstance()->createGPUShader(name);
  if (!s) return nullptr;
  if (s->loadVertexShaderFromFile(vp) != 0) {
    error = std::string("Vertex Shader Error: ") + s->getVertexShaderLog();
    return nullptr;
  }
  if (s->loadPixelShaderFromFile(fp) != 0) {
    error = std::string("Pixel Shader Error: ") + s->getPixelShaderLog();
    return nullptr;
  }
  // The tangent location is set before the first bind. The samplers are set while the shader is
  // bound, each naming its texture unit, and renderFrame binds to these units; for example, the
  // bump shader's shadowMap is unit 0, where the shadow texture goes.
  if (tangent) s->bindAttributeLocation("vTangent", 1);
  s->bind();
  for (auto& [sampler, unit] : samplers) s->setSampler(sampler, unit);
  s->unbind();
  return s;
}

inline tvMaterial* makeMaterial(const char* name, const char* diffuse, const char* normal, Scene& s) {
  tvMaterial* m = tvMaterialMgr::getInstance()->createMaterial(name);
  tvTexture* d = tvTextureMgr::getInstance()->createTexture2D(diffuse);
  tvTexture* n = tvTextureMgr::getInstance()->createTexture2D(normal);
  // Textures are added only when both load, diffuse first; otherwise the material has none. The
  // light and ambient shaders are taken from s, so bump and ambient must already be loaded.
  if (d && n) {
    m->addTexture(d);
    m->addTexture(n);
  }
  m->setState(TV_RS_LIGHTING, true);
  m->setState(TV_RS_CULL_FACE, true);
  m->setPolygonMode(TV_FACE_FRONT_AND_BACK, TV_POLYGON_FILL);
  m->setPolygonMode(TV_FACE_FRONT, TV_POLYGON_FILL);
  m->setState(TV_RS_BLENDING, false);
  m->setState(TV_RS_TEXTURING, true);
  m->setGPUShader(TV_SHADER_LIGHT_PASS, s.bump);
  m->setGPUShader(TV_SHADER_AMBIENT_PASS, s.ambient);
  return m;
}

inline tvMesh* finishMesh(tvMesh* mesh, tvMaterial* material, Scene& s) {
  // Declares normal, first texcoord, tangent and colour data, gives every face the one material,
  // then builds the mesh, marks it static and adds it to the scene. Call it after the mesh's
  // create call and once s.scene exists.
  mesh->beginVertexData(0);
  mesh->setVertexData(TV_VD_NORMAL, true, 0);
  mesh->setVertexData(TV_VD_TEXCOORD0, true, 0);
  mesh->setVertexData(TV_VD_TANGENT, true, 0);
  mesh->setVertexData(TV_VD_COLOR, true, 0);
  mesh->endVertexData(0);
  mesh->clearMaterials();
  for (int f = 0; f < mesh->getNumFaces(); ++f) mesh->setFaceMaterial(f, material);
  mesh->build();
  mesh->setMeshDataOption(TV_MESH_DATA_STATIC, true);
  s.scene->addObject(mesh);
  return mesh;
}

/// Particles of a fluid pool: a heap around the sphere and a stream from above.
inline void makeParticles(Scene& s, int count) {
  s.num_particles = count;
  // Each particle gets 12 position floats, 16 colour floats and 12 texcoord floats, written at
  // index i.
  s.positions.assign(size_t(count) * 12, 0.0f);
  s.colors.assign(size_t(count) * 16, 0.0f);
  s.texcoords.assign(size_t(count) * 12, 0.0f);
  // The fixed seed and fixed draw order make the particles the same on every run. Each particle
  // draws three numbers for the heap, every fifth one three more for the stream, then one for its
  // life. Heap draws are made even when replaced, so changing either branch shifts every later
  // particle.
  swirl_tools::Lcg rnd{12345};
  tvVector3 v = normalize(s.camera->getView());
  // side is the view direction turned a quarter in the ground plane; its dot product with v is
  // v.z·v.x − v.x·v.z = 0. up is perpendicular to both, so the quads face the camera, whose view
  // must be set before this runs.
  tvVector3 side = normalize(tvVector3{v.z, 0, -v.x});
  tvVector3 up = cross(v, side);
  const float size2 = 0.4f * 0.4f;
  for (int i = 0; i < count; ++i) {
    // The heap is a disk of radius 5.5 around x 0, z 4, where the sphere sits. The square root
    // spreads points evenly by area, and the height tapers with r: up to 0.58 at the centre, about
    // 0.12 at the rim.
    float a = rnd() * 6.2831853f, r = std::sqrt(rnd()) * 5.5f;
    tvVector3 p{r * std::cos(a), 0.08f + rnd() * 0.5f * (1.0f - r / 6.0f), 4.0f + r * std::sin(a)};
    // Every fifth particle joins the stream instead: a 0.6-wide column over the same spot, from
    // 4.2 to 8.2 high.
    if (i % 5 == 0) p = {(rnd() - 0.5f) * 0.6f, 4.2f + rnd() * 4.0f, 4.0f + (rnd() - 0.5f) * 0.6f};
    float f = 0.15f + 0.85f * rnd();  // remaining life fraction
    swirl_tools::writeParticleQuad(s.positions.data(), s.colors.data(), s.texcoords.data(), size_t(i), p, side, up,
                                   size2, f);
  }
}

/// Builds the scene on the current render window; false and a message on failure.
inline bool build(Scene& s, int width, int height, int particles, std::string& error) {
  s.width = width;
  s.height = height;
  s.scene = tvSceneMgr::getInstance()->createScene("Reference_Scene");
  s.scene->setBackgroundColor(0, 0, 0, 1);
  // Both scene shaders are loaded first because makeMaterial attaches them to the ground and box
  // materials.
  s.bump = loadShader("BumpMappingShader", "data/bump_mapping.vp", "data/bump_mapping.fp", true,
                      {{"shadowMap", 0}, {"diffuseMap", 1}, {"normalMap", 2}}, error);
  if (!s.bump) return false;
  s.ambient = loadShader("AmbPassShader", "data/amb_pass.vp", "data/amb_pass.fp", false, {{"diffuseMap", 0}}, error);
  if (!s.ambient) return false;

  s.camera = tvCameraMgr::getInstance()->createCameraPerspective("Main_Camera", 60, float(width) / float(height), 1,
                                                                  2000);
  s.camera->setViewport(0, 0, width, height);
  s.camera->setView({11, 7.5f, 17}, {0, 2, 2}, {0, 1, 0});
  s.scene->addObject(s.camera);
  s.scene->setActiveCamera(s.camera);
  // The shadow camera's perspective and view are set each frame from the light in renderFrame.
  s.shadow_camera = tvCameraMgr::getInstance()->createCameraPerspective("ShadowMapCamera", 90, 1, 1, 2000);

  s.light = tvLightMgr::getInstance()->createLightPoint("Light01", 0, 1000, 1000, 1, 0, 0);
  s.scene->addObject(s.light);
  s.light->setAmbient(0.9f, 0.7f, 0.5f, 1.0f);
  s.light->setDiffuse(0.9f, 0.8f, 0.6f, 1.0f);
  s.light->setSpecular(0.9f, 0.8f, 0.6f, 1.0f);
  s.light->setPosition4(-4, 15, 2, 1);
  s.light->setLookAt(0, 0, 0);
  s.light->setOption(TV_OBJ_SHOW_BOUNDS, false);
  s.light->setShadowProjection(100, 2, 100);
  // The depth target is 1024 × 1024 whatever the window size. Here a return of 1 is failure, while
  // for the colour target below 0 is success.
  if (s.shadow_target.createDepthTarget("shadow_rt", 1024, 1024) == 1) {
    error = "Could not create depth render target";
    return false;
  }

  tvMaterial* ground_mat = makeMaterial("ground_mat", "data/cement.dds", "data/cementDOT3.jpg", s);
  ground_mat->setAmbient(0.6f, 0.6f, 0.6f, 1);
  ground_mat->setDiffuse(0.9f, 0.9f, 0.9f, 1);
  ground_mat->setSpecular(0.1f, 0.1f, 0.1f, 1);
  ground_mat->setShininess(10);
  tvMaterial* box_mat = makeMaterial("box_mat", "data/stones_512x512.jpg", "data/stones_NM_512x512.jpg", s);
  box_mat->setAmbient(0.7f, 0.7f, 0.7f, 1);
  box_mat->setDiffuse(0.9f, 0.8f, 0.8f, 1);
  box_mat->setSpecular(0.5f, 0.5f, 0.5f, 1);
  box_mat->setShininess(24);
  box_mat->setBlendingFactors(TV_BLEND_SRC_ALPHA, TV_BLEND_ONE_MINUS_SRC_ALPHA);

  Tarvos* t = Tarvos::getInstance();
  tvMesh* ground = t->createMesh("GroundMesh");
  ground->createPlane(100, 100, 10, 10, 4, 4);
  finishMesh(ground, ground_mat, s);
  tvMesh* sphere = t->createMesh(nullptr);
  sphere->createSphere(2, 20, 20);
  finishMesh(sphere, box_mat, s);
  sphere->setVertexColors(1, 1, 0, 1);
  sphere->setPosition(0, 0, 4);
  tvMesh* box = t->createMesh(nullptr);
  box->createBox(0.5f, 1, 0.5f, 4, 4, 4);
  finishMesh(box, box_mat, s);
  box->setVertexColors(1, 1, 0, 1);
  box->setPosition(3, 0.5f, 0);

  s.particle_texture = tvTextureMgr::getInstance()->createTexture2D("data/missf.jpg");
  if (!s.particle_texture) {
    error = "could not load particle texture!";
    return false;
  }
  s.particle_texture->convertToPixelFormat(TV_PF_R8G8B8A8);
  s.particle_texture->buildOpacityMap(0.1f, 1.0f);

  // The logo is optional: when it does not load, the scene has no logo quad and build goes on.
  if (tvTexture* logo = tvTextureMgr::getInstance()->createTexture2D("resources/logo.jpg")) {
    logo->convertToPixelFormat(TV_PF_R8G8B8A8);
    logo->buildOpacityMap(0.1f, 1.0f);
    tvHud* hud = t->createHud(nullptr);
    s.scene->addObject(hud);
    hud->setOption(TV_OBJ_SHOW_BOUNDS, false);
    hud->setSize(width * 0.33f, width * 0.165f);
    // HUD positions are offset by half the window, so width 800 gives x = 160 − 400 = −240.
    hud->setPosition(width * 0.2f - width / 2, height * 0.15f - height / 2, 0);
    tvMaterial* m = tvMaterialMgr::getInstance()->createMaterial(nullptr);
    m->setState(TV_RS_LIGHTING, false);
    m->setPolygonMode(TV_FACE_FRONT_AND_BACK, TV_POLYGON_FILL);
    m->setState(TV_RS_BLENDING, true);
    m->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE_MINUS_SRC_ALPHA);
    m->setState(TV_RS_TEXTURING, true);
    m->addTexture(logo);
    hud->clearMaterials();
    hud->addMaterial(m);
  }

  s.effect_normal_map = tvTextureMgr::getInstance()->createTexture2D("data/stones_NM.jpg");
  // Without the colour target, has_effect stays false, but the effect shader must still load for
  // build to succeed.
  s.has_effect = s.effect_target.createColorTarget("finalEffect", width, height, TV_PF_X8R8G8B8,
                                                   TV_FF_UNSIGNED_BYTE, 1, 0) == 0;
  s.effect = loadShader("EffectShader", "data/effect.vp", "data/effect.fp", false, {{"sceneMap", 0}, {"normalMap", 1}},
                        error);
  if (!s.effect) return false;

  tvMaterial* bar_mat = tvMaterialMgr::getInstance()->createMaterial("progressbar_mat");
  bar_mat->setState(TV_RS_LIGHTING, false);
  bar_mat->setState(TV_RS_BLENDING, true);
  bar_mat->setBlendingFactors(TV_BLEND_SRC_COLOR, TV_BLEND_ONE_MINUS_SRC_COLOR);
  tvHud* bkg = t->createHud("ProgressBarBkg_Hud");
  s.scene->addObject(bkg);
  bkg->addMaterial(bar_mat);
  bkg->setSize(float(width), 20);
  // For height 600 the y is 300 − 64.45 − 20 = 215.55. The bar below uses the same y at z 0, in
  // front of this background at −0.1.
  bkg->setPosition(0, height / 2 - 110.0f * height / 1024.0f - 20, -0.1f);
  bkg->setColor(0.3f, 0.2f, 0, 1);
  s.bar = t->createHud("ProgressBar_Hud");
  s.scene->addObject(s.bar);
  s.bar->addMaterial(bar_mat);
  s.bar->setSize(1, 14);
  s.bar->setPosition(1 - width / 2.0f, height / 2 - 110.0f * height / 1024.0f - 20, 0);
  s.bar->setColor(0.9f, 0.1f, 0, 1);
  // Vertices 1 and 3 are shifted by a fixed 0.62 × width (496 at width 800), so the bar's extent
  // does not depend on any run.
  s.bar->moveVertex(1, width * 0.62f, 0, 0);
  s.bar->moveVertex(3, width * 0.62f, 0, 0);

  // The copy is bounded by the buffer, so a longer name is cut rather than overrun.
  std::snprintf(s.font.name, sizeof(s.font.name), "%s", "Verdana");
  s.font.size = 12;
  tvRenderer::getInstance()->buildFont(&s.font);
  tvRenderer::getInstance()->setState(TV_RS_DITHER, false);

  // classifyMaterials runs once all materials exist. makeParticles comes last because it reads the
  // camera view applied here.
  s.camera->setOption(TV_CAMERA_UPDATE_PROJECTION, true);
  s.camera->setOption(TV_CAMERA_UPDATE_VIEWPORT, true);
  s.camera->setOption(TV_CAMERA_UPDATE_VIEW, true);
  s.camera->apply();
  tvMaterialMgr::getInstance()->classifyMaterials();
  makeParticles(s, particles);
  return true;
}

/// Renders one frame through the benchmark's passes.
inline void renderFrame(Scene& s, float dt) {
  tvRenderer* r = tvRenderer::getInstance();
  s.scene->update(dt);
  r->beginFrame(1);
  r->setClearColor(0, 0, 0, 1);
  r->clearColorBuffer();
  r->clearDepthBuffer();
  s.camera->setOption(TV_CAMERA_UPDATE_VIEW, true);
  s.camera->apply();
  // With the effect target active, the scene passes draw into it, so it is cleared too; the post
  // effect later draws it out.
  if (s.has_effect) {
    s.effect_target.activate();
    r->clearColorBuffer();
    r->clearDepthBuffer();
  }
  // Ambient pass.
  s.camera->apply();
  // The ambient pass writes depth with LEQUAL; the light pass then tests EQUAL against that depth.
  r->toggleAmbientPass();
  r->setGlobalAmbient(0, 0, 0, 1);
  r->setState(TV_RS_DEPTH_TEST, true);
  r->setState(TV_RS_DEPTH_WRITE, true);
  r->setDepthFunc(TV_DEPTH_LEQUAL);
  s.scene->render(dt, TV_PASS_AMBIENT);
  r->toggleAmbientPass();

  // Shadow pass.
  tvTexture* shadow_tex = s.shadow_target.getTexture(0);
  s.shadow_target.activate();
  // The current viewport is saved over these values and restored after the shadow pass, which uses
  // the shadow texture's size.
  int viewport[4] = {0, 0, 100, 100};
  r->getViewport(viewport);
  tvVector4 lp = s.light->getAbsolutePosition();
  tvVector4 ld = s.light->getDirection();
  s.shadow_camera->setViewport(0, 0, shadow_tex->getWidth(), shadow_tex->getHeight());
  s.shadow_camera->setPerspective(s.light->getShadowFov(), 1, s.light->getShadowNear(), s.light->getShadowFar());
  s.shadow_camera->setView(lp.xyz(), {ld.x, ld.y, ld.z}, {0, 1, 0});
  s.shadow_camera->update(dt);
  s.shadow_camera->apply();
  // The shadow camera's matrices are kept on the light for the light pass's texture matrix.
  s.light->setShadowViewMatrix(s.shadow_camera->getViewMatrix().m);
  s.light->setShadowProjectionMatrix(s.shadow_camera->getProjectionMatrix().m);
  r->beginDepthOnlyPass(1.1f, 4.0f);
  r->setState(TV_RS_CULL_FACE, true);
  // Front faces are culled while depth is drawn, then back-face culling is restored for the later
  // passes.
  r->setCullMode(TV_CULL_FRONT);
  s.scene->renderCamera(s.shadow_camera);
  s.scene->renderDepth(dt);
  r->endDepthOnlyPass();
  r->setCullMode(TV_CULL_BACK);
  r->setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  s.shadow_target.deactivate();
  // The effect target is activated again so that the light pass and the particles land in it too.
  if (s.has_effect) s.effect_target.activate();

  // Light pass.
  s.camera->apply();
  r->setGlobalAmbient(0, 0, 0, 1);
  s.light->setIndex(0);
  s.light->apply();
  r->setState(TV_RS_DEPTH_TEST, true);
  // EQUAL depth without depth writes, plus ONE, ONE blending, adds light only on surfaces the
  // ambient pass left in front, once each, on top of their ambient colour.
  r->setState(TV_RS_DEPTH_WRITE, false);
  r->setDepthFunc(TV_DEPTH_EQUAL);
  r->setState(TV_RS_BLENDING, true);
  r->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE);
  // A column-major matrix that scales by 0.5 and adds 0.5, taking [−1, 1] to [0, 1]. Multiplied
  // with the light's projection and view and the camera's inverse view, it maps eye-space points
  // to shadow-map coordinates.
  static const float bias[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
  r->setActiveTextureUnit(0);
  r->setState(TV_RS_TEXTURE_UNIT_2D, true);
  // The shadow texture goes on unit 0, the bump shader's shadowMap unit, with depth comparison on
  // only for this pass.
  r->bindTexture(shadow_tex);
  r->setDepthComparison(shadow_tex, true);
  r->setMatrixMode(TV_MATRIX_TEXTURE);
  r->loadMatrix(bias);
  r->multiplyMatrix(s.light->getShadowProjectionMatrix().m);
  r->multiplyMatrix(s.light->getShadowViewMatrix().m);
  r->multiplyMatrix(s.camera->getInverseViewMatrix().m);
  r->setMatrixMode(TV_MATRIX_MODELVIEW);
  s.scene->render(dt, TV_PASS_LIGHT);
  r->setDepthComparison(shadow_tex, false);
  r->setActiveTextureUnit(0);
  // The texture matrix is reset so that the particle and effect textures are not transformed by
  // the shadow mapping.
  r->setMatrixMode(TV_MATRIX_TEXTURE);
  r->loadIdentity();
  r->setMatrixMode(TV_MATRIX_MODELVIEW);
  r->setState(TV_RS_DEPTH_WRITE, true);
  r->setDepthFunc(TV_DEPTH_LEQUAL);
  r->setState(TV_RS_BLENDING, false);
  r->switchLightOff(s.light);

  // Particles.
  r->setShadowMap(0, -1);
  r->setActiveTextureUnit(0);
  r->bindTexture(s.particle_texture);
  // Particles keep the depth test but write no depth, so the scene hides them but they do not hide
  // each other. SRC_ALPHA, ONE adds them, and culling is off so both faces of a quad show.
  r->setState(TV_RS_DEPTH_WRITE, false);
  r->setState(TV_RS_BLENDING, true);
  r->setBlendingFactors(TV_BLEND_SRC_ALPHA, TV_BLEND_ONE);
  r->setState(TV_RS_CULL_FACE, false);
  r->setState(TV_RS_LIGHTING, false);
  r->useFixedFunction();
  r->drawParticles(s.num_particles, s.positions.data(), s.colors.data(), s.texcoords.data());
  r->setState(TV_RS_TEXTURE_UNIT_2D, false);
  r->setState(TV_RS_BLENDING, false);
  r->setState(TV_RS_DEPTH_WRITE, true);

  // Post effect.
  if (s.has_effect) {
    s.effect_target.deactivate();
    // sceneMap reads unit 0 and normalMap unit 1, the units loadShader gave the effect shader.
    r->setActiveTextureUnit(0);
    r->bindTexture(s.effect_target.getTexture(0));
    r->setActiveTextureUnit(1);
    r->bindTexture(s.effect_normal_map);
    s.effect->bind();
    r->drawFullScreenQuad(s.width, s.height, 2, 2);
    s.effect->unbind();
    r->setActiveTextureUnit(0);
  }

  // Overlay.
  r->beginText(0);
  s.font.x = 10;
  s.font.y = 10;
  s.font.color[0] = 1;
  s.font.color[1] = 1;
  s.font.color[2] = 0;
  // The FPS figure is a fixed 60, so this line does not vary with the run's speed.
  s.font.setText("%s - FPS=%d - Particles=%d - %s", "SwirlBench", 60, s.num_particles, "Software physics");
  r->drawFont(&s.font);
  s.font.y = 30;
  s.font.color[0] = s.font.color[1] = s.font.color[2] = 1;
  s.font.setText("Renderer: %s", r->getHardwareCaps()->getHardwareModelStr());
  r->drawFont(&s.font);
  r->endText(0);
  s.scene->endFrame(1);
}

/// Releases what build made (the engine objects stay with their managers).
inline void release(Scene& s) {
  // Only the two targets, the font and the scene are freed, and s.scene is set to null afterwards.
  s.shadow_target.destroy();
  s.effect_target.destroy();
  tvRenderer::getInstance()->releaseFont(&s.font);
  tvSceneMgr::getInstance()->destroyScene(s.scene);
  s.scene = nullptr;
}

}  // namespace reference
