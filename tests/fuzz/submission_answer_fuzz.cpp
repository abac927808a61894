// The score server's answer as the submission reads it: the id lands inside
// its buffer, terminated, and a complete answer always gives one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "results/submission.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int max_length = data[0] % 64;
  const std::string answer = fuzz::cString(data + 1, size - 1);
  std::string id(static_cast<size_t>(max_length) + 1, '\0');
  const bool complete = swirl::answerComplete(answer.c_str());
  const bool copied = swirl::extractValidationId(answer.c_str(), id.data(), max_length);
  if (complete && !copied) std::abort();
  if (std::strlen(id.c_str()) > static_cast<size_t>(max_length)) std::abort();
  swirl::ScoreServerAddress server;
  swirl::parseScoreServer(answer.c_str(), server);
  return 0;
}
