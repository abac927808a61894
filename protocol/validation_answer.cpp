/*
 * Reads the score server's HTTP answer from the bytes received so far and judges it as a
 * ValidationAnswer. readValidationAnswer checks the status line, finds the end of the headers and
 * uses a Content-Length header, when it has one, to decide whether the body is whole. It then
 * either keeps a refusal reason through reasonOf or takes the text between the first "[" and the
 * next "]", which validationIdValid must accept. headerValue matches header names line by line,
 * ignoring case on the received side. While `ended` is false, an answer that could still grow is
 * Incomplete rather than judged.
 */
#include "protocol/validation_answer.h"

#include <cstdlib>

namespace swirl::protocol {

namespace {

bool idChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of header `name` (lower case, with its colon) in `headers`; false when absent.
bool headerValue(std::string_view headers, std::string_view name, std::string_view& value) {
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find('\n', at);
    std::string_view line = headers.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.size() >= name.size()) {
      bool same = true;
      // Only the received line is lowered, so `name` must already be lower case; "Content-Length:
      // 12" then matches "content-length:".
      for (size_t i = 0; i < name.size() && same; ++i) same = lower(line[i]) == name[i];
      if (same) {
        value = line.substr(name.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
        return true;
      }
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

// The first non-empty line of `body`, printable ASCII only, at most kMaxReasonChars.
std::string reasonOf(std::string_view body, int status) {
  std::string out;
  for (char c : body) {
    if (c == '\n' || c == '\r') {
      // Leading blank lines are skipped, so the reason is the first line that holds anything.
      if (out.empty()) continue;
      break;
    }
    // Control and non-ASCII bytes are dropped, and once kMaxReasonChars are kept the rest of the
    // line is skipped until its end.
    if (c >= ' ' && c <= '~' && out.size() < kMaxReasonChars) out.push_back(c);
  }
  // A line with nothing printable becomes, for example, "HTTP status 403".
  if (out.empty()) out = "HTTP status " + std::to_string(status);
  return out;
}

}  // namespace

bool validationIdValid(std::string_view id) {
  if (id.empty() || id.size() > kMaxValidationIdChars) return false;
  for (char c : id)
    if (!idChar(c)) return false;
  return true;
}

ValidationAnswer readValidationAnswer(std::string_view bytes, bool ended) {
  ValidationAnswer a;
  // Each return sets the verdict on the one answer object and hands back a copy of it, with
  // status, id and reason as filled so far.
  auto judged = [&](AnswerState s) {
    a.state = s;
    return a;
  };
  size_t line_end = bytes.find("\r\n");
  // Until the first CRLF arrives the status line cannot be read; once nothing more will come,
  // there is no answer to judge.
  if (line_end == std::string_view::npos) return judged(ended ? AnswerState::NoId : AnswerState::Incomplete);
  std::string_view status_line = bytes.substr(0, line_end);
  // "HTTP/1.x NNN reason"
  if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." || status_line[8] != ' ' ||
      (status_line.size() > 12 && status_line[12] != ' '))
    return judged(AnswerState::NoId);
  for (size_t i = 9; i < 12; ++i)
    if (status_line[i] < '0' || status_line[i] > '9') return judged(AnswerState::NoId);
  // The status is the three digits at positions 9 to 11, so "HTTP/1.1 403 Forbidden" gives 403 and
  // its reason phrase starts at position 13.
  a.status = (status_line[9] - '0') * 100 + (status_line[10] - '0') * 10 + (status_line[11] - '0');

  size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    if (!ended) return judged(AnswerState::Incomplete);
    // With no blank line ending the headers there is no body: a 200 can carry no id, while any
    // other status is refused with the status line's reason phrase.
    if (a.status == 200) return judged(AnswerState::NoId);
    a.reason = reasonOf(status_line.size() > 13 ? status_line.substr(13) : std::string_view(), a.status);
    return judged(AnswerState::Refused);
  }
  std::string_view headers = bytes.substr(line_end + 2, head_end - line_end - 2);
  std::string_view body = bytes.substr(head_end + 4);
  bool body_complete = ended;
  std::string_view length_text;
  // Only 1 to 9 digits are accepted, so strtoul cannot overflow; a missing or odd length leaves
  // the body whole only once the stream has ended.
  if (headerValue(headers, "content-length:", length_text) && !length_text.empty() && length_text.size() < 10 &&
      length_text.find_first_not_of("0123456789") == std::string_view::npos) {
    size_t length = std::strtoul(std::string(length_text).c_str(), nullptr, 10);
    // When enough bytes have arrived, anything after the declared length is ignored, and the body
    // counts as whole even before the connection closes.
    if (body.size() >= length) {
      body = body.substr(0, length);
      body_complete = true;
    }
  }

  if (a.status != 200) {
    if (!body_complete) return judged(AnswerState::Incomplete);
    std::string_view fallback = status_line.size() > 13 ? status_line.substr(13) : std::string_view();
    // An empty refusal body falls back to the status line's reason phrase, then to the status
    // number.
    a.reason = reasonOf(body.empty() ? fallback : body, a.status);
    return judged(AnswerState::Refused);
  }
  size_t open = body.find('[');
  size_t close = open == std::string_view::npos ? std::string_view::npos : body.find(']', open + 1);
  // Without a closing "]" after the first "[", more bytes might complete the id, so the verdict
  // waits until the body is whole.
  if (close == std::string_view::npos) return judged(body_complete ? AnswerState::NoId : AnswerState::Incomplete);
  std::string_view id = body.substr(open + 1, close - open - 1);
  // Only the first bracket pair counts: "[ab12]" gives "ab12", while "[]" or "[a-b]" gives NoId
  // even if a later pair is valid.
  if (!validationIdValid(id)) return judged(AnswerState::NoId);
  a.id.assign(id);
  return judged(AnswerState::Id);
}

}  // namespace swirl::protocol
