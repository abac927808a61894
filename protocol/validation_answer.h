#pragma once
// The score server's answer to a submission, as the benchmark reads it. The
// server answers a record it took with status 200 and the new id between "["
// and "]" in the body ("Validation ID: [id]"); one it refused with a 4xx
// status and a one-line reason in the body. An id counts only from a whole
// answer: status 200, a "[" in the body, then a "]", and between them 1 to
// kMaxValidationIdChars letters or digits (the server issues lower-case hex).
// Anything else gives no id, never a piece of one.
//
// Pure functions over the bytes received so far, safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace swirl::protocol {

/// Longest validation id, characters.
inline constexpr size_t kMaxValidationIdChars = 64;
/// Longest reason kept from a refusal, characters.
inline constexpr size_t kMaxReasonChars = 200;

/// True for 1 to kMaxValidationIdChars ASCII letters and digits.
bool validationIdValid(std::string_view id);

/// What the bytes received so far amount to.
enum class AnswerState {
  Incomplete,  ///< more is needed (only while more can still arrive)
  Id,          ///< status 200 with a valid id
  Refused,     ///< a status other than 200; `reason` says why
  NoId,        ///< a whole answer (or all there will be) without a valid id
};

/// One answer as read so far.
struct ValidationAnswer {
  AnswerState state = AnswerState::Incomplete;
  int status = 0;      ///< the HTTP status, 0 when none was read
  std::string id;      ///< the id when state is Id
  std::string reason;  ///< the server's reason when state is Refused: printable ASCII, one line
};

/// Reads the answer from `bytes`; `ended` says that nothing more will come
/// (the server closed, the buffer is full or time ran out), so a partial
/// answer is judged as it stands.
ValidationAnswer readValidationAnswer(std::string_view bytes, bool ended);

}  // namespace swirl::protocol
