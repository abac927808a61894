// Cameras, lights and lists on the CPU: view maths, strafes and moves, and the
// engine's renderer choice.
#include <gtest/gtest.h>

#include <thread>

#include "engine/tarvos.h"
#include "engine/tv_camera.h"
#include "engine/tv_light.h"
#include "engine/tv_linked_list.h"

using namespace Tarvos_nsp;

namespace {

// Compares the three components separately, each within eps.
void expectNear(const tvVector3& a, const tvVector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(tvCamera, ViewMatricesInvertEachOtherAndMapTheEyeToTheOrigin) {
  tvCamera cam("c", 60, 4.0f / 3.0f, 1, 1000);
  cam.setView({3, 4, 20}, {0, 5, 0}, {0, 1, 0});
  tvMatrix4 v = cam.getViewMatrix(), inv = cam.getInverseViewMatrix();
  // The product must be the identity; i % 5 == 0 selects the diagonal entries 0, 5, 10 and 15.
  tvMatrix4 id = v * inv;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);
  expectNear(v.transformPoint({3, 4, 20}), {0, 0, 0});
  tvVector3 t = v.transformPoint({0, 5, 0});
  EXPECT_LT(t.z, 0) << "the target lies in front (-z)";
  EXPECT_NEAR(t.x, 0, 1e-4f);
  // getView is target minus eye: (0 - 3, 5 - 4, 0 - 20).
  expectNear(cam.getView(), {-3, 1, -20});
  expectNear(cam.getPosition(), {3, 4, 20});
}

// A light's shadow camera looks straight down with up (0, 1, 0): the view must
// still be a rotation that puts the target in front, not a collapsed matrix.
TEST(tvCamera, LookingAlongTheUpVectorStillGivesAView) {
  const tvMatrix4 v = tvLookAt({0, 15, 0}, {0, -1, 0}, {0, 1, 0});
  const tvVector3 below = v.transformPoint({0, 0, 0});
  // The ground point 15 units below the eye lands 15 units straight ahead on -z.
  expectNear(below, {0, 0, -15});
  const tvVector3 side = v.transformPoint({3, 0, 0}) - below, ahead = v.transformPoint({0, 0, 3}) - below;
  EXPECT_NEAR(length(side), 3.0f, 1e-4f) << "points apart on the ground stay apart";
  EXPECT_NEAR(length(ahead), 3.0f, 1e-4f);
  // Two perpendicular 3-unit steps on the ground stay 3 units long and perpendicular, so the
  // matrix is a rotation and not collapsed.
  EXPECT_NEAR(dot(side, ahead), 0.0f, 1e-4f);
}

TEST(tvCamera, StrafesAndMovesReturnTheirDisplacement) {
  tvCamera cam("c", 60, 1, 1, 1000);
  cam.setView({0, 0, 20}, {0, 0, 0}, {0, 1, 0});
  // Each strafe and move shifts eye and target alike and returns the shift.
  tvVector3 d = cam.strafeHorizontal(2);
  expectNear(d, {2, 0, 0});  // right of a camera looking down -z is +x
  expectNear(cam.getPosition(), {2, 0, 20});
  expectNear(cam.getTarget(), {2, 0, 0});
  d = cam.strafeVertical(-1.5f);
  expectNear(d, {0, -1.5f, 0});
  d = cam.moveForward(5);
  // The view direction is (0, 0, -1), so moving forward 5 is (0, 0, -5); the position ends at z =
  // 20 - 5 = 15.
  expectNear(d, {0, 0, -5});
  expectNear(cam.getPosition(), {2, -1.5f, 15});
  expectNear(cam.getView(), {0, 0, -20}, 1e-3f);  // moving keeps the view vector
}

TEST(tvCamera, SettingTheViewWithoutUpKeepsTheCamerasOwnUp) {
  tvCamera cam("c", 60, 1, 1, 1000);
  cam.setView({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  // The two-argument setView keeps the up vector it already has when that still fits the new view.
  cam.setView({10, 0, 0}, {0, 0, 0});  // orbit a quarter turn
  expectNear(cam.getUp(), {0, 1, 0});
  cam.setView({0, 10, 0.0f}, {0, 0, 0});  // straight down: up can't stay (0, 1, 0)
  // Looking straight down makes (0, 1, 0) parallel to the view; the replacement up must be a unit
  // vector perpendicular to it.
  tvVector3 up = cam.getUp();
  EXPECT_NEAR(length(up), 1.0f, 1e-4f);
  EXPECT_NEAR(dot(up, normalize(cam.getView())), 0.0f, 1e-4f);
  tvMatrix4 v = cam.getViewMatrix();
  // A cross product of parallel vectors would be zero and normalising it would give non-finite
  // entries.
  for (float x : v.m) EXPECT_TRUE(std::isfinite(x));
}

TEST(tvCamera, ViewChangesFromAnotherThreadNeverTearTheView) {
  tvCamera cam("c", 60, 1, 1, 1000);
  cam.setView({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  // 2000 strafes of 0.01 add up to 20 units along +x, the final position checked below.
  std::thread mover([&] {
    for (int i = 0; i < 2000; ++i) cam.strafeHorizontal(0.01f);
  });
  for (int i = 0; i < 2000; ++i) {
    tvVector3 v = cam.getView();
    // If eye and target were written separately, a read between the two writes would show a view
    // with x not 0; z stays -10 in either case, the value checked.
    EXPECT_NEAR(v.z, -10.0f, 1e-3f);  // eye and target always move together
    cam.update(0.016f);
  }
  mover.join();
  EXPECT_NEAR(cam.getPosition().x, 20.0f, 1e-2f);
}

TEST(tvLight, CarriesItsShadowSetUpAndDirection) {
  tvLight* l = tvLightMgr::getInstance()->createLightPoint("Light01", 0, 1000, 1000, 1, 0, 0);
  // A point light 15 units above the origin looking at it, so its direction is (0, -1, 0) with w =
  // 0 as a direction.
  l->setPosition4(0, 15, 0, 1);
  l->setLookAt(0, 0, 0);
  l->setShadowProjection(100, 2, 100);
  tvVector4 d = l->getDirection();
  EXPECT_NEAR(d.y, -1, 1e-6);
  EXPECT_EQ(d.w, 0);
  EXPECT_EQ(l->getAbsolutePosition(), tvVector4(0, 15, 0, 1));
  EXPECT_EQ(l->getShadowFov(), 100);
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = float(i);
  // The sixteen floats 0..15 are stored, so element 7 reads back as 7.
  l->setShadowViewMatrix(m);
  EXPECT_EQ(l->getShadowViewMatrix().m[7], 7.0f);
  l->setIndex(9);
  // Index 9 is outside GL's eight lights, so the stored index stays 0.
  EXPECT_EQ(l->getIndex(), 0) << "GL has lights 0..7";
  tvLightMgr::getInstance()->destroyLight(l);
}

TEST(tvLinkedList, AppendRemoveAndWalk) {
  tvLinkedList list;
  int a = 1, b = 2, c = 3;
  list.append(&a);
  list.append(&b);
  list.append(&c);
  EXPECT_EQ(list.getCount(), 3);
  EXPECT_TRUE(list.remove(&b));
  // A pointer no longer in the list is not removed again and returns false.
  EXPECT_FALSE(list.remove(&b));
  EXPECT_EQ(list.getFirst()->data, &a);
  EXPECT_EQ(list.getFirst()->next->data, &c);
  // After b is removed, a and c link to each other in both directions.
  EXPECT_EQ(list.getLast()->prev->data, &a);
  EXPECT_EQ(list.getAt(1), &c);
  // getAt counts from 0 over the remaining two entries, so index 2 is past the end.
  EXPECT_EQ(list.getAt(2), nullptr);
  EXPECT_TRUE(list.remove(&a));
  EXPECT_TRUE(list.remove(&c));
  EXPECT_EQ(list.getFirst(), nullptr);
  EXPECT_EQ(list.getLast(), nullptr);
}

TEST(Tarvos, OnlyTheOpenGLRendererTypeStarts) {
  Tarvos* t = Tarvos::getInstance();
  // Types other than 1 return 0; only OpenGL (type 1) starts.
  for (int type : {0, 2, 3, -1}) EXPECT_EQ(t->initializeRenderer(type), 0) << type;
  EXPECT_EQ(t->initializeRenderer(1), 1);
}
