#pragma once
// The engine's enumerations. Callers pass them as plain numbers, so every
// value here is fixed: changing one changes what a caller's number means.

namespace Tarvos_nsp {

/// Status of engine operations: 0 is success.
enum TV_RETURN_CODE { TV_OK = 0, TV_FAIL = 1 };

/// Renderer back ends; only OpenGL exists.
enum TV_RENDERER_TYPE { TV_RENDERER_OPENGL = 1 };

/// Switchable renderer states (tvRenderer::setState, tvMaterial::setState).
enum TV_RENDERER_STATE {
  TV_RS_DITHER = 1,            ///< colour dithering (switched off for the overlay font)
  TV_RS_LIGHTING = 2,          ///< fixed-function lighting
  TV_RS_NORMALIZE = 3,         ///< renormalise normals after the model-view transform
  TV_RS_TEXTURING = 8,         ///< materials bind their textures; on the renderer, 2D texturing of the active unit
  TV_RS_TEXTURE_UNIT_2D = 10,  ///< 2D texturing of the active texture unit
  TV_RS_CULL_FACE = 17,        ///< face culling (mode from setCullMode)
  TV_RS_DEPTH_TEST = 18,       ///< depth test (function from setDepthFunc)
  TV_RS_DEPTH_WRITE = 19,      ///< depth writes
  TV_RS_BLENDING = 21,         ///< blending (factors from setBlendingFactors)
  TV_RS_MATERIALS = 25,        ///< meshes apply their materials when drawn; off for depth-only passes
  TV_RS_POLYGON_OFFSET = 30,   ///< polygon offset of filled faces (values from setPolygonOffset)
  TV_RS_STENCIL_TEST = 37,     ///< stencil test
  TV_RS_ALPHA_TEST = 38,       ///< alpha test (fragments with alpha 0 dropped)
  TV_RS_SCISSOR_TEST = 39,     ///< scissor test
  TV_RS_MULTISAMPLE = 40,      ///< multisample rasterisation
};

/// Blending factors (tvRenderer::setBlendingFactors, tvMaterial::setBlendingFactors).
enum TV_BLENDING_FACTOR {
  TV_BLEND_ZERO = 0,
  TV_BLEND_ONE = 1,
  TV_BLEND_SRC_ALPHA = 2,
  TV_BLEND_DST_ALPHA = 3,
  TV_BLEND_ONE_MINUS_DST_ALPHA = 4,
  TV_BLEND_ONE_MINUS_SRC_ALPHA = 5,
  TV_BLEND_DST_COLOR = 6,
  TV_BLEND_ONE_MINUS_DST_COLOR = 7,
  TV_BLEND_SRC_COLOR = 8,
  TV_BLEND_ONE_MINUS_SRC_COLOR = 9,
  TV_BLEND_SRC_ALPHA_SATURATE = 10,
};

/// Faces a polygon mode or colour-material setting applies to.
enum TV_FACE_TYPE { TV_FACE_FRONT = 0, TV_FACE_BACK = 1, TV_FACE_FRONT_AND_BACK = 2 };

/// How polygons are rasterised.
enum TV_POLYGON_MODE { TV_POLYGON_POINT = 0, TV_POLYGON_LINE = 1, TV_POLYGON_FILL = 2 };

/// Which material colour follows the vertex colour (tvRenderer::setColorMaterial).
enum TV_COLOR_MATERIAL {
  TV_COLOR_MATERIAL_OFF = 0,
  TV_COLOR_MATERIAL_AMBIENT = 1,
  TV_COLOR_MATERIAL_DIFFUSE = 2,
  TV_COLOR_MATERIAL_AMBIENT_AND_DIFFUSE = 3,
};

/// Faces removed by culling (tvRenderer::setCullMode).
enum TV_CULL_MODE { TV_CULL_BACK = 0, TV_CULL_NONE = 1, TV_CULL_FRONT = 2 };

/// Depth comparison functions (tvRenderer::setDepthFunc).
enum TV_DEPTH_FUNC {
  TV_DEPTH_NEVER = 0,
  TV_DEPTH_LESS = 1,
  TV_DEPTH_LEQUAL = 2,
  TV_DEPTH_GREATER = 3,
  TV_DEPTH_GEQUAL = 4,
  TV_DEPTH_EQUAL = 5,
  TV_DEPTH_NOTEQUAL = 6,
  TV_DEPTH_ALWAYS = 7,
};

/// Matrix stacks (tvRenderer::setMatrixMode).
enum TV_MATRIX_MODE { TV_MATRIX_PROJECTION = 2, TV_MATRIX_MODELVIEW = 3, TV_MATRIX_TEXTURE = 4 };

/// Texture pixel formats (tvTexture::convertToPixelFormat, tvRenderTarget::createColorTarget).
enum TV_PIXEL_FORMAT {
  TV_PF_L8 = 0,        ///< one channel, luminance
  TV_PF_R8G8B8 = 1,    ///< three channels
  TV_PF_R8G8B8A8 = 2,  ///< four channels with alpha
  TV_PF_DEPTH24 = 3,   ///< depth texture
  TV_PF_X8R8G8B8 = 4,  ///< colour target: RGB, alpha stored but not meaningful
};

/// Channel type of a colour target.
enum TV_FLOAT_FORMAT { TV_FF_UNSIGNED_BYTE = 3, TV_FF_HALF_FLOAT = 4, TV_FF_FLOAT = 5 };

/// Slots of a material's GPU shaders.
enum TV_GPU_SHADER_TYPE {
  TV_SHADER_LIGHT_PASS = 0,    ///< used by render pass 1 (per-light, additive)
  TV_SHADER_AMBIENT_PASS = 1,  ///< used by render pass 2 (ambient)
};

/// Scene render passes (tvScene::render).
enum TV_RENDER_PASS { TV_PASS_LIGHT = 1, TV_PASS_AMBIENT = 2 };

/// Camera options (tvCamera::setOption): each marks part of the camera for recomputation at the next apply.
enum TV_CAMERA_OPTION {
  TV_CAMERA_UPDATE_PROJECTION = 29,
  TV_CAMERA_UPDATE_VIEWPORT = 30,
  TV_CAMERA_UPDATE_VIEW = 31,
};

/// Object options (tvObject::setOption). All are debugging or optional aids: off gives the plain picture.
enum TV_OBJECT_OPTION {
  TV_OBJ_SHOW_BOUNDS = 5,      ///< draw the bounding box as lines
  TV_OBJ_BILLBOARD = 9,        ///< turn the object to face the camera
  TV_OBJ_SHOW_NORMALS = 18,    ///< draw vertex normals as lines
  TV_OBJ_SHOW_TANGENTS = 19,   ///< draw vertex tangents as lines
};

/// Per-vertex data a mesh generates and draws (tvMesh::setVertexData).
enum TV_VERTEX_DATA {
  TV_VD_NORMAL = 0,
  TV_VD_TEXCOORD1 = 1,  ///< second texture coordinate set (a copy of the first, untiled)
  TV_VD_TEXCOORD0 = 2,
  TV_VD_TANGENT = 3,    ///< tangent, attribute "vTangent"
  TV_VD_BINORMAL = 4,   ///< reserved: the shaders derive the binormal from normal and tangent
  TV_VD_COLOR = 11,
};

/// Mesh options (tvMesh::setMeshOption).
enum TV_MESH_OPTION {
  TV_MESH_KEEP_CPU_COPY = 18,  ///< keep vertex arrays in memory after upload (they are kept anyway for queries)
};

/// Mesh-data options (tvMesh::setMeshDataOption).
enum TV_MESH_DATA_OPTION {
  TV_MESH_DATA_STATIC = 10,  ///< geometry does not change: kept in GPU buffers uploaded once
};

/// GPU makers as tvHardwareCaps::getGPUVendor reports them.
enum TV_GPU_VENDOR { TV_GPU_OTHER = 0, TV_GPU_NVIDIA = 1, TV_GPU_ATI = 2, TV_GPU_INTEL = 3 };

/// Kinds of scene objects.
enum TV_OBJECT_TYPE { TV_OBJECT_MESH = 0, TV_OBJECT_HUD = 1, TV_OBJECT_LIGHT = 2, TV_OBJECT_CAMERA = 3 };

}  // namespace Tarvos_nsp
