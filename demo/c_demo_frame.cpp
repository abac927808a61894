// One frame of the demo: the benchmark orbit, the ambient pass, per light a
// shadow-map pass and an additive light pass, the fluid step and its
// particles, the post effect, the progress bar, the overlay text, present.
//
// With a "finalEffect" target the 3D image is drawn into it and reaches the
// window through the effect shader; without one it is drawn straight to the
// window. Divisions by a run length of 0 (a run the settings would never
// start) leave the bar and the percentage where they are instead of making
// infinities out of them.

#include <cmath>
#include <cstdio>

#include "demo/c_demo.h"
#include "engine/tarvos.h"
#include "engine/tv_camera.h"
#include "engine/tv_gpu_shader.h"
#include "engine/tv_hardware_caps.h"
#include "engine/tv_hud.h"
#include "engine/tv_light.h"
#include "engine/tv_material.h"
#include "engine/tv_render_target.h"
#include "engine/tv_renderer.h"
#include "engine/tv_scene.h"
#include "engine/tv_texture.h"

namespace swirl {

namespace {

using namespace Tarvos_nsp;

// Texture coordinates from eye space to the light's shadow map: scale by a half, shift by a half.
constexpr float kBias[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};

// Draws one frame of the demo, and applyCamera forces projection, viewport and view to be
// recomputed before applying a camera. frame moves the benchmark camera, updates the scene and
// clears the window, and, when effect_target exists, sends the 3D passes into that target. It
// builds one LightPassContext and runs ambientPass once. For each light it then runs setPassLight,
// shadowPass and lightPass, in that order. Physics, particles and postEffect follow; postEffect
// copies the effect target to the window through the shader. The progress bar and text come last,
// before present. Every pass leaves depth writes on and blending off when it finishes.
void applyCamera(tvCamera* camera) {
  camera->setOption(TV_CAMERA_UPDATE_PROJECTION, true);
  camera->setOption(TV_CAMERA_UPDATE_VIEWPORT, true);
  camera->setOption(TV_CAMERA_UPDATE_VIEW, true);
  camera->apply();
}

}  // namespace

void cDemo::frame(float dt) {
  // A zero first state entry skips everything, including the scene update and the present.
  if (states[0] == 0) return;
  tvRenderer* r = tvRenderer::getInstance();

  if (settings.run_mode == 1) {
    // The angle grows 10 degrees per second, and 0.0174533 turns degrees into radians. After 9 s
    // the angle is 90 degrees and the camera sits at (0, 5, 14): radius 10 around (0, 5, 4),
    // looking at (0, 2, 4).
    orbit_angle += 10.0f * dt;
    const float theta = orbit_angle * 0.0174533f;
    main_camera->setView({10.0f * std::cos(theta), 5.0f, 10.0f * std::sin(theta) + 4.0f}, {0, 2, 4}, {0, 1, 0});
  }
  scene->update(dt);

  r->beginFrame(1);
  r->setClearColor(0, 0, 0, 1);
  r->clearColorBuffer();
  r->clearDepthBuffer();
  // The first frame refreshes projection, viewport and view and classifies the materials once.
  // Later frames refresh only the view here.
  if (first_frame == 1) {
    applyCamera(main_camera);
    tvMaterialMgr::getInstance()->classifyMaterials();
    first_frame = 0;
  } else {
    main_camera->setOption(TV_CAMERA_UPDATE_VIEW, true);
    main_camera->apply();
  }
  scene->setActiveCamera(main_camera);

  // The 3D passes draw into this target, so it needs its own clear besides the window clear above.
  if (effect_target) {
    effect_target->activate();
    r->setClearColor(0, 0, 0, 1);
    r->clearColorBuffer();
    r->clearDepthBuffer();
  }

  // The context is built once per frame. setPassLight overwrites only its light fields, so every
  // light shares the camera and the shadow target.
  LightPassContext context = lightPassContext();
  ambientPass(dt, &context);
  for (tvLinkedListNode* node = lights.getFirst(); node != nullptr; node = node->next) {
    tvLight* light = static_cast<tvLight*>(node->data);
    // Null list entries are skipped.
    if (light == nullptr) continue;
    setPassLight(context, light);
    shadowPass(dt, &context);
    // shadowPass ends by deactivating the shadow target, so the effect target is activated again
    // here for the light pass to draw into.
    if (effect_target) effect_target->activate();
    lightPass(dt, &context);
  }

  // Physics runs only while not paused. Particles are drawn every frame, so a paused fluid stays
  // visible at its last positions.
  if (paused == 0) stepPhysX(dt);
  drawParticles(0.4f);

  // Coming after the particles, the effect covers them. Coming before the bar and the text, it
  // leaves those on top without the shader.
  postEffect();
  growProgressBar(dt);
  if (logo_hud) logo_hud->update(dt);
  if (physx_logo_hud) physx_logo_hud->update(dt);
  drawOverlay();
  scene->endFrame(1);
  Tarvos::getInstance()->displayCurrentRenderWindow();
}

// Fills the fields every pass shares: opaque black ambient, the main camera, the light list, and
// the shadow target with its first texture (null when there is no target). The light fields are
// left to setPassLight.
LightPassContext cDemo::lightPassContext() const {
  LightPassContext context;
  context.camera = main_camera;
  context.ambient_color = {0, 0, 0, 1};
  context.lights = const_cast<tvLinkedList*>(&lights);
  context.shadow_target = shadow_target;
  context.shadow_texture = shadow_target ? shadow_target->getTexture(0) : nullptr;
  context.shadow_camera = shadow_camera;
  return context;
}

void cDemo::setPassLight(LightPassContext& context, tvLight* light) {
  context.light = light;
  context.light_position = light->getAbsolutePosition();
  const tvVector4 d = light->getDirection();
  // w = 0 marks a direction. shadowPass passes it as the second argument of the shadow camera's
  // setView.
  context.light_direction = {d.x, d.y, d.z, 0};
}

void cDemo::postEffect() {
  // The redirect into the effect target ends even without a shader. In that case nothing copies
  // the 3D image to the window.
  if (effect_target == nullptr) return;
  effect_target->deactivate();
  if (effect_shader == nullptr) return;
  tvRenderer* r = tvRenderer::getInstance();
  // The 3D image goes on unit 0 and effect_normal_map on unit 1. Unit 0 is made active again at
  // the end so later binds land there.
  r->setActiveTextureUnit(0);
  r->bindTexture(effect_target->getTexture(0));
  r->setActiveTextureUnit(1);
  r->bindTexture(effect_normal_map);
  effect_shader->bind();
  r->drawFullScreenQuad(width, height, 2, 2);
  effect_shader->unbind();
  r->setActiveTextureUnit(0);
}

// Lays down the frame's depth with a LEQUAL test and depth writes on. The light passes then draw
// with EQUAL against exactly these depths. Listed ambient lights take indices 0, 1, 2 and so on.
void cDemo::ambientPass(float dt, LightPassContext* c) {
  if (c == nullptr || c->camera == nullptr) return;
  tvRenderer* r = tvRenderer::getInstance();
  applyCamera(c->camera);
  r->toggleAmbientPass();
  r->setGlobalAmbient(c->ambient_color.x, c->ambient_color.y, c->ambient_color.z, c->ambient_color.w);
  if (c->ambient_lights) {
    int index = 0;
    for (tvLinkedListNode* node = c->ambient_lights->getFirst(); node != nullptr; node = node->next) {
      if (tvLight* light = static_cast<tvLight*>(node->data)) {
        light->setIndex(index++);
        light->apply();
      }
    }
  }
  r->setState(TV_RS_DEPTH_TEST, true);
  r->setState(TV_RS_DEPTH_WRITE, true);
  r->setDepthFunc(TV_DEPTH_LEQUAL);
  scene->render(dt, TV_PASS_AMBIENT);
  r->toggleAmbientPass();
}

void cDemo::shadowPass(float dt, LightPassContext* c) {
  // All four are required. Without them the shadow map is skipped, but lightPass still runs.
  if (c == nullptr || c->shadow_target == nullptr || c->shadow_camera == nullptr || c->light == nullptr) return;
  tvRenderer* r = tvRenderer::getInstance();
  tvTexture* shadow = c->shadow_target->getTexture(0);
  c->shadow_target->activate();
  // The current viewport is saved and restored at the end, because the shadow camera sets the
  // viewport to the map size.
  int viewport[4] = {0, 0, 100, 100};
  r->getViewport(viewport);

  tvCamera* cam = c->shadow_camera;
  // The map is square in practice: the aspect is 1, and the size is 0x0 when the target has no
  // texture.
  cam->setViewport(0, 0, shadow ? shadow->getWidth() : 0, shadow ? shadow->getHeight() : 0);
  cam->setPerspective(c->light->getShadowFov(), 1, c->light->getShadowNear(), c->light->getShadowFar());
  cam->setView(c->light_position.xyz(), c->light_direction.xyz(), {0, 1, 0});
  cam->update(dt);
  cam->apply();
  // Storing the matrices on the light lets lightPass build its texture matrix from them.
  c->light->setShadowViewMatrix(cam->getViewMatrix().m);
  c->light->setShadowProjectionMatrix(cam->getProjectionMatrix().m);

  r->beginDepthOnlyPass(c->polygon_offset_factor, c->polygon_offset_units);
  r->setState(TV_RS_CULL_FACE, true);
  // Front faces are culled while depth alone is written with the context's polygon offset.
  r->setCullMode(TV_CULL_FRONT);
  scene->renderCamera(cam);
  scene->renderDepth(dt);
  r->endDepthOnlyPass();
  r->setCullMode(TV_CULL_BACK);
  r->setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  c->shadow_target->deactivate();
}

// Adds one light on top of the image. EQUAL depth with writes off touches only the surfaces the
// ambient pass left in front, and ONE, ONE blending sums the lights.
void cDemo::lightPass(float dt, LightPassContext* c) {
  if (c == nullptr || c->camera == nullptr || c->light == nullptr) return;
  tvRenderer* r = tvRenderer::getInstance();
  applyCamera(c->camera);
  r->setGlobalAmbient(0, 0, 0, 1);
  // Each pass uses a single light at index 0.
  c->light->setIndex(0);
  c->light->apply();
  r->setState(TV_RS_DEPTH_TEST, true);
  r->setState(TV_RS_DEPTH_WRITE, false);
  r->setDepthFunc(TV_DEPTH_EQUAL);
  r->setState(TV_RS_BLENDING, true);
  r->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE);
  tvTexture* shadow = c->shadow_texture;
  if (shadow) {
    r->setActiveTextureUnit(0);
    r->setState(TV_RS_TEXTURE_UNIT_2D, true);
    r->bindTexture(shadow);
    r->setDepthComparison(shadow, true);
    // The texture matrix is bias × shadow projection × shadow view × inverse camera view, taking
    // eye-space points through world space into the map's 0 to 1 range. A point at the centre of
    // the shadow clip space, (0, 0, 0), lands at (0.5, 0.5, 0.5).
    r->setMatrixMode(TV_MATRIX_TEXTURE);
    r->loadMatrix(kBias);
    r->multiplyMatrix(c->light->getShadowProjectionMatrix().m);
    r->multiplyMatrix(c->light->getShadowViewMatrix().m);
    r->multiplyMatrix(c->camera->getInverseViewMatrix().m);
    r->setMatrixMode(TV_MATRIX_MODELVIEW);
  }
  scene->render(dt, TV_PASS_LIGHT);
  // Comparison and texture matrix are undone so later drawing is not projected into the map.
  if (shadow) {
    r->setDepthComparison(shadow, false);
    r->setActiveTextureUnit(0);
    r->setMatrixMode(TV_MATRIX_TEXTURE);
    r->loadIdentity();
    r->setMatrixMode(TV_MATRIX_MODELVIEW);
  }
  // Returns to the depth and blend state that ambientPass sets.
  r->setState(TV_RS_DEPTH_WRITE, true);
  r->setDepthFunc(TV_DEPTH_LEQUAL);
  r->setState(TV_RS_BLENDING, false);
  r->switchLightOff(c->light);
}

