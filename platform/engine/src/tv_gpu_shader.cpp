/*
 * Loads vertex and pixel shader source from files under the engine data path, compiles each stage
 * into a GL shader object and links them into a program, keeping a log for each stage.
 * readShaderSource refuses files that are not regular, are over 1 MiB or contain NUL bytes before
 * GL sees them. Linking happens when a pixel shader loads after a vertex shader, or lazily in bind
 * when the program is unlinked or attribute bindings changed. setSampler and setUniform call bind
 * first. tvGPUShaderMgr owns shaders and returns the existing one for a repeated name.
 */
#include "engine/tv_gpu_shader.h"

#include <epoxy/gl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/tarvos.h"
#include "engine/tv_renderer.h"
#include "engine/tv_trace_mgr.h"
#include "render_internal.h"
#include "shader_source.h"

namespace Tarvos_nsp {

namespace detail {

// The limit is 1 MiB and is checked after each 4 KiB chunk, so reading stops at most one chunk
// past it.
constexpr long kMaxSourceBytes = 1 << 20;

bool readShaderSource(const char* path, std::string& out, std::string& error) {
  if (!path) {
    error = "no file name";
    return false;
  }
  // Opened without waiting, so a FIFO can't block the loader before it is refused.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // fstat runs on the open descriptor, so the checked file is the one that is read; directories,
  // devices and FIFOs are refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = std::string(path) + " is not a regular file";
    return false;
  }
  // Once fdopen succeeds, the FILE owns the descriptor and fclose closes it; before that, the
  // descriptor must be closed directly.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  out.clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
    out.append(buf, n);
    if (long(out.size()) > kMaxSourceBytes) {
      std::fclose(f);
      error = std::string(path) + " is larger than 1 MiB";
      return false;
    }
  }
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which may change it.
  const int read_errno = errno;
  std::fclose(f);
  if (failed) {
    error = std::string("cannot read ") + path + ": " + std::strerror(read_errno);
    return false;
  }
  // glShaderSource is given c_str with no lengths, so an embedded NUL would cut the source short;
  // such files are refused.
  if (out.find('\0') != std::string::npos) {
    error = std::string(path) + " is not text";
    return false;
  }
  return true;
}

}  // namespace detail

