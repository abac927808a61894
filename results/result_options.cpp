#include "results/result_options.h"

#include <cstddef>
#include <cstring>

namespace swirl {

namespace {

// Reads the value after `option` into `out` (`capacity` bytes): up to the next
// white space, or to the closing double quote when the value (or the whole
// argument) is quoted. False when the option is absent.
bool findText(const char* line, const char* option, char* out, size_t capacity) {
  const char* at = std::strstr(line, option);
  if (!at) return false;
  const char* p = at + std::strlen(option);
  const char* end;
  bool whole_argument_quoted = at > line && at[-1] == '"';  // "/user_name=Jane Doe"
  if (*p == '"' || whole_argument_quoted) {
    if (*p == '"') ++p;
    end = std::strchr(p, '"');
    if (!end) end = p + std::strlen(p);
  } else {
    end = p;
    while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
  }
  size_t n = static_cast<size_t>(end - p);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(out, p, n);
  out[n] = 0;
  return true;
}

}  // namespace

void ResultOptions::parseCommandLine(const char* line) {
  if (!line) return;
  findText(line, "/score_server=", score_server, sizeof score_server);
  findText(line, "/results_file=", results_file, sizeof results_file);
  if (std::strstr(line, "/submit")) submit = 1;
  findText(line, "/email=", email, sizeof email);
  findText(line, "/user_name=", user_name, sizeof user_name);
  findText(line, "/gpuz_id=", gpuz_id, sizeof gpuz_id);
  findText(line, "/cpuz_id=", cpuz_id, sizeof cpuz_id);
}

}  // namespace swirl
