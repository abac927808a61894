// The debug-output callback runs on the thread that made the failing call
// (output is synchronous), which is the one thread the context belongs to,
// so the kept messages need no lock; they are capped so that a driver that
// complains every frame cannot grow them without bound between reads.

#include "engine/tv_gl_check.h"

#include <epoxy/gl.h>

#include <cstdio>

namespace Tarvos_nsp {

namespace {

constexpr size_t kMostKept = 32;

thread_local std::vector<std::string> debug_messages;

void GLAPIENTRY onDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                               const void*) {
  if (type != GL_DEBUG_TYPE_ERROR || debug_messages.size() >= kMostKept || message == nullptr) return;
  debug_messages.emplace_back(message, length >= 0 ? static_cast<size_t>(length) : std::char_traits<char>::length(message));
}

}  // namespace

std::vector<uint32_t> takeGlErrors() {
  std::vector<uint32_t> errors;
  for (GLenum e = glGetError(); e != GL_NO_ERROR && errors.size() < kMostKept; e = glGetError()) errors.push_back(e);
  return errors;
}

std::string glErrorName(uint32_t code) {
  switch (code) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "GL_ERROR_0x%04X", static_cast<unsigned>(code));
      return text;
    }
  }
}

bool enableGlDebugOutput() {
  if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) return false;
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(onDebugMessage, nullptr);
  return true;
}

std::vector<std::string> takeGlDebugMessages() {
  std::vector<std::string> out;
  out.swap(debug_messages);
  return out;
}

}  // namespace Tarvos_nsp
