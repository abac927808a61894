/*
 * Meshes keep an interleaved array of kFloatsPerVertex floats per vertex: position, normal, two UV
 * sets, tangent and RGBA color. Alongside it sit a triangle index list and a material index per
 * triangle. The plane, sphere and box generators rebuild that geometry on the CPU and mark both
 * the GPU copy and the material groups stale. build sorts triangles by material into contiguous
 * groups. upload runs build when needed, then copies the tiled vertices and the indices into two
 * buffer objects. draw uploads when stale, binds client arrays and issues one glDrawElements per
 * group.
 */
#include "engine/tv_mesh.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "engine/tv_trace_mgr.h"

namespace Tarvos_nsp {
namespace {

constexpr float kPi = 3.14159265358979f;
// The cap on segments per side keeps vertex and index counts far below uint32_t limits: a
// 4096x4096 grid has about 16.8 million vertices.
constexpr int kMaxSegments = 4096;

bool validSegments(int a) { return a >= 1 && a <= kMaxSegments; }
bool validSize(float s) { return std::isfinite(s) && s > 0.0f; }

}  // namespace

tvMesh::tvMesh(const char* name) : tvObject(name, TV_OBJECT_MESH) {
  // Normals, the first UV set, tangents and colors are on by default. The second UV set stays off
  // until setVertexData enables it.
  vertex_data_ = (1u << TV_VD_NORMAL) | (1u << TV_VD_TEXCOORD0) | (1u << TV_VD_TANGENT) | (1u << TV_VD_COLOR);
}

tvMesh::~tvMesh() { releaseGpu(); }

void tvMesh::clearGeometry() {
  vertices_.clear();
  indices_.clear();
  face_material_.clear();
  local_bounds_.reset();
  // Tiling returns to 1 on both units, so a fresh shape does not inherit the previous shape's
  // texture scale.
  tiling_[0][0] = tiling_[0][1] = tiling_[1][0] = tiling_[1][1] = 1.0f;
  gpu_dirty_ = groups_dirty_ = true;
}

void tvMesh::addGrid(const tvVector3& center, const tvVector3& u_axis, float u_len, const tvVector3& v_axis,
                     float v_len, int segs_u, int segs_v) {
  // The face normal is u x v, so the order of the axes decides which way the grid faces. With unit
  // axes the normal is unit length.
  tvVector3 n = cross(u_axis, v_axis);
  // base offsets the new indices past vertices already in the array, which lets createBox append
  // six grids to one mesh.
  uint32_t base = static_cast<uint32_t>(vertices_.size() / kFloatsPerVertex);
  for (int j = 0; j <= segs_v; ++j) {
    float t = float(j) / float(segs_v);
    for (int i = 0; i <= segs_u; ++i) {
      float s = float(i) / float(segs_u);
      // s and t run from 0 to 1 across the grid, placing points from -len/2 to +len/2 around
      // center. Both UV sets get (s, t), and the tangent is u_axis.
      tvVector3 p = center + u_axis * ((s - 0.5f) * u_len) + v_axis * ((t - 0.5f) * v_len);
      float v[kFloatsPerVertex] = {p.x, p.y, p.z, n.x, n.y, n.z, s, t, s, t,
                                   u_axis.x, u_axis.y, u_axis.z, 1, 1, 1, 1};
      vertices_.insert(vertices_.end(), v, v + kFloatsPerVertex);
      local_bounds_.addPoint(p);
    }
  }
  uint32_t row = static_cast<uint32_t>(segs_u + 1);
  for (int j = 0; j < segs_v; ++j)
    for (int i = 0; i < segs_u; ++i) {
      // Each cell splits into triangles a-b-c and b-d-c, where c and d are one row up. For segs_u
      // = 2, row = 3, so cell (0, 0) uses 0, 1, 3 and 1, 4, 3.
      uint32_t a = base + j * row + i, b = a + 1, c = a + row, d = c + 1;
      uint32_t tri[6] = {a, b, c, b, d, c};
      indices_.insert(indices_.end(), tri, tri + 6);
    }
  // New faces get material -1. resize leaves the materials of earlier grids' faces untouched.
  face_material_.resize(indices_.size() / 3, -1);
}

bool tvMesh::createPlane(float width, float depth, int segs_x, int segs_z, float tile_u, float tile_v) {
  if (!validSize(width) || !validSize(depth) || !validSegments(segs_x) || !validSegments(segs_z) ||
      !std::isfinite(tile_u) || !std::isfinite(tile_v)) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvMesh::createPlane: bad size %gx%g or segments %dx%d",
                                        width, depth, segs_x, segs_z);
    return false;
  }
  clearGeometry();
  // u along +x, v along -z: N x T = y x x = -z.
  addGrid({0, 0, 0}, {1, 0, 0}, width, {0, 0, -1}, depth, segs_x, segs_z);
  // Tiling is stored for unit 0 only and applied at upload; it is not baked into the vertices.
  tiling_[0][0] = tile_u;
  tiling_[0][1] = tile_v;
  return true;
}

