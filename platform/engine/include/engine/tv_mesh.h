#pragma once
// Triangle meshes. Geometry is built and kept on the CPU, so a mesh can be
// made, placed and queried (plane equation, bounds) without a GL context;
// the GPU buffers are created at the first draw on the render thread.
//
// Texture coordinates follow the tangent frame: u grows along the tangent T,
// v along B = N x T, which is what the bump-mapping shaders assume.

#include <cstdint>
#include <vector>

#include "engine/tv_bounding_volume.h"
#include "engine/tv_object.h"

namespace Tarvos_nsp {

/// A triangle mesh with per-face materials. Render thread, except the CPU-side
/// builders and queries, which any one thread may call before the mesh is drawn.
class tvMesh : public tvObject {
public:
  /// Floats per vertex in the interleaved layout below.
  static constexpr int kFloatsPerVertex = 17;
  /// Offsets (in floats) of each attribute within a vertex.
  static constexpr int kPos = 0, kNormal = 3, kUv0 = 6, kUv1 = 8, kTangent = 10, kColor = 13;

  /// `name` may be null (unnamed).
  explicit tvMesh(const char* name);
  ~tvMesh() override;

  /// Flat plane in the local x-z plane, normal +y, centred on the origin:
  /// `width` along x, `depth` along z, `segs_x` × `segs_z` cells, texture
  /// coordinates repeated `tile_u` × `tile_v` times. False on a bad size.
  bool createPlane(float width, float depth, int segs_x, int segs_z, float tile_u = 1, float tile_v = 1);
  /// Sphere of `radius` resting on its position: the local centre is (0, radius, 0),
  /// so it matches a collider placed radius above the object. False on a bad size.
  bool createSphere(float radius, int segs_around, int segs_up);
  /// Box of full extents sx, sy, sz centred on the origin, each side split into segments.
  bool createBox(float sx, float sy, float sz, int segs_x, int segs_y, int segs_z);

  /// Opens a vertex-format description (the switches below); `lod` must be 0.
  void beginVertexData(int lod);
  /// Chooses whether a vertex attribute (TV_VERTEX_DATA) is drawn; `set` is the texture set (0).
  void setVertexData(int which, bool on, int set);
  /// Closes the description; the next draw uses the new format.
  void endVertexData(int lod);
  bool hasVertexData(int which) const;

  /// Mesh options (TV_MESH_OPTION); stored, with no effect on the picture.
  void setMeshOption(int option, bool on);
  /// Mesh-data options (TV_MESH_DATA_OPTION); 10 keeps the geometry in static GPU buffers.
  void setMeshDataOption(int option, bool on);
  bool getMeshDataOption(int option) const;

  /// Repeats the texture coordinates of set `unit` (0 or 1) `u` × `v` times (scales them).
  void setTextureTiling(int unit, float u, float v);
  /// Sets every vertex colour (default white).
  void setVertexColors(float r, float g, float b, float a);

  /// Number of triangles.
  int getNumFaces() const { return static_cast<int>(indices_.size() / 3); }
  int getNumVertices() const { return static_cast<int>(vertices_.size() / kFloatsPerVertex); }
  /// Gives face `face` the material `material` (added to the object's material list
  /// when new). Out-of-range faces are ignored.
  void setFaceMaterial(int face, tvMaterial* material);
  /// Material index (into the object's list) of `face`; -1 when none.
  int getFaceMaterialIndex(int face) const;

  /// Finishes the geometry after the builders and switches: bounds, material groups. Returns 0.
  int build();

  /// The plane of the mesh's first face in world space: a·x + b·y + c·z + d = 0,
  /// (a, b, c) of length 1 and pointing to the front side. Zeros when the mesh has no face.
  void getPlaneEquation(float& a, float& b, float& c, float& d) const;
  /// Fills `volume` with the world-space bounds (local bounds moved by the position).
  void getBoundingVolume(tvBoundingVolume& volume) const;

  /// Interleaved vertices (kFloatsPerVertex floats each), local space, texture coordinates untiled.
  const std::vector<float>& vertices() const { return vertices_; }
  /// Triangle indices, three per face.
  const std::vector<uint32_t>& indices() const { return indices_; }

  /// Draws the mesh on the render thread: uploads its buffers when needed, then
  /// calls `apply(material_index, user)` before each material group (unless null)
  /// and draws it. `depth_only` draws positions only. Internal to the scene.
  void draw(bool depth_only, bool (*apply)(int material_index, void* user), void* user);
  /// Forgets GPU buffers (their context is gone); they are made again at the next draw.
  void releaseGpu();

private:
  void clearGeometry();
  void addGrid(const tvVector3& center, const tvVector3& u_axis, float u_len, const tvVector3& v_axis, float v_len,
               int segs_u, int segs_v);
  void upload();

  std::vector<float> vertices_;
  std::vector<uint32_t> indices_;
  std::vector<int32_t> face_material_;
  uint32_t vertex_data_ = 0;  // bit per TV_VERTEX_DATA
  uint32_t mesh_options_ = 0;
  uint32_t data_options_ = 0;
  float tiling_[2][2] = {{1, 1}, {1, 1}};
  tvBoundingVolume local_bounds_;

  struct Group {
    int material_index;
    uint32_t first_index;
    uint32_t count;
  };
  std::vector<Group> groups_;
  unsigned vbo_ = 0, ibo_ = 0;
  bool gpu_dirty_ = true;
  bool groups_dirty_ = true;
};

}  // namespace Tarvos_nsp
