/*
 * Tests readValidationAnswer, which takes the raw bytes of an HTTP reply and a flag for whether
 * the connection has ended, and classifies them as Id, NoId, Incomplete or Refused. While headers
 * or a Content-Length body are unfinished and the connection is open, the answer is Incomplete.
 * The same bytes become NoId once it has ended. A non-200 status gives Refused, with the status
 * and a one-line reason for the user.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/validation_answer.h"

using swirl::protocol::AnswerState;
using swirl::protocol::readValidationAnswer;

namespace {

std::string ok(const std::string& body) {
  // Content-Length equals the body's size, so the body counts as whole without the connection
  // ending.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

// The id must sit between '[' and ']' in the body. It has 1 to 64 characters, with no space,
// control byte or '-', so "[]" and 65 characters are NoId. Brackets in a header don't count.
// Without a length, an open connection can still complete "x]y[abc", so it stays Incomplete.
TEST(ValidationAnswer, AnIdOnlyFromAWholeAnswer) {
  struct Case {
    std::string bytes;
    bool ended;
    AnswerState state;
    const char* id;
  } cases[] = {
      {ok("Validation ID: [0123456789abcdef01234567]\n"), false, AnswerState::Id, "0123456789abcdef01234567"},
      {"HTTP/1.1 200 OK\r\n\r\nValidation ID: [abc123]", false, AnswerState::Id, "abc123"},  // no length: stops at "]"
      {ok("x]y[abc"), false, AnswerState::NoId, ""},
      {ok("x]y[abc"), true, AnswerState::NoId, ""},
      {"x]y[abc", true, AnswerState::NoId, ""},                        // no status line at all
      {"HTTP/1.1 200 OK\r\n\r\nx]y[abc", false, AnswerState::Incomplete, ""},
      {"HTTP/1.1 200 OK\r\n\r\nx]y[abc", true, AnswerState::NoId, ""},
      {ok("[]"), false, AnswerState::NoId, ""},
      {ok("[" + std::string(64, 'z') + "]"), false, AnswerState::Id, ""},
      {ok("[" + std::string(65, 'z') + "]"), false, AnswerState::NoId, ""},
      {ok("[ab cd]"), false, AnswerState::NoId, ""},
      {ok("[ab\x01]"), false, AnswerState::NoId, ""},
      {ok("[id-1]"), false, AnswerState::NoId, ""},
      {"HTTP/1.1 200 OK\r\nX-Id: [inheader]\r\nContent-Length: 2\r\n\r\nok", false, AnswerState::NoId, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n[abc", false, AnswerState::Incomplete, ""},
      {"HTTP/1.1 200 OK\r\nContent-Le", false, AnswerState::Incomplete, ""},
      {"HTTP/1.1 200 OK\r\nContent-Le", true, AnswerState::NoId, ""},
      {"HTTP/1.1 20", false, AnswerState::Incomplete, ""},
      {"", true, AnswerState::NoId, ""},
      {"SMTP ready\r\n[abc]", false, AnswerState::NoId, ""},
      {"HTTP/1.1 2x0 OK\r\n\r\n[abc]", false, AnswerState::NoId, ""},
      {"HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n\r\n", false, AnswerState::Refused, ""},
      {"HTTP/1.1 400 Bad Request\r\nContent-Length: 12\r\n\r\n[abc] at 400", false, AnswerState::Refused, ""},
  };
  for (const Case& c : cases) {
    auto a = readValidationAnswer(c.bytes, c.ended);
    EXPECT_EQ(a.state, c.state) << c.bytes;
    // The 64-character case leaves id empty, so *c.id is false and only its state is checked.
    if (c.state == AnswerState::Id && *c.id) {
      EXPECT_EQ(a.id, c.id) << c.bytes;
    }
    // Every state other than Id must leave the id empty.
    if (c.state != AnswerState::Id) {
      EXPECT_EQ(a.id, "") << c.bytes;
    }
  }
}

TEST(ValidationAnswer, ARefusalCarriesTheServersReasonAsOnePrintableLine) {
  const std::string reason = "Bad record: the run length in seconds is 0, not 1 to 4294967";
  auto a = readValidationAnswer("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: " +
                                    std::to_string(reason.size() + 1) + "\r\n\r\n" + reason + "\n",
                                false);
  EXPECT_EQ(a.state, AnswerState::Refused);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.reason, reason);

  // Half a body is waited for; control bytes and further lines never reach the user; an empty body gives the
  // status line's words, or the status.
  EXPECT_EQ(readValidationAnswer("HTTP/1.1 429 Too Many\r\nContent-Length: 50\r\n\r\nslow", false).state,
            AnswerState::Incomplete);
  // With no length, the body runs to the end. The escape byte is removed but the printable "[31m"
  // stays, and everything after the newline is dropped.
  EXPECT_EQ(readValidationAnswer("HTTP/1.1 400 Bad\r\n\r\n\r\nbad\x1b[31m red\nsecond line", true).reason,
            "bad[31m red");
  EXPECT_EQ(readValidationAnswer("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", false).reason, "Busy");
  // With no words after the status code, the reason falls back to "HTTP status" and the number.
  EXPECT_EQ(readValidationAnswer("HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n", false).reason, "HTTP status 503");
  // A 5000-byte body is cut to a 200-character reason.
  EXPECT_EQ(readValidationAnswer("HTTP/1.1 400 Bad\r\n\r\n" + std::string(5000, 'r'), true).reason.size(), 200u);
}