bool tvMesh::createSphere(float radius, int segs_around, int segs_up) {
  if (!validSize(radius) || !validSegments(segs_around) || !validSegments(segs_up) || segs_around < 3 ||
      segs_up < 2) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvMesh::createSphere: bad radius %g or segments %dx%d",
                                        radius, segs_around, segs_up);
    return false;
  }
  clearGeometry();
  for (int j = 0; j <= segs_up; ++j) {
    float v = float(j) / float(segs_up);
    float theta = v * kPi;  // 0 at the top
    float st = std::sin(theta), ct = std::cos(theta);
    for (int i = 0; i <= segs_around; ++i) {
      float u = float(i) / float(segs_around);
      float phi = u * 2.0f * kPi;
      float sp = std::sin(phi), cp = std::cos(phi);
      tvVector3 n{st * cp, ct, st * sp};
      // The sphere rests on y = 0 with its centre at (0, radius, 0). Theta 0 gives the top at y =
      // 2r, and theta pi gives the bottom at y = 0.
      tvVector3 p = n * radius + tvVector3{0, radius, 0};
      // The tangent (-sin phi, 0, cos phi) is the derivative of the position along phi, pointing
      // around the equator.
      float vert[kFloatsPerVertex] = {p.x, p.y, p.z, n.x, n.y, n.z, u, v, u, v, -sp, 0, cp, 1, 1, 1, 1};
      vertices_.insert(vertices_.end(), vert, vert + kFloatsPerVertex);
      local_bounds_.addPoint(p);
    }
  }
  // Each ring has segs_around+1 vertices because the seam vertex is duplicated, once with u = 0
  // and once with u = 1.
  uint32_t row = static_cast<uint32_t>(segs_around + 1);
  for (int j = 0; j < segs_up; ++j)
    for (int i = 0; i < segs_around; ++i) {
      uint32_t a = j * row + i, b = a + 1, c = a + row, d = c + 1;
      // At the poles one triangle of each quad collapses to zero area. The top row therefore keeps
      // only b-d-c, and the bottom row only a-b-c.
      if (j != 0) indices_.insert(indices_.end(), {a, b, c});
      if (j != segs_up - 1) indices_.insert(indices_.end(), {b, d, c});
    }
  face_material_.assign(indices_.size() / 3, -1);
  return true;
}

bool tvMesh::createBox(float sx, float sy, float sz, int segs_x, int segs_y, int segs_z) {
  if (!validSize(sx) || !validSize(sy) || !validSize(sz) || !validSegments(segs_x) || !validSegments(segs_y) ||
      !validSegments(segs_z)) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvMesh::createBox: bad size %gx%gx%g or segments", sx, sy,
                                        sz);
    return false;
  }
  clearGeometry();
  float hx = sx * 0.5f, hy = sy * 0.5f, hz = sz * 0.5f;
  // Each face: centre, u axis (tangent), v axis = n x u.
  addGrid({0, 0, hz}, {1, 0, 0}, sx, {0, 1, 0}, sy, segs_x, segs_y);     // +z
  addGrid({0, 0, -hz}, {-1, 0, 0}, sx, {0, 1, 0}, sy, segs_x, segs_y);   // -z
  // addGrid takes the normal as u x v. For +x that is (0,0,-1) x (0,1,0) = (1,0,0), pointing out
  // of the box, and each face's axes are chosen the same way.
  addGrid({hx, 0, 0}, {0, 0, -1}, sz, {0, 1, 0}, sy, segs_z, segs_y);    // +x
  addGrid({-hx, 0, 0}, {0, 0, 1}, sz, {0, 1, 0}, sy, segs_z, segs_y);    // -x
  addGrid({0, hy, 0}, {1, 0, 0}, sx, {0, 0, -1}, sz, segs_x, segs_z);    // +y
  addGrid({0, -hy, 0}, {1, 0, 0}, sx, {0, 0, 1}, sz, segs_x, segs_z);    // -y
  return true;
}

void tvMesh::beginVertexData(int) {}