void cDemo::growProgressBar(float dt) {
  if (settings.run_mode != 1 || progress_bar == nullptr) return;
  float step = 0.0f;
  // Time based: width / (max_time in seconds) × dt. For example, width 1280 and max_time 60000
  // give about 21.3 px per second. Frame based: width / max_frames per frame, so 1280 / 1000 =
  // 1.28 px.
  if (settings.time_based == 1) {
    if (settings.max_time > 0)
      step = static_cast<float>(static_cast<double>(width) / (static_cast<double>(settings.max_time) * 0.001) * dt);
  } else if (settings.max_frames > 0) {
    step = static_cast<float>(width) / static_cast<float>(settings.max_frames);
  }
  // Only vertices 3 and 1 move, so the other two stay put and the bar widens.
  progress_bar->moveVertex(3, step, 0, 0);
  progress_bar->moveVertex(1, step, 0, 0);
  if (progress_bar_bkg) progress_bar_bkg->update(dt);
  progress_bar->update(dt);
}

void cDemo::updateTemperatureLine() {
  // A reading of zero or less stops all refreshes. A missing reader stores 0, which has the same
  // effect.
  if (gpu_temperature <= 0.0f) return;
  // The counter climbs from 0 to 20 and then a reading happens, so the value refreshes once every
  // 21 calls.
  if (temperature_counter == 20) {
    gpu_temperature = machine.read_temperature ? machine.read_temperature() : 0.0f;
    const float fahrenheit = machine.to_fahrenheit ? machine.to_fahrenheit(gpu_temperature) : 0.0f;
    std::snprintf(temperature_text, sizeof temperature_text, "GPU Temperature: %d \xB0" "C / %d \xB0" "F",
                  static_cast<int>(gpu_temperature), static_cast<int>(fahrenheit));
    temperature_counter = 0;
  } else {
    ++temperature_counter;
  }
}

