// The scene drawn frozen, for a check that draws the same picture again and
// again and compares it with the first: the same passes as a frame (ambient,
// per light a shadow map and a light pass, the particles) into a target of
// the caller's, from a camera of its own so that the live camera, which the
// mouse moves on the main thread, is never touched. Nothing here depends on
// the time: no scene update, no fluid step, no progress bar, no overlay.

#include "demo/c_demo.h"
#include "engine/tv_camera.h"
#include "engine/tv_light.h"
#include "engine/tv_render_target.h"
#include "engine/tv_renderer.h"
#include "engine/tv_scene.h"

namespace swirl {

using namespace Tarvos_nsp;

void cDemo::captureStill(DemoStill& still) const {
  const int32_t count = num_particles < max_particles ? (num_particles > 0 ? num_particles : 0) : max_particles;
  still.particles.assign(particles, particles + (particles ? count : 0));
  if (main_camera) {
    still.eye = main_camera->getPosition();
    still.target = main_camera->getTarget();
    still.up = main_camera->getUp();
  }
}

void cDemo::drawStill(const DemoStill& still, tvRenderTarget* target) {
  if (states[0] == 0 || target == nullptr || main_camera == nullptr) return;
  if (still_camera == nullptr) {
    still_camera = tvCameraMgr::getInstance()->createCameraPerspective("StillCamera", main_camera->getFov(),
                                                                       main_camera->getAspect(), 1, 2000);
    if (still_camera == nullptr) return;
  }
  still_camera->setViewport(0, 0, width, height);
  still_camera->setView(still.eye, still.target, still.up);
  still_camera->setOption(TV_CAMERA_UPDATE_PROJECTION, true);
  still_camera->setOption(TV_CAMERA_UPDATE_VIEWPORT, true);
  still_camera->setOption(TV_CAMERA_UPDATE_VIEW, true);
  still_camera->apply();

  tvRenderer* r = tvRenderer::getInstance();
  tvCamera* live_camera = scene->getActiveCamera();
  target->activate();
  r->setClearColor(0, 0, 0, 1);
  r->clearColorBuffer();
  r->clearDepthBuffer();
  scene->setActiveCamera(still_camera);

  LightPassContext context = lightPassContext();
  context.camera = still_camera;
  ambientPass(0.0f, &context);
  for (tvLinkedListNode* node = lights.getFirst(); node != nullptr; node = node->next) {
    tvLight* light = static_cast<tvLight*>(node->data);
    if (light == nullptr) continue;
    setPassLight(context, light);
    shadowPass(0.0f, &context);
    target->activate();
    lightPass(0.0f, &context);
  }

  // The frozen records stand in for the live ones while they are drawn.
  ParticleRecord* live = particles;
  const int32_t live_count = num_particles;
  particles = const_cast<ParticleRecord*>(still.particles.data());
  num_particles = static_cast<int32_t>(still.particles.size());
  drawParticlesSeenAlong(still_camera->getView(), 0.4f);
  particles = live;
  num_particles = live_count;

  target->deactivate();
  scene->setActiveCamera(live_camera);
  main_camera->setOption(TV_CAMERA_UPDATE_PROJECTION, true);
  main_camera->setOption(TV_CAMERA_UPDATE_VIEWPORT, true);
  main_camera->setOption(TV_CAMERA_UPDATE_VIEW, true);
  main_camera->apply();
}

}  // namespace swirl