void tvMesh::setVertexData(int which, bool on, int) {
  if (which < 0 || which >= 32) return;
  if (on)
    vertex_data_ |= 1u << which;
  else
    vertex_data_ &= ~(1u << which);
}

void tvMesh::endVertexData(int) { gpu_dirty_ = true; }

bool tvMesh::hasVertexData(int which) const { return which >= 0 && which < 32 && ((vertex_data_ >> which) & 1); }

void tvMesh::setMeshOption(int option, bool on) {
  if (option < 0 || option >= 32) return;
  // Unlike setMeshDataOption, this does not mark the buffers stale.
  mesh_options_ = on ? (mesh_options_ | 1u << option) : (mesh_options_ & ~(1u << option));
}

void tvMesh::setMeshDataOption(int option, bool on) {
  if (option < 0 || option >= 32) return;
  data_options_ = on ? (data_options_ | 1u << option) : (data_options_ & ~(1u << option));
  // Data options such as TV_MESH_DATA_STATIC choose the buffer usage hint, so changing one forces
  // a re-upload.
  gpu_dirty_ = true;
}

bool tvMesh::getMeshDataOption(int option) const {
  return option >= 0 && option < 32 && ((data_options_ >> option) & 1);
}

void tvMesh::setTextureTiling(int unit, float u, float v) {
  if (unit < 0 || unit > 1 || !std::isfinite(u) || !std::isfinite(v)) return;
  tiling_[unit][0] = u;
  tiling_[unit][1] = v;
  gpu_dirty_ = true;
}

void tvMesh::setVertexColors(float r, float g, float b, float a) {
  // Overwrites the color of every existing vertex. Vertices made later by a generator start white
  // again.
  for (size_t i = 0; i < vertices_.size(); i += kFloatsPerVertex) {
    vertices_[i + kColor] = r;
    vertices_[i + kColor + 1] = g;
    vertices_[i + kColor + 2] = b;
    vertices_[i + kColor + 3] = a;
  }
  gpu_dirty_ = true;
}

void tvMesh::setFaceMaterial(int face, tvMaterial* material) {
  if (face < 0 || face >= getNumFaces() || !material) return;
  int index = -1;
  // The material keeps its slot if it is already in the object's list; otherwise it is appended.
  // Either way a repeated material does not grow the list.
  for (int i = 0; i < getNumMaterials(); ++i)
    if (materials_[i] == material) index = i;
  if (index < 0) index = addMaterial(material);
  face_material_[face] = index;
  // Only the groups go stale here; draw sees groups_dirty_ and rebuilds them through upload.
  groups_dirty_ = true;
}

int tvMesh::getFaceMaterialIndex(int face) const {
  if (face < 0 || face >= getNumFaces()) return -1;
  return face_material_[face];
}

int tvMesh::build() {
  // Order the triangles by material so each material is one draw.
  size_t faces = face_material_.size();
  std::vector<uint32_t> order(faces);
  for (size_t i = 0; i < faces; ++i) order[i] = static_cast<uint32_t>(i);
  // stable_sort keeps triangles that share a material in their original order, and faces with -1
  // (no material) sort first.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return face_material_[a] < face_material_[b]; });
  std::vector<uint32_t> sorted(indices_.size());
  std::vector<int32_t> sorted_mat(faces);
  for (size_t i = 0; i < faces; ++i) {
    for (int k = 0; k < 3; ++k) sorted[i * 3 + k] = indices_[order[i] * 3 + k];
    sorted_mat[i] = face_material_[order[i]];
  }
  indices_.swap(sorted);
  face_material_.swap(sorted_mat);
  groups_.clear();
  // Each group records its first index and its index count. Sorted materials [-1, -1, 0] give {-1,
  // 0, 6} and {0, 6, 3}.
  for (size_t i = 0; i < faces; ++i) {
    if (groups_.empty() || groups_.back().material_index != face_material_[i])
      groups_.push_back({face_material_[i], static_cast<uint32_t>(i * 3), 0});
    groups_.back().count += 3;
  }
  groups_dirty_ = false;
  gpu_dirty_ = true;
  return 0;
}

void tvMesh::getPlaneEquation(float& a, float& b, float& c, float& d) const {
  a = b = c = d = 0;
  // Only the first triangle is used, offset by the object position, so the result fits flat meshes
  // such as a plane. (a, b, c) is its unit normal, and d makes a*x + b*y + c*z + d = 0 hold on it.
  if (indices_.size() < 3) return;
  auto pos = [&](uint32_t i) {
    const float* v = &vertices_[size_t(i) * kFloatsPerVertex];
    return tvVector3{v[0], v[1], v[2]} + position_;
  };
  tvVector3 p0 = pos(indices_[0]), p1 = pos(indices_[1]), p2 = pos(indices_[2]);
  tvVector3 n = normalize(cross(p1 - p0, p2 - p0));
  a = n.x;
  b = n.y;
  c = n.z;
  d = -dot(n, p0);
}

