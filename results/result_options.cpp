#include "results/result_options.h"

#include <cstdio>

namespace swirl {

namespace {

// Copies the option's value, when present, into `out`, cut to its `capacity` bytes.
void copyText(const CommandLine& line, const char* option, char* out, size_t capacity) {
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
  if (line.flag("/submit")) submit = 1;
  copyText(line, "/email=", email, sizeof email);
  copyText(line, "/user_name=", user_name, sizeof user_name);
  copyText(line, "/gpuz_id=", gpuz_id, sizeof gpuz_id);
  copyText(line, "/cpuz_id=", cpuz_id, sizeof cpuz_id);
}

}  // namespace swirl
