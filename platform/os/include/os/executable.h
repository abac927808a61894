#pragma once
// Where the running program's file is, so that files installed beside it
// (../share/...) are found wherever the installation was put.

#include <string>

namespace os {

/// Absolute path of the running executable, symbolic links resolved; "" when the system can't say. Any thread.
std::string executablePath();

}  // namespace os