void tvMesh::getBoundingVolume(tvBoundingVolume& volume) const {
  volume.reset();
  if (local_bounds_.isEmpty()) return;
  // Only the object position shifts the local box; no rotation or scale is applied here.
  volume.addPoint(local_bounds_.getMin() + position_);
  volume.addPoint(local_bounds_.getMax() + position_);
}

void tvMesh::releaseGpu() {
  // The buffers belong to a context that may be gone; forget the names.
  vbo_ = ibo_ = 0;
  gpu_dirty_ = true;
}

void tvMesh::upload() {
  // build reorders indices_, so it has to run before the index buffer is filled.
  if (groups_dirty_) build();
  if (!vbo_) glGenBuffers(1, &vbo_);
  if (!ibo_) glGenBuffers(1, &ibo_);
  // The usage hint is static draw when TV_MESH_DATA_STATIC is set, otherwise dynamic draw.
  GLenum usage = getMeshDataOption(TV_MESH_DATA_STATIC) ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // Tiling scales the texture coordinates of the uploaded copy only.
  std::vector<float> tiled(vertices_);
  // For example, tiling (2, 3) turns UV0 (0.5, 0.5) into (1, 1.5) in the buffer, while vertices_
  // keeps 0.5.
  for (size_t i = 0; i < tiled.size(); i += kFloatsPerVertex) {
    tiled[i + kUv0] *= tiling_[0][0];
    tiled[i + kUv0 + 1] *= tiling_[0][1];
    tiled[i + kUv1] *= tiling_[1][0];
    tiled[i + kUv1 + 1] *= tiling_[1][1];
  }
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(tiled.size() * sizeof(float)), tiled.data(), usage);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(uint32_t)), indices_.data(), usage);
  gpu_dirty_ = false;
}

void tvMesh::draw(bool depth_only, bool (*apply)(int, void*), void* user) {
  if (indices_.empty()) return;
  // A missing vertex buffer also forces an upload. This covers the first draw and any draw after
  // releaseGpu.
  if (gpu_dirty_ || groups_dirty_ || !vbo_) {
    upload();
  } else {
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  }
  const GLsizei stride = kFloatsPerVertex * sizeof(float);
  // With a buffer bound, the pointer arguments are byte offsets into it, so off turns a float
  // count into a byte offset.
  auto off = [](int floats) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(floats * sizeof(float))); };
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, off(kPos));
  // Depth-only passes feed positions and nothing else.
  bool normals = !depth_only && hasVertexData(TV_VD_NORMAL);
  bool uv0 = !depth_only && hasVertexData(TV_VD_TEXCOORD0);
  bool uv1 = !depth_only && hasVertexData(TV_VD_TEXCOORD1);
  bool tangents = !depth_only && hasVertexData(TV_VD_TANGENT);
  bool colors = !depth_only && hasVertexData(TV_VD_COLOR);
  if (normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, off(kNormal));
  }
  if (uv0) {
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, off(kUv0));
  }
  if (uv1) {
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, off(kUv1));
  }
  if (tangents) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, off(kTangent));
  }
  if (colors) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, stride, off(kColor));
  } else {
    // Without a color array, the current color is set to opaque white so earlier color state does
    // not tint the mesh.
    glColor4f(1, 1, 1, 1);
  }
  for (const Group& g : groups_) {
    // apply can prepare the group's material and return false to skip that group. With no
    // callback, every group is drawn.
    if (apply && !apply(g.material_index, user)) continue;
    // The last argument is a byte offset into the bound index buffer: first_index 6 becomes offset
    // 24.
    glDrawElements(GL_TRIANGLES, GLsizei(g.count), GL_UNSIGNED_INT, reinterpret_cast<const void*>(uintptr_t(g.first_index) * sizeof(uint32_t)));
  }
  // Arrays are switched off and the buffers unbound, so later fixed-function or client-array draws
  // start from a plain state.
  if (colors) glDisableClientState(GL_COLOR_ARRAY);
  if (tangents) glDisableVertexAttribArray(1);
  if (uv1) {
    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (uv0) {
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (normals) glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace Tarvos_nsp
