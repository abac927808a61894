#pragma once
// Libraries loaded at run time, for optional vendor components that may or
// may not be installed: open by file name, look exports up by name. A library
// once opened stays loaded until the process ends.

namespace os {

/// Opens the shared library `file_name` (searched the system's usual way); null when it can't be loaded. Any thread.
void* openLibrary(const char* file_name);
/// Address of export `name` in a library from openLibrary; null when missing or `library` is null. Any thread.
void* librarySymbol(void* library, const char* name);

}  // namespace os