void cDemo::drawOverlay() {
  tvRenderer* r = tvRenderer::getInstance();
  // Both lambdas change the one shared font, so position and colour carry over to later lines.
  auto line = [&](int x, int y) {
    font.x = x;
    font.y = y;
    r->drawFont(&font);
  };
  auto colour = [&](float red, float green, float blue) {
    font.color[0] = red;
    font.color[1] = green;
    font.color[2] = blue;
  };
  const bool benchmark = settings.run_mode == 1;

  r->beginText(0);
  colour(1, 1, 0);
  font.setText("%s - FPS=%d - Particles=%d - %s", "PhysX SwirlBench", stats.fps_current, num_particles,
               hardware_physx ? "Hardware PhysX" : "Software PhysX");
  line(10, 10);
  colour(1, 1, 1);
  font.setText("FPS: Min=%d - Avg=%d - Max=%d", stats.fps_min, stats.fps_avg, stats.fps_max);
  line(10, 30);
  font.setText(benchmark ? "Run Mode: Benchmarking - MSAA=%dX - Frames=%lu - Time=%lu sec"
                         : "Run Mode: Stability Test - MSAA=%dX - Frames=%lu - Time=%lu sec",
               msaa_samples, static_cast<unsigned long>(stats.frames),
               static_cast<unsigned long>(stats.elapsed_ms / 1000));
  line(10, 50);
  font.setText("Renderer: %s", r->getHardwareCaps()->getHardwareModelStr());
  line(10, 70);

  // For example, 30000 of 60000 ms gives 50 percent. A maximum of 0 leaves 0. This branch returns
  // early, so benchmark mode never shows the temperature, pause or stability lines.
  if (benchmark) {
    double done = 0.0;
    if (settings.time_based == 1 && settings.max_time > 0)
      done = static_cast<double>(stats.elapsed_ms) / static_cast<double>(static_cast<uint32_t>(settings.max_time));
    else if (settings.time_based != 1 && settings.max_frames > 0)
      done = static_cast<double>(stats.frames) / static_cast<double>(static_cast<uint32_t>(settings.max_frames));
    font.setText("%d percent", static_cast<int>(done * 100.0));
    line(width / 2 - 100, 100);
    r->endText(0);
    return;
  }

  // The line shows whenever the reading before this frame's refresh was positive.
  int pause_y = 90;
  const bool temperature_shown = gpu_temperature > 0.0f;
  updateTemperatureLine();
  if (temperature_shown) {
    font.setText("%s", temperature_text);
    line(10, 90);
    pause_y = 110;
  }
  font.setText(paused ? "Toggle PhysX simulation: press [P] - Status: pause"
                      : "Toggle PhysX simulation: press [P] - Status: running");
  line(10, pause_y);
  // The stability line is drawn only when the text is non-empty.
  if (stability_text[0] != '\0') {
    font.setText("%s", stability_text);
    line(10, pause_y + 20);
  }
  r->endText(0);
}

}  // namespace swirl
