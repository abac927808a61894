// The score server's answer as the submission reads it: an id is only ever
// one the server could have issued, a reason is one printable line, and a
// finished read is never left incomplete.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/validation_answer.h"
#include "results/submission.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace protocol = swirl::protocol;
  if (size < 1) return 0;
  const bool ended = data[0] & 1;
  const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
  const protocol::ValidationAnswer a = protocol::readValidationAnswer(answer, ended);
  if (ended && a.state == protocol::AnswerState::Incomplete) std::abort();
  if (a.state == protocol::AnswerState::Id && !protocol::validationIdValid(a.id)) std::abort();
  if (a.state != protocol::AnswerState::Id && !a.id.empty()) std::abort();
  if (a.reason.size() > protocol::kMaxReasonChars) std::abort();
  for (char c : a.reason)
    if (c < ' ' || c > '~') std::abort();
  swirl::ScoreServerAddress server;
  swirl::parseScoreServer(fuzz::cString(data + 1, size - 1).c_str(), server);
  return 0;
}
