/*
 * Reads the stability-test options from a command line into StabilityOptions, turning minutes or
 * seconds into seconds and leaving a field unchanged when its option is absent or refused.
 */
#include "app/stability_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace swirl {

namespace {

constexpr double kWeekSeconds = 7 * 24 * 3600.0;

// The number after `option` in its word, in seconds (`unit` seconds per unit); false when the option is absent or refused.
bool findSeconds(const CommandLine& line, const char* option, double unit, double least, double& seconds) {
  const std::optional<std::string> text = line.value(option);
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  // The whole text must be consumed by strtod, and an empty text is refused explicitly because
  // strtod leaves end at its terminator.
  const bool number = !text->empty() && *end == '\0';
  // The week bound applies after conversion: /stability_minutes=10081 gives 604860 s, above
  // 604800, so it is refused.
  if (!number || !std::isfinite(v) || v < least || v * unit > kWeekSeconds) {
    std::fprintf(stderr, "%s%.40s: not a length from %g to a week; ignored\n", option, text->c_str(), least);
    return false;
  }
  seconds = v * unit;
  return true;
}

}  // namespace

void parseStabilityOptions(const CommandLine& line, StabilityOptions& options) {
  double seconds = 0;
  if (findSeconds(line, "/stability_minutes=", 60.0, 0.0, seconds)) options.length_seconds = seconds;
  // Read after minutes so that a valid seconds value overwrites it.
  if (findSeconds(line, "/stability_seconds=", 1.0, 0.0, seconds)) options.length_seconds = seconds;
  if (findSeconds(line, "/stability_check_seconds=", 1.0, 0.1, seconds)) options.check_interval_seconds = seconds;
}

void parseStabilityOptions(const char* line, StabilityOptions& options) {
  if (line) parseStabilityOptions(CommandLine::fromText(line), options);
}

}  // namespace swirl
