// The command line: every option of the run settings and the result options
// read from arbitrary words, given as one text and as arguments (the input
// split at NUL bytes); the derived values must stay in their ranges, and no
// word keeps a double quote.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "os/message_box.h"
#include "report/command_line.h"
#include "fuzz_input.h"

namespace {

void check(const swirl::CommandLine& line) {
  for (const std::string& word : line.words())
    if (word.find('"') != std::string::npos) std::abort();
  swirl::RunSettings settings;
  settings.setDefaults(2);
  settings.parseCommandLine(line);
  settings.applyExtremeLoad();
  settings.deriveRunLength();
  settings.clampWindowSize();
  (void)settings.problem();
  if (settings.width < 1 || settings.width > 8192 || settings.height < 1 || settings.height > 8192) std::abort();
  swirl::ResultOptions options;
  options.parseCommandLine(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    os::setMessageBoxHook([](const char*, const char*, os::BoxIcon) { return 1; });
    return true;
  }();
  (void)quiet;
  check(swirl::CommandLine::fromText(fuzz::cString(data, size)));
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t begin = 0; begin <= all.size();) {
    size_t end = all.find('\0', begin);
    if (end == std::string::npos) end = all.size();
    parts.push_back(all.substr(begin, end - begin));
    begin = end + 1;
  }
  std::vector<const char*> arguments;
  for (const std::string& p : parts) arguments.push_back(p.c_str());
  check(swirl::CommandLine::fromArguments(arguments));
  return 0;
}
