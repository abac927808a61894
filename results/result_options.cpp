/*
 * Reads the result and output options from a command line. ResultOptions copies text values into
 * fixed buffers and cuts any that are too long, while parseOutputOptions checks its values and
 * returns the first bad one as text instead of cutting it. Both accept either a raw text, split by
 * CommandLine::fromText, or a line already split. An absent option leaves its field as it was.
 */
#include "results/result_options.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace swirl {

namespace {

// Copies the option's value, when present, into `out`, cut to its `capacity` bytes.
void copyText(const CommandLine& line, const char* option, char* out, size_t capacity) {
  // The precision capacity-1 keeps at most 127 bytes in a 128-byte buffer, plus the NUL; a
  // 200-byte /email= value keeps its first 127.
  if (std::optional<std::string> text = line.value(option))
    std::snprintf(out, capacity, "%.*s", static_cast<int>(capacity - 1), text->c_str());
}

}  // namespace

void ResultOptions::parseCommandLine(const char* line) {
  if (line) parseCommandLine(CommandLine::fromText(line));
}

void ResultOptions::parseCommandLine(const CommandLine& line) {
  copyText(line, "/score_server=", score_server, sizeof score_server);
  copyText(line, "/results_file=", results_file, sizeof results_file);
  // /submit only ever sets the flag; when it is absent, an earlier 1 stays.
  if (line.flag("/submit")) submit = 1;
  copyText(line, "/email=", email, sizeof email);
  copyText(line, "/user_name=", user_name, sizeof user_name);
  copyText(line, "/gpuz_id=", gpuz_id, sizeof gpuz_id);
  copyText(line, "/cpuz_id=", cpuz_id, sizeof cpuz_id);
}


std::string parseOutputOptions(const CommandLine& line, OutputOptions& options) {
  // Linux opens paths of at most 4096 bytes; a longer one is refused rather than cut.
  constexpr size_t kLongestPath = 4096;
  // The first bad value returns at once, and a path accepted before it stays set in options.
  for (auto [name, field] : {std::pair{"/frame_log=", &options.frame_log}, std::pair{"/report=", &options.report}}) {
    std::optional<std::string> text = line.value(name);
    if (!text) continue;
    if (text->empty()) return std::string(name) + " needs a file path";
    if (text->size() > kLongestPath) return std::string(name) + " path is longer than 4096 characters";
    *field = *text;
  }
  if (std::optional<std::string> text = line.value("/repeat=")) {
    char* end = nullptr;
    // A non-zero *end rejects trailing text such as "3x". An empty text leaves n at 0, which n < 1
    // also rejects.
    long n = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end || n < 1 || n > kMaxRepeat)
      return "/repeat= needs a count from 1 to " + std::to_string(kMaxRepeat) + ", not \"" + *text + "\"";
    // The cast cannot lose digits, because n was checked to lie in 1..1000.
    options.repeat = static_cast<int32_t>(n);
  }
  return {};
}

std::string parseOutputOptions(const char* line, OutputOptions& options) {
  return line ? parseOutputOptions(CommandLine::fromText(line), options) : std::string();
}

}  // namespace swirl