namespace {

std::string shaderLog(GLuint shader) {
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  // The reported length includes the terminator, so 0 or 1 means there is no log.
  if (len <= 1) return {};
  std::string log(size_t(len), '\0');
  glGetShaderInfoLog(shader, len, nullptr, log.data());
  // The string is cut at the first NUL, which drops the terminator GL wrote.
  log.resize(std::strlen(log.c_str()));
  return log;
}

std::string programLog(GLuint program) {
  GLint len = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
  if (len <= 1) return {};
  std::string log(size_t(len), '\0');
  glGetProgramInfoLog(program, len, nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

// Compiles `source` as a new shader object; 0 with `log` on failure.
GLuint compile(GLenum type, const std::string& source, const char* path, std::string& log) {
  GLuint s = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  log = shaderLog(s);
  if (!ok) {
    if (log.empty()) log = "compilation failed";
    // The log is prefixed with the name as the caller gave it, not the resolved data path.
    log = std::string(path) + ": " + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

tvGpuShader::tvGpuShader(const char* name) : name_(name ? name : "") {}

tvGpuShader::~tvGpuShader() {
  // Without a current context the GL names cannot be deleted and are left alone.
  if (!detail::hasCurrentContext()) return;
  // The program is taken out of use through the renderer before it is deleted.
  if (program_ && tvRenderer::getInstance()->isStarted()) tvRenderer::getInstance()->useProgram(0);
  if (program_) glDeleteProgram(program_);
  if (vertex_) glDeleteShader(vertex_);
  if (pixel_) glDeleteShader(pixel_);
}

void tvGpuShader::releaseGpu() {
  // The names are forgotten without being deleted, for use after the context that owned them has
  // gone; startupRenderer reaches this through releaseGpuAll.
  vertex_ = pixel_ = program_ = 0;
  linked_ = false;
}

int tvGpuShader::loadVertexShaderFromFile(const char* file_name) {
  std::string source;
  // On failure the previous vertex_ stays in place and the error replaces vertex_log_.
  if (!detail::readShaderSource(Tarvos::getInstance()->dataFilePath(file_name).c_str(), source, vertex_log_)) return 1;
  GLuint s = compile(GL_VERTEX_SHADER, source, file_name, vertex_log_);
  if (!s) return 1;
  if (vertex_) glDeleteShader(vertex_);
  vertex_ = s;
  linked_ = false;
  return 0;
}

int tvGpuShader::loadPixelShaderFromFile(const char* file_name) {
  std::string source;
  if (!detail::readShaderSource(Tarvos::getInstance()->dataFilePath(file_name).c_str(), source, pixel_log_)) return 1;
  GLuint s = compile(GL_FRAGMENT_SHADER, source, file_name, pixel_log_);
  if (!s) return 1;
  if (pixel_) glDeleteShader(pixel_);
  pixel_ = s;
  linked_ = false;
  if (!vertex_) return 0;  // linked once the vertex program arrives (at bind)
  std::string log;
  // With both stages present, the program links at once, so link errors show up in pixel_log_ at
  // load time.
  if (link(log) != 0) {
    pixel_log_ += log;
    return 1;
  }
  return 0;
}

int tvGpuShader::link(std::string& log) {
  if (!vertex_ || !pixel_) {
    log = "link: vertex or pixel program missing";
    return 1;
  }
  if (!program_) {
    program_ = glCreateProgram();
    glAttachShader(program_, vertex_);
    glAttachShader(program_, pixel_);
  } else {
    // Programs reloaded since the last link: attach the current objects.
    GLuint attached[4];
    // Shader objects that are no longer current are detached, and the current ones are attached
    // only if missing, so repeated links never attach twice.
    GLsizei count = 0;
    glGetAttachedShaders(program_, 4, &count, attached);
    for (GLsizei i = 0; i < count; ++i)
      if (attached[i] != vertex_ && attached[i] != pixel_) glDetachShader(program_, attached[i]);
    bool has_v = false, has_p = false;
    for (GLsizei i = 0; i < count; ++i) {
      has_v |= attached[i] == vertex_;
      has_p |= attached[i] == pixel_;
    }
    if (!has_v) glAttachShader(program_, vertex_);
    if (!has_p) glAttachShader(program_, pixel_);
  }
  // Attribute bindings take effect only at link time, so every stored binding is applied again
  // before each link.
  for (auto& [attr, index] : attributes_) glBindAttribLocation(program_, GLuint(index), attr.c_str());
  glLinkProgram(program_);
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  log = programLog(program_);
  linked_ = ok != 0;
  // relink_ is cleared even when linking fails; bind still retries, because linked_ stays false.
  relink_ = false;
  if (!linked_) {
    if (log.empty()) log = "link failed";
    log = "link: " + log;
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_SHADER, "tvGpuShader::link: %s: %s", name_.c_str(), log.c_str());
    return 1;
  }
  return 0;
}

void tvGpuShader::bindAttributeLocation(const char* name, int index) {
  // Only indices 0 to 15 are accepted; anything else is ignored.
  if (!name || index < 0 || index > 15) return;
  for (auto& a : attributes_)
    if (a.first == name) {
      // Setting the same index again does not force a relink.
      if (a.second == index) return;
      a.second = index;
      relink_ = true;
      return;
    }
  attributes_.emplace_back(name, index);
  relink_ = true;
}

int tvGpuShader::bind() {
  if (!linked_ || relink_) {
    std::string log;
    if (link(log) != 0) return 1;
  }
  tvRenderer::getInstance()->useProgram(program_);
  return 0;
}

void tvGpuShader::unbind() { tvRenderer::getInstance()->useProgram(0); }

int tvGpuShader::setSampler(const char* name, int unit) {
  // bind also makes the program current through the renderer, which glUniform needs; an unknown
  // uniform name returns 1.
  if (!name || bind() != 0) return 1;
  GLint loc = glGetUniformLocation(program_, name);
  if (loc < 0) return 1;
  glUniform1i(loc, unit);
  return 0;
}

int tvGpuShader::setUniform(const char* name, const float* v, int components) {
  if (!name || !v || components < 1 || components > 4 || bind() != 0) return 1;
  GLint loc = glGetUniformLocation(program_, name);
  if (loc < 0) return 1;
  switch (components) {
    case 1: glUniform1fv(loc, 1, v); break;
    case 2: glUniform2fv(loc, 1, v); break;
    case 3: glUniform3fv(loc, 1, v); break;
    default: glUniform4fv(loc, 1, v); break;
  }
  return 0;
}

// ---- manager ----

tvGPUShaderMgr* tvGPUShaderMgr::getInstance() {
  static tvGPUShaderMgr* instance = new tvGPUShaderMgr();
  return instance;
}

tvGpuShader* tvGPUShaderMgr::createGPUShader(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A repeated name returns the existing shader; a null name always creates a new one.
  if (name)
    for (auto& s : shaders_)
      if (std::strcmp(s->getName(), name) == 0) return s.get();
  shaders_.push_back(std::make_unique<tvGpuShader>(name));
  return shaders_.back().get();
}

tvGpuShader* tvGPUShaderMgr::getGPUShader(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : shaders_)
    if (std::strcmp(s->getName(), name) == 0) return s.get();
  return nullptr;
}

void tvGPUShaderMgr::destroyGPUShader(tvGpuShader* shader) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(shaders_, [&](auto& s) { return s.get() == shader; });
}

void tvGPUShaderMgr::destroyAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  shaders_.clear();
}

void tvGPUShaderMgr::releaseGpuAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : shaders_) s->releaseGpu();
}

}  // namespace Tarvos_nsp
