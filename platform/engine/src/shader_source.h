#pragma once
// Reading a shader program's text from a file, apart from the GL calls so
// that it can be exercised without a context.

#include <string>

namespace Tarvos_nsp::detail {

/// Reads the regular file `path` (at most 1 MiB, no NUL bytes) into `out`; false with the reason in
/// `error` (cannot open, not a regular file, read error, too large, not text).
bool readShaderSource(const char* path, std::string& out, std::string& error);

}  // namespace Tarvos_nsp::detail
