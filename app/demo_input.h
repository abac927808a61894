#pragma once
// The demo's mouse handlers, called by the main window with a mouse
// message's two parameters: x and y are lParam's low and high words (signed),
// the wheel's delta is wParam's high word. Index 2 of the demo's state table
// is 1 while the left button is held. Main thread; the camera operations
// they call guard the view the render thread draws.

#include <cstdint>

namespace swirl {

class cDemo;

/// Starts a drag at the cursor: pan origin, button state, rotate origin.
void onLeftButtonDown(cDemo& demo, uintptr_t wparam, intptr_t lparam);
/// Ends any drag.
void onLeftButtonUp(cDemo& demo, uintptr_t wparam, intptr_t lparam);
/// Does nothing (the right button has no use).
void onRightButton(cDemo& demo, uintptr_t wparam, intptr_t lparam);
/// One zoom step per message: towards the scene (refused within 10 units of the origin) or away.
void onMouseWheel(cDemo& demo, uintptr_t wparam, intptr_t lparam);
/// While the left button is held: pans with Control (MK_CONTROL in wparam), else orbits.
void onMouseMove(cDemo& demo, uintptr_t wparam, intptr_t lparam);

}  // namespace swirl
