#pragma once
// What the driver says went wrong, for programs that check their own
// drawing: the GL error flags, the debug-output messages of contexts that
// have them (GL 4.3 or KHR_debug). Every call needs the calling thread's
// current context.

#include <cstdint>
#include <string>
#include <vector>

namespace Tarvos_nsp {

/// Error codes GL raised since the last call (glGetError until it answers none, at most 32), oldest first.
std::vector<uint32_t> takeGlErrors();
/// GL's name of an error code ("GL_INVALID_ENUM"), or "GL_ERROR_0x...." for unknown codes.
std::string glErrorName(uint32_t code);

/// Turns on synchronous debug output when the context has it and keeps its
/// error messages for takeGlDebugMessages; false when the context has none. Once per context.
bool enableGlDebugOutput();
/// Error messages the driver sent since the last call (at most 32 kept), oldest first.
std::vector<std::string> takeGlDebugMessages();

}  // namespace Tarvos_nsp
