/*
 * Thin wrappers over dlopen and dlsym. Null or empty arguments give nullptr, and libraries load
 * with every symbol resolved at once and kept local.
 */
#include "os/shared_library.h"

#include <dlfcn.h>

namespace os {

void* openLibrary(const char* file_name) {
  if (file_name == nullptr || *file_name == '\0') return nullptr;
  return dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
}

void* librarySymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

}  // namespace os
