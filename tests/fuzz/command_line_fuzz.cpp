// The command line: every option of the run settings and the result options
// read from arbitrary text; the derived values must stay in their ranges.
#include <cstdint>
#include <cstdlib>

#include "app/run_settings.h"
#include "os/message_box.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    os::setMessageBoxHook([](const char*, const char*, os::BoxIcon) { return 1; });
    return true;
  }();
  (void)quiet;
  const std::string line = fuzz::cString(data, size);
  swirl::RunSettings settings;
  settings.setDefaults(2);
  settings.parseCommandLine(line.c_str());
  settings.applyExtremeLoad();
  settings.deriveRunLength();
  settings.clampWindowSize();
  if (settings.width < 1 || settings.width > 8192 || settings.height < 1 || settings.height > 8192) std::abort();
  swirl::ResultOptions options;
  options.parseCommandLine(line.c_str());
  return 0;
}
