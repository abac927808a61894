#include "app/stability_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace swirl {

namespace {

constexpr double kWeekSeconds = 7 * 24 * 3600.0;

// The number after "<option>" in `line`, in seconds (`unit` seconds per unit); false when the option is absent or refused.
bool findSeconds(const char* line, const char* option, double unit, double least, double& seconds) {
  const char* at = std::strstr(line, option);
  if (!at) return false;
  const char* text = at + std::strlen(option);
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  const bool number = end != text && (*end == '\0' || *end == ' ' || *end == '\t');
  if (!number || !std::isfinite(v) || v < least || v * unit > kWeekSeconds) {
    int length = 0;
    while (text[length] != '\0' && text[length] != ' ' && text[length] != '\t' && length < 40) ++length;
    std::fprintf(stderr, "%s%.*s: not a length from %g to a week; ignored\n", option, length, text, least);
    return false;
  }
  seconds = v * unit;
  return true;
}

}  // namespace

void parseStabilityOptions(const char* line, StabilityOptions& options) {
  if (!line) return;
  double seconds = 0;
  if (findSeconds(line, "/stability_minutes=", 60.0, 0.0, seconds)) options.length_seconds = seconds;
  if (findSeconds(line, "/stability_seconds=", 1.0, 0.0, seconds)) options.length_seconds = seconds;
  if (findSeconds(line, "/stability_check_seconds=", 1.0, 0.1, seconds)) options.check_interval_seconds = seconds;
}

}  // namespace swirl
