// The registry text: the first line names a key to open, the rest is the
// file. The program's own key and value are looked up as well.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/registry.h"
#include "fuzz_input.h"

namespace {

void lookUp(const char* subkey, const char* value) {
  os::RegistryKey* key = os::registryOpenKey(subkey);
  if (!key) return;
  uint8_t buffer[64];
  uint32_t size = sizeof buffer;
  if (os::registryQueryValue(key, value, buffer, &size) && size > sizeof buffer) std::abort();
  size = 0;
  os::registryQueryValue(key, value, nullptr, &size);
  os::registryCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t newline = text.find('\n');
  const std::string subkey = fuzz::cString(data, newline == std::string::npos ? size : newline);
  const std::string file = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  const char* path = fuzz::writeScratch(reinterpret_cast<const uint8_t*>(file.data()), file.size(), ".reg");
  if (!path) return 0;
  setenv("SWIRLBENCH_REGISTRY", path, 1);
  lookUp(subkey.c_str(), "PhysX Version");
  lookUp("SOFTWARE\\AGEIA Technologies", "PhysX Version");
  lookUp("SOFTWARE\\AGEIA Technologies", subkey.c_str());
  return 0;
}
