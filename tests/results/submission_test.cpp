/*
 * Tests turning a finished run into a score record, the URL-safe field text, the HTTP request, the
 * parsing and choice of score server addresses, and the outcomes of submitScore. Submissions go
 * either to the test score server on loopback, whose store is then read back, or to HostileServer,
 * a one-connection listener whose thread runs a given behaviour on the accepted socket. A
 * HostileServer's destructor joins its thread, so each one needs a connection or a timed-out wait;
 * tests that expect no request therefore still connect once with exchangeOnce. Short time-outs are
 * passed so every bad-server case ends well inside the test's own limits.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "common/loopback_listener.h"
#include "results/benchmark_record.h"
#include "results/submission.h"
#include "results/support/sample_run.h"
#include "server/support/test_server.h"

using namespace swirl;

namespace {

// Copies src through urlSafeCopy into a buffer pre-filled with 'x', reading at most 127 characters
// and writing at most capacity bytes; the byte at dst[capacity] must still be 'x' afterwards. A
// null src is passed as an empty string. capacity has to stay below the 512-byte buffer for the
// check to hold.
std::string urlSafe(const char* src, size_t capacity = 255) {
  char dst[512];
  std::memset(dst, 'x', sizeof dst);
  urlSafeCopy(src ? src : "", 127, std::span<char>(dst, capacity));
  EXPECT_EQ(dst[capacity], 'x') << "wrote past the capacity";
  return dst;
}

ResultsInput sampleInput() { return testing_support::sampleRun(); }

// A one-connection server on loopback that does what the test says with the connection.
class HostileServer {
public:
  // The worker waits for a connection first; if none comes in time it returns without running the
  // behaviour. After the behaviour returns the socket is closed, so a behaviour that only reads
  // leaves the client seeing the close.
  explicit HostileServer(std::function<void(int fd)> behaviour) {
    thread_ = std::thread([this, behaviour] {
      if (!listener_.connectionWaiting(5)) return;
      int fd = accept(listener_.fd(), nullptr, nullptr);
      if (fd < 0) return;
      behaviour(fd);
      close(fd);
    });
  }
  // Joining blocks until the worker ends, so a behaviour that sleeps holds up the test for that
  // long.
  ~HostileServer() { thread_.join(); }
  int port() const { return listener_.port(); }

private:
  testing_support::LoopbackListener listener_;
  std::thread thread_;
};

// Reads the request (up to its blank line) so the client's send completes.
std::string readRequest(int fd) {
  std::string got;
  char c;
  while (got.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) got += c;
  return got;
}

ScoreServerAddress loopback(int port) {
  ScoreServerAddress a;
  std::strcpy(a.host, "127.0.0.1");
  a.port = port;
  return a;
}

}  // namespace

// 0x5a in every byte shows what the fill sets: reserved must come back 0 and the strings
// terminated.
TEST(BenchmarkRecord, FillsNumbersAndCutsTexts) {
  ResultsInput in = sampleInput();
  // A 70-character name is cut to its first 63 characters.
  std::string long_name(70, 'n');
  UserFields user{"me@example.org", long_name.c_str(), "", nullptr};
  BenchmarkRecord r;
  std::memset(&r, 0x5a, sizeof r);
  fillBenchmarkRecord(in, user, r);
  EXPECT_EQ(r.reserved, 0);
  EXPECT_EQ(r.score, 1234);
  EXPECT_EQ(r.duration_s, 60);
  EXPECT_EQ(r.width, 1280);
  EXPECT_EQ(r.msaa, 4);
  EXPECT_EQ(r.physx_mode_used, 1);
  EXPECT_EQ(r.gpu_vendor_id, 0x10de);
  EXPECT_STREQ(r.user_name, std::string(63, 'n').c_str());
  EXPECT_STREQ(r.gpuz_id, "");
  EXPECT_STREQ(r.email_url, "");  // zero-filled: the submission fills the URL-safe forms
  // A 255-character renderer is cut to 127 characters.
  std::memset(in.system.renderer, 'r', 255);
  fillBenchmarkRecord(in, user, r);
  EXPECT_EQ(std::strlen(r.renderer), 127u);

  // Seconds are truncated: 59999 ms gives 59 and 999 gives 0. -1 gives 4294967, the unsigned value
  // 4294967295 divided by 1000.
  struct {
    int32_t max_time;
    int32_t seconds;
  } durations[] = {{60000, 60}, {59999, 59}, {999, 0}, {1000, 1}, {-1, 4294967}};
  for (auto d : durations) EXPECT_EQ(durationSeconds(d.max_time), d.seconds) << d.max_time;
}

TEST(BenchmarkRecord, EmailCheck) {
  // Empty text and a lone '@' pass; spaces, underscores, plus signs, non-ASCII bytes, a trailing
  // space and a missing '@' are all rejected.
  for (const char* ok : {"", "me@example.org", "a-b.c@d-e.f", "@"}) EXPECT_TRUE(emailFormatValid(ok)) << ok;
  for (const char* bad : {"me example@org", "me_x@example.org", "no-at-sign.org", "me@example.org ", "m\xc3\xa9@x.org",
                          "a+b@c.org"})
    EXPECT_FALSE(emailFormatValid(bad)) << bad;
}

// Spaces become %20, while '|', which separates the fields in the record text, parentheses,
// underscores and non-ASCII bytes are dropped; '/', '.' and '@' stay. Empty input, or input with
// nothing left, becomes NULL.
TEST(Submission, UrlSafeCopy) {
  struct Case {
    const char* src;
    const char* expected;
  } cases[] = {
      {"", "NULL"},
      {nullptr, "NULL"},
      {"Jane Doe", "Jane%20Doe"},
      {"a|b", "ab"},
      {"GeForce 8800 GTX/PCI/SSE2", "GeForce%208800%20GTX/PCI/SSE2"},
      {"Intel(R)_Core(TM)", "IntelRCoreTM"},
      {"Ren\xc3\xa9 Z\xfc", "Ren%20Z"},
      {"me@ex.org", "me@ex.org"},
      {"|||", "NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(urlSafe(c.src), c.expected) << (c.src ? c.src : "(null)");

  // 127 characters at most are read.
  std::string long_text(200, 'a');
  // Of 200 characters only the first 127 are read.
  EXPECT_EQ(urlSafe(long_text.c_str()).size(), 127u);
  // Every space triples: 127 spaces would need 381 bytes; output stops at whole escapes within the capacity.
  std::string spaces(127, ' ');
  std::string out = urlSafe(spaces.c_str());
  EXPECT_EQ(out.size(), 252u);
  EXPECT_EQ(out.substr(249), "%20");
  // With capacity 4, 'a' leaves 3 bytes, but %20 plus its terminator needs 4, so output stops
  // after 'a'.
  EXPECT_EQ(urlSafe("a b", 4), "a");
  EXPECT_EQ(urlSafe("", 4), "");  // "NULL" does not fit in 4 bytes with its terminator
}

// The MAC address is set by hand so the record text can be compared byte for byte; the empty email
// goes out as NULL.
TEST(Submission, RecordAndRequestTextByteForByte) {
  BenchmarkRecord r;
  fillBenchmarkRecord(sampleInput(), UserFields{"", "Jane Doe", "", "X1"}, r);
  fillUrlSafeForms(r);
  std::strcpy(r.mac_address, "00-00-00-00-00-00");
  const std::string text = protocol::encodeScoreRecord(scoreRecordOf(r, 1));
  const char* expected_text =
      "0|1234|60|1|1280|1024|4|0|4318|7936|2400|1|NULL|Jane%20Doe|IntelR%20CoreTM%20i5|Debian%20GNU/Linux%2012|"
      "llvmpipe%20LLVM%2015.0.6%20256%20bits|Mesa%2022.3.6|00-00-00-00-00-00|NULL|X1|132622|1";
  EXPECT_EQ(text, expected_text);

  // A default ScoreServerAddress gives Host: localhost without a port, and the record text follows
  // vd= in the query.
  EXPECT_EQ(formatRequest(text, ScoreServerAddress()),
            std::string("GET /benchmarks/validate_swirlbench.php?vd=") + expected_text +
                " HTTP/1.1\r\nHost: localhost\r\n"
                "User-Agent: Orbitex_SwirlBench_v1.0.0_Build_Aug 11 2008_at_13:58:30\r\n"
                "Referer: Orbitex_SwirlBench_v1.0.0_Build_Aug 11 2008_at_13:58:30\r\n\r\n");
  // An IPv6 host is bracketed again in the Host header, together with its non-default port.
  ScoreServerAddress v6;
  ASSERT_TRUE(parseScoreServer("[::1]:8080", v6));
  EXPECT_NE(formatRequest("x", v6).find("\r\nHost: [::1]:8080\r\n"), std::string::npos);
}

// Without a port the default is 80, and a bare '::1' is taken as a host, not split at a colon.
// Ports 0 and 65536, an empty port or one followed by other text, an empty host, an unclosed
// bracket, a space and empty text all fail.
TEST(Submission, ScoreServerAddress) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"scores.example.org", true, "scores.example.org", 80},
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"[::1]:9000", true, "::1", 9000},
      {"[::1]", true, "::1", 80},
      {"::1", true, "::1", 80},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {"host:80x", false, "", 0},
      {":80", false, "", 0},
      {"[::1", false, "", 0},
      {"a b:80", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    ScoreServerAddress a;
    EXPECT_EQ(parseScoreServer(c.text, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_STREQ(a.host, c.host) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
    }
  }
  // A valid option beats the environment; a null or unparsable option falls back to it; with
  // neither, localhost:80. The variable is removed so later tests do not see it.
  setenv("SWIRLBENCH_SCORE_SERVER", "env.example:81", 1);
  EXPECT_EQ(chooseScoreServer("opt.example:82").port, 82);
  EXPECT_EQ(chooseScoreServer(nullptr).port, 81);
  EXPECT_EQ(chooseScoreServer("bad:port").port, 81);
  unsetenv("SWIRLBENCH_SCORE_SERVER");
  EXPECT_STREQ(chooseScoreServer("").host, "localhost");
  EXPECT_EQ(chooseScoreServer("").port, 80);
}

TEST(Submission, AgainstTheRealServer) {
  testing_support::TestServer server;
  ResultsInput in = sampleInput();
  in.physx_version = 3000000000u;  // past 2^31: stays positive all the way into the store
  BenchmarkRecord r;
  fillBenchmarkRecord(in, UserFields{"me@example.org", "Jane Doe", "", "\xd0\x98\xd0\xb2"}, r);
  SubmitResult sent = submitScore(r, 1, loopback(server.port()));
  ASSERT_EQ(sent.outcome, SubmitOutcome::Id) << sent.message;
  EXPECT_EQ(sent.id.size(), 24u);
  auto rows = server.store().all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, sent.id);
  EXPECT_EQ(rows[0].record.score, 1234);
  EXPECT_EQ(rows[0].record.user_name, "Jane Doe");
  // The stored renderer has its %20 turned back into spaces; the parentheses and the comma were
  // dropped on the way out.
  EXPECT_EQ(rows[0].record.renderer, "llvmpipe LLVM 15.0.6 256 bits");
  EXPECT_EQ(rows[0].record.physx_version, 3000000000u);
  EXPECT_EQ(rows[0].record.cpuz_id, "");  // an id in Cyrillic has nothing URL-safe left: sent as NULL
  // The MAC address arrives non-empty although the test never sets one.
  EXPECT_FALSE(rows[0].record.mac_address.empty());
}

TEST(Submission, HostileServersNeitherHangNorCrash) {
  // Limits of 1000 ms keep each case under 2500 ms while the servers hold on for 3 s.
  const SubmitTimeouts quick{1000, 1000, 1000};
  // Builds a behaviour that reads the request, sends the given bytes and then lets the connection
  // close.
  auto answer = [](std::string bytes) {
    return [bytes](int fd) {
      readRequest(fd);
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };
  };
  struct Case {
    const char* what;
    std::function<void(int)> behaviour;
    SubmitOutcome outcome;
    const char* text;  // the id, or the reason
  } cases[] = {
      {"accepts and never answers",
       [](int fd) { readRequest(fd); std::this_thread::sleep_for(std::chrono::milliseconds(3000)); },
       SubmitOutcome::NoId, ""},
      {"closes once the request is in", [](int fd) { readRequest(fd); }, SubmitOutcome::NoId, ""},
      {"answers byte by byte",
       [](int fd) {
         readRequest(fd);
         for (char c : std::string("HTTP/1.1 200 OK\r\n\r\n[splitid]")) {
           send(fd, &c, 1, MSG_NOSIGNAL);
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // the client stops at "]", not at the close
       },
       SubmitOutcome::Id, "splitid"},
      {"answers 1 MB without brackets", answer("HTTP/1.1 200 OK\r\n\r\n" + std::string(1 << 20, 'j')),
       SubmitOutcome::NoId, ""},
      {"answers an id after 4095 bytes", answer("HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'j') + "[late]"),
       SubmitOutcome::NoId, ""},
      {"answers with the brackets the wrong way round", answer("HTTP/1.1 200 OK\r\n\r\nx]y[abc"),
       SubmitOutcome::NoId, ""},
      {"answers an id of 65 characters", answer("HTTP/1.1 200 OK\r\n\r\n[" + std::string(65, 'a') + "]"),
       SubmitOutcome::NoId, ""},
      {"answers an id without a status line", answer("Validation ID: [abc]"), SubmitOutcome::NoId, ""},
      {"refuses with a reason",
       answer("HTTP/1.1 400 Bad Request\r\nContent-Length: 33\r\n\r\nBad record: the width is too big\n"),
       SubmitOutcome::Refused, "Bad record: the width is too big"},
  };
  // No answer or a bare close gives NoId once the time-out passes. An id counts only after a
  // status line and between '[' and ']' in that order; one that only appears after 4095 bytes is
  // ignored, and one of 65 characters is rejected. A 400 reply gives Refused, with the body minus
  // its newline as the message.
  for (const Case& c : cases) {
    HostileServer hostile(c.behaviour);
    BenchmarkRecord r;
    fillBenchmarkRecord(sampleInput(), UserFields{}, r);
    auto start = std::chrono::steady_clock::now();
    SubmitResult got = submitScore(r, 1, loopback(hostile.port()), quick);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << c.what;  // time-outs of 1 s; the servers hold on for 3 s
    EXPECT_EQ(got.outcome, c.outcome) << c.what;
    // Id cases compare the id; every other case compares the message.
    EXPECT_EQ(c.outcome == SubmitOutcome::Id ? got.id : got.message, c.text) << c.what;
  }

  // Nobody listening: refused at once.
  int port;
  {
    // The empty behaviour plus one exchangeOnce lets the worker accept, close and end, so leaving
    // the block joins it and leaves the port with no listener.
    HostileServer gone([](int) {});
    port = gone.port();
    testing_support::exchangeOnce(port, "");
  }
  BenchmarkRecord r;
  fillBenchmarkRecord(sampleInput(), UserFields{}, r);
  EXPECT_EQ(submitScore(r, 1, loopback(port), quick).outcome, SubmitOutcome::Unreachable);
  ScoreServerAddress nowhere;
  std::strcpy(nowhere.host, "no-such-host.invalid");
  // A name under .invalid cannot resolve, so this also ends as Unreachable.
  EXPECT_EQ(submitScore(r, 1, nowhere, quick).outcome, SubmitOutcome::Unreachable);
}

TEST(Submission, AStalledNameLookupEndsWithTheConnectDeadline) {
  // A resolver that answers long after the deadline, like a silent name server.
  auto stalled = [](const char* host, const char* service, const addrinfo* hints, addrinfo** out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    return getaddrinfo(host, service, hints, out);
  };
  BenchmarkRecord r;
  fillBenchmarkRecord(sampleInput(), UserFields{}, r);
  auto start = std::chrono::steady_clock::now();
  // A 500 ms connect limit must cut the stalled lookup short, ending as Unreachable well under
  // 1500 ms.
  SubmitResult got = submitScore(r, 1, loopback(9), SubmitTimeouts{500, 1000, 1000}, stalled);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.outcome, SubmitOutcome::Unreachable);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(Submission, ARecordTheServerWouldRefuseIsNotSent) {
  std::atomic<bool> contacted{false};
  // contacted turns true only if a request with some bytes arrives.
  HostileServer watcher([&](int fd) { contacted = !readRequest(fd).empty(); });
  ResultsInput in = sampleInput();
  in.settings.max_time = 999;  // 0 whole seconds
  BenchmarkRecord r;
  fillBenchmarkRecord(in, UserFields{}, r);
  // The record is checked before any connection and comes back NotSendable with the reason.
  SubmitResult got = submitScore(r, 1, loopback(watcher.port()), SubmitTimeouts{1000, 1000, 1000});
  EXPECT_EQ(got.outcome, SubmitOutcome::NotSendable);
  EXPECT_NE(got.message.find("runs shorter than 1000 ms are not scored"), std::string::npos) << got.message;
  testing_support::exchangeOnce(watcher.port(), "", 100);  // lets the watcher end
  EXPECT_FALSE(contacted);
}
