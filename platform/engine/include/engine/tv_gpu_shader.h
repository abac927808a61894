#pragma once
// GPU shaders: a vertex and a pixel program in GLSL 1.10/1.20, read from
// files and linked into one program. Attribute bindings made after the link
// take effect through a relink at the next bind. Render thread.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Tarvos_nsp {

/// A linked vertex + pixel program.
class tvGpuShader {
public:
  /// `name` may be null (unnamed).
  explicit tvGpuShader(const char* name);
  ~tvGpuShader();
  tvGpuShader(const tvGpuShader&) = delete;
  tvGpuShader& operator=(const tvGpuShader&) = delete;

  const char* getName() const { return name_.c_str(); }
  /// Compiles the vertex program in `file_name`. 0 on success; 1 with the
  /// reason in getVertexShaderLog (missing file, compile errors).
  int loadVertexShaderFromFile(const char* file_name);
  /// Compiles the pixel program and links it with the vertex program. 0 on
  /// success; 1 with the compile or link errors in getPixelShaderLog.
  int loadPixelShaderFromFile(const char* file_name);
  /// Compile log of the vertex program ("" when clean).
  const char* getVertexShaderLog() const { return vertex_log_.c_str(); }
  /// Compile and link log of the pixel program ("" when clean).
  const char* getPixelShaderLog() const { return pixel_log_.c_str(); }
  /// Binds vertex attribute `name` to `index` (applied by a relink when already linked).
  void bindAttributeLocation(const char* name, int index);
  /// Makes the program current (relinking first when bindings changed). 0 on success.
  int bind();
  /// Returns to the fixed-function pipeline.
  void unbind();
  /// Sets sampler uniform `name` to texture unit `unit` (binds the program). 0, or 1 when unknown.
  int setSampler(const char* name, int unit);
  /// Sets a float uniform of 1..4 components (binds the program). 0, or 1 when unknown.
  int setUniform(const char* name, const float* values, int components);
  /// GL program name (0 until linked).
  unsigned getProgram() const { return program_; }
  bool isLinked() const { return linked_; }
  /// Forgets GL names (context gone).
  void releaseGpu();

private:
  int link(std::string& log);
  std::string name_;
  unsigned vertex_ = 0, pixel_ = 0, program_ = 0;
  bool linked_ = false, relink_ = false;
  std::string vertex_log_, pixel_log_;
  std::vector<std::pair<std::string, int>> attributes_;
};

/// GPU shader manager singleton: shaders by name, owned here.
class tvGPUShaderMgr {
public:
  /// The one instance; created on first use, never destroyed.
  static tvGPUShaderMgr* getInstance();
  /// A new shader named `name` (an existing one of that name is returned); null on failure.
  tvGpuShader* createGPUShader(const char* name);
  /// The object named `name`, null when none.
  tvGpuShader* getGPUShader(const char* name);
  /// Destroys one object (null or unknown pointers are ignored).
  void destroyGPUShader(tvGpuShader* shader);
  /// Destroys every object this manager owns.
  void destroyAll();
  /// Forgets every GL name (the context is gone); objects remake them when next used.
  void releaseGpuAll();

private:
  tvGPUShaderMgr() = default;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tvGpuShader>> shaders_;
};

}  // namespace Tarvos_nsp
