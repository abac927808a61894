// Mesh geometry on the CPU: no GL context is needed to build, place and query.
#include <gtest/gtest.h>

#include "engine/tarvos.h"
#include "engine/tv_mesh.h"

using namespace Tarvos_nsp;

// The plane's normal is +y, so d is minus the y of the position: y of 0, 2 and -5 give d of 0, -2
// and 5, whatever x and z are.
TEST(tvMesh, PlaneEquationFollowsPosition) {
  tvMesh* ground = Tarvos::getInstance()->createMesh("GroundMesh");
  ASSERT_NE(ground, nullptr);
  ASSERT_TRUE(ground->createPlane(100, 100, 10, 10, 4, 4));
  // 200 is 10 × 10 × 2, two triangles for each cell of a 10 by 10 grid.
  EXPECT_EQ(ground->getNumFaces(), 200);
  struct Case { tvVector3 pos; float d; } cases[] = {{{0, 0, 0}, 0}, {{3, 2, -1}, -2}, {{0, -5, 0}, 5}};
  for (auto& c : cases) {
    ground->setPosition(c.pos.x, c.pos.y, c.pos.z);
    float a, b, cc, d;
    ground->getPlaneEquation(a, b, cc, d);
    EXPECT_NEAR(a, 0, 1e-6);
    EXPECT_NEAR(b, 1, 1e-6);
    EXPECT_NEAR(cc, 0, 1e-6);
    EXPECT_NEAR(d, c.d, 1e-6);
    EXPECT_EQ(ground->getPosition(), c.pos);
  }
}

TEST(tvMesh, BoundsOfBoxAndSphere) {
  // Built without the engine, from CPU data only.
  tvMesh box(nullptr);
  ASSERT_TRUE(box.createBox(0.5f, 1, 0.5f, 4, 4, 4));
  box.setPosition(0, 0.5f, -10);
  tvBoundingVolume bv;
  box.getBoundingVolume(bv);
  // Sizes equal the arguments 0.5, 1, 0.5; with position y 0.5 and size 1 the minimum y is 0, so
  // the box is centred on its position.
  EXPECT_NEAR(bv.getSize().x, 0.5f, 1e-6);
  EXPECT_NEAR(bv.getSize().y, 1.0f, 1e-6);
  EXPECT_NEAR(bv.getSize().z, 0.5f, 1e-6);
  EXPECT_NEAR(bv.getMin().y, 0.0f, 1e-6);
  // 6 sides × 4 × 4 cells × 2 triangles = 192 faces.
  EXPECT_EQ(box.getNumFaces(), 6 * 4 * 4 * 2);

  tvMesh sphere(nullptr);
  ASSERT_TRUE(sphere.createSphere(2, 20, 20));
  sphere.setPosition(0, 2, 4);
  sphere.getBoundingVolume(bv);
  EXPECT_NEAR(bv.getMin().y, 2.0f, 1e-5);  // rests on its position
  // 6 is the position's y of 2 plus the diameter 4.
  EXPECT_NEAR(bv.getMax().y, 6.0f, 1e-5);
}

TEST(tvMesh, NormalsAndTangentsFormAFrameOnEveryBuilder) {
  tvMesh meshes[3] = {tvMesh(nullptr), tvMesh(nullptr), tvMesh(nullptr)};
  ASSERT_TRUE(meshes[0].createPlane(4, 4, 2, 2));
  ASSERT_TRUE(meshes[1].createSphere(1, 8, 6));
  ASSERT_TRUE(meshes[2].createBox(1, 2, 3, 1, 2, 3));
  for (tvMesh& m : meshes) {
    const auto& v = m.vertices();
    const auto& idx = m.indices();
    for (size_t f = 0; f < idx.size(); f += 3) {
      auto P = [&](uint32_t i) { const float* p = &v[i * tvMesh::kFloatsPerVertex]; return tvVector3{p[0], p[1], p[2]}; };
      // The edge cross product of each triangle must point the same way as the first vertex's
      // stored normal, and the tangent must stay perpendicular to that normal.
      tvVector3 face_n = cross(P(idx[f + 1]) - P(idx[f]), P(idx[f + 2]) - P(idx[f]));
      const float* a = &v[idx[f] * tvMesh::kFloatsPerVertex];
      tvVector3 n{a[tvMesh::kNormal], a[tvMesh::kNormal + 1], a[tvMesh::kNormal + 2]};
      tvVector3 t{a[tvMesh::kTangent], a[tvMesh::kTangent + 1], a[tvMesh::kTangent + 2]};
      EXPECT_GT(dot(face_n, n), 0) << "front faces are counter-clockwise seen from the normal";
      EXPECT_NEAR(dot(n, t), 0, 1e-4);
    }
  }
}

TEST(tvMesh, BadSizesAreRefusedAndFacesTakeMaterials) {
  tvMesh m("bad");
  // Zero sizes, a negative radius and an oversized subdivision are refused, leaving no faces.
  EXPECT_FALSE(m.createPlane(0, 1, 1, 1));
  EXPECT_FALSE(m.createPlane(1, 1, 0, 1));
  EXPECT_FALSE(m.createSphere(-1, 8, 8));
  EXPECT_FALSE(m.createBox(1, 1, 1, 1, 100000, 1));
  EXPECT_EQ(m.getNumFaces(), 0);
  float a = 9, b = 9, c = 9, d = 9;
  m.getPlaneEquation(a, b, c, d);
  // Seeded with 9, the outputs must be overwritten so that they sum to 0 on an empty mesh.
  EXPECT_EQ(a + b + c + d, 0);
  ASSERT_TRUE(m.createPlane(1, 1, 1, 1));
  auto* mat = reinterpret_cast<tvMaterial*>(&m);  // only compared, never used
  m.setFaceMaterial(0, mat);
  // Index 5 lies beyond the two faces of a one-cell plane; face 1 stays at -1 and only one
  // material is counted.
  m.setFaceMaterial(5, mat);
  EXPECT_EQ(m.getFaceMaterialIndex(0), 0);
  EXPECT_EQ(m.getFaceMaterialIndex(1), -1);
  EXPECT_EQ(m.getNumMaterials(), 1);
  EXPECT_EQ(m.build(), 0);
}
