#include "results/result_options.h"

#include <cstddef>
#include <utility>
#include <cstdlib>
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

namespace swirl {

std::string parseOutputOptions(const char* line, OutputOptions& options) {
  if (!line) return {};
  char text[4097];  // one more than the longest path Linux opens, so a longer one is seen
  for (auto [name, field] : {std::pair{"/frame_log=", &options.frame_log}, std::pair{"/report=", &options.report}}) {
    if (!findText(line, name, text, sizeof text)) continue;
    if (!text[0]) return std::string(name) + " needs a file path";
    if (std::strlen(text) == sizeof text - 1) return std::string(name) + " path is longer than 4096 characters";
    *field = text;
  }
  if (findText(line, "/repeat=", text, sizeof text)) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end || n < 1 || n > kMaxRepeat)
      return "/repeat= needs a count from 1 to " + std::to_string(kMaxRepeat) + ", not \"" + text + "\"";
    options.repeat = static_cast<int32_t>(n);
  }
  return {};
}

}  // namespace swirl
