/*
 * Turns mouse messages into cDemo camera operations. Coordinates are unpacked from lparam; the
 * button-down handler records the pan origin, raises state index 2 and starts the orbit drag. Move
 * events act only while that state is 1.
 */
#include "app/demo_input.h"

#include <cmath>

#include "demo/c_demo.h"
#include "engine/tv_camera.h"
#include "engine/tv_scene.h"
#include "os/message_queue.h"

namespace swirl {
namespace {

// The int16_t cast keeps the sign: a low word of 0xFFFF yields -1, not 65535.
int32_t xOf(intptr_t lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }
int32_t yOf(intptr_t lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }

}  // namespace

void onLeftButtonDown(cDemo& demo, uintptr_t, intptr_t lparam) {
  demo.pan_last_x = xOf(lparam);
  demo.pan_last_y = yOf(lparam);
  // This flag is what onMouseMove checks before it pans or orbits.
  demo.setState(2, 1);
  demo.beginDrag(xOf(lparam), yOf(lparam));
}

void onLeftButtonUp(cDemo& demo, uintptr_t, intptr_t) { demo.setState(2, 0); }

void onRightButton(cDemo&, uintptr_t, intptr_t) {}

void onMouseWheel(cDemo& demo, uintptr_t wparam, intptr_t) {
  if (!demo.scene) return;
  Tarvos_nsp::tvCamera* camera = demo.scene->getActiveCamera();
  if (!camera) return;
  // Only the sign of the delta matters; each message is one step whatever its size.
  int16_t delta = static_cast<int16_t>((wparam >> 16) & 0xFFFF);
  if (delta > 0) {
    Tarvos_nsp::tvVector3 p = camera->getPosition();
    // Distance from the origin: position (6, 8, 0) has length 10 and still zooms in, (3, 4, 0) has
    // length 5 and does not.
    if (std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) >= 10.0f) demo.zoomCamera(1.0f, -1);
  } else if (delta < 0) {
    demo.zoomCamera(1.0f, 1);
  }
}

void onMouseMove(cDemo& demo, uintptr_t wparam, intptr_t lparam) {
  if (demo.getState(2) != 1) return;
  if (wparam & os::MK_CONTROL)
    demo.dragPan(xOf(lparam), yOf(lparam));
  else
    demo.drag(xOf(lparam), yOf(lparam));
}

}  // namespace swirl
