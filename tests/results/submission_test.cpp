#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "results/benchmark_record.h"
#include "results/submission.h"
#include "results/support/sample_run.h"
#include "server/support/test_server.h"

using namespace swirl;

namespace {

std::string urlSafe(const char* src, int capacity = 255) {
  char dst[512];
  std::memset(dst, 'x', sizeof dst);
  urlSafeCopy(src, 127, dst, capacity);
  EXPECT_EQ(dst[capacity], 'x') << "wrote past the capacity";
  return dst;
}

ResultsInput sampleInput() { return testing_support::sampleRun(); }

// A one-connection server on loopback that does what the test says with the connection.
class HostileServer {
public:
  explicit HostileServer(std::function<void(int fd)> behaviour) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_fd_, 4);
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, behaviour] {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      behaviour(fd);
      close(fd);
    });
  }
  ~HostileServer() {
    thread_.join();
    close(listen_fd_);
  }
  int port() const { return port_; }

private:
  int listen_fd_ = -1;
  int port_ = 0;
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

TEST(BenchmarkRecord, FillsNumbersAndCutsTexts) {
  ResultsInput in = sampleInput();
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
  std::memset(in.system.renderer, 'r', 255);
  fillBenchmarkRecord(in, user, r);
  EXPECT_EQ(std::strlen(r.renderer), 127u);

  struct {
    int32_t max_time;
    int32_t seconds;
  } durations[] = {{60000, 60}, {59999, 59}, {999, 0}, {1000, 1}, {-1, 4294967}};
  for (auto d : durations) EXPECT_EQ(durationSeconds(d.max_time), d.seconds) << d.max_time;
}

TEST(BenchmarkRecord, EmailCheck) {
  for (const char* ok : {"", "me@example.org", "a-b.c@d-e.f", "@"}) EXPECT_TRUE(emailFormatValid(ok)) << ok;
  for (const char* bad : {"me example@org", "me_x@example.org", "no-at-sign.org", "me@example.org ", "m\xc3\xa9@x.org",
                          "a+b@c.org"})
    EXPECT_FALSE(emailFormatValid(bad)) << bad;
}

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
      {"|||", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(urlSafe(c.src), c.expected) << (c.src ? c.src : "(null)");

  // 127 characters at most are read.
  std::string long_text(200, 'a');
  EXPECT_EQ(urlSafe(long_text.c_str()).size(), 127u);
  // Every space triples: 127 spaces would need 381 bytes; output stops at whole escapes within the capacity.
  std::string spaces(127, ' ');
  std::string out = urlSafe(spaces.c_str());
  EXPECT_EQ(out.size(), 252u);
  EXPECT_EQ(out.substr(249), "%20");
  EXPECT_EQ(urlSafe("a b", 4), "a");
  EXPECT_EQ(urlSafe("", 4), "");  // "NULL" does not fit in 4 bytes with its terminator
}

TEST(Submission, HardwareAddressText) {
  char out[32];
  uint8_t mac[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  formatHardwareAddress(mac, 6, out, sizeof out);
  EXPECT_STREQ(out, "00-1A-2B-3C-4D-5E");
  uint8_t wide[16];
  std::memset(wide, 0xab, sizeof wide);
  formatHardwareAddress(wide, 16, out, sizeof out);  // 47 characters would overrun 32 bytes
  EXPECT_STREQ(out, "AB-AB-AB-AB-AB-AB-AB-AB-AB-AB");
  formatHardwareAddress(mac, 6, out, 6);
  EXPECT_STREQ(out, "00-1A");
}

TEST(Submission, RecordAndRequestTextByteForByte) {
  BenchmarkRecord r;
  fillBenchmarkRecord(sampleInput(), UserFields{"", "Jane Doe", "", "X1"}, r);
  fillUrlSafeForms(r);
  std::strcpy(r.mac_address, "00-00-00-00-00-00");
  char text[1024];
  ASSERT_TRUE(formatRecordText(r, 1, text, sizeof text));
  const char* expected_text =
      "0|1234|60|1|1280|1024|4|0|4318|7936|2400|1|NULL|Jane%20Doe|IntelR%20CoreTM%20i5|Debian%20GNU/Linux%2012|"
      "llvmpipe%20LLVM%2015.0.6%20256%20bits|Mesa%2022.3.6|00-00-00-00-00-00|NULL|X1|132622|1";
  EXPECT_STREQ(text, expected_text);

  char request[2048];
  ASSERT_TRUE(formatRequest(text, ScoreServerAddress(), request, sizeof request));
  EXPECT_EQ(std::string(request),
            std::string("GET /benchmarks/validate_swirlbench.php?vd=") + expected_text +
                " HTTP/1.1\r\nHost: localhost\r\n"
                "User-Agent: Orbitex_SwirlBench_v1.0.0_Build_Aug 11 2008_at_13:58:30\r\n"
                "Referer: Orbitex_SwirlBench_v1.0.0_Build_Aug 11 2008_at_13:58:30\r\n\r\n");
  ScoreServerAddress v6;
  ASSERT_TRUE(parseScoreServer("[::1]:8080", v6));
  formatRequest("x", v6, request, sizeof request);
  EXPECT_NE(std::string(request).find("\r\nHost: [::1]:8080\r\n"), std::string::npos);

  // Texts that can't fit are cut at the capacity, never past it.
  std::memset(r.renderer_url, 'r', sizeof r.renderer_url - 1);
  std::memset(r.drivers_url, 'd', sizeof r.drivers_url - 1);
  std::memset(r.cpu_name_url, 'c', sizeof r.cpu_name_url - 1);
  std::memset(r.os_name_url, 'o', sizeof r.os_name_url - 1);
  char small[1024 + 8];
  std::memset(small, '#', sizeof small);
  EXPECT_FALSE(formatRecordText(r, 1, small, 1024));
  EXPECT_EQ(std::strlen(small), 1023u);
  EXPECT_EQ(small[1024], '#');
}

TEST(Submission, ValidationIdFromTheAnswer) {
  struct Case {
    const char* answer;
    bool found;
    const char* id;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\nValidation ID: [abc123]\n", true, "abc123"},
      {"HTTP/1.1 200 OK\r\nX-Id: [inheader]\r\n\r\nbody [second]", true, "inheader"},
      {"HTTP/1.1 200 OK\r\n\r\n[]", true, ""},
      {"x] then [rest of it", true, "rest of it"},
      {"no brackets at all", false, ""},
      {"only [open", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    char id[128] = {};
    EXPECT_EQ(extractValidationId(c.answer, id, 127), c.found) << c.answer;
    EXPECT_STREQ(id, c.id) << c.answer;
  }
  std::string long_id = "[" + std::string(300, 'z') + "]";
  char id[128];
  std::memset(id, '#', sizeof id);
  extractValidationId(long_id.c_str(), id, 127);
  EXPECT_EQ(std::strlen(id), 127u);
}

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
  BenchmarkRecord r;
  fillBenchmarkRecord(sampleInput(), UserFields{"me@example.org", "Jane Doe", "", ""}, r);
  char id[128] = {};
  ASSERT_EQ(submitScore(r, 1, loopback(server.port()), id, 127), 0);
  EXPECT_EQ(std::strlen(id), 24u);
  auto rows = server.store().all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].record.score, 1234);
  EXPECT_EQ(rows[0].record.user_name, "Jane Doe");
  EXPECT_EQ(rows[0].record.renderer, "llvmpipe LLVM 15.0.6 256 bits");
  EXPECT_EQ(rows[0].record.physx_version, 132622);
  EXPECT_FALSE(rows[0].record.mac_address.empty());
}

TEST(Submission, HostileServersNeitherHangNorCrash) {
  const SubmitTimeouts quick{1000, 1000, 1000};
  struct Case {
    const char* what;
    std::function<void(int)> behaviour;
    int result;
    const char* id;
  } cases[] = {
      {"accepts and never answers", [](int fd) { readRequest(fd); std::this_thread::sleep_for(std::chrono::milliseconds(3000)); }, 0, ""},
      {"closes once the request is in", [](int fd) { readRequest(fd); }, 0, ""},
      {"answers byte by byte",
       [](int fd) {
         readRequest(fd);
         for (char c : std::string("HTTP/1.1 200 OK\r\n\r\n[split-id]")) {
           send(fd, &c, 1, MSG_NOSIGNAL);
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // the client stops at "]", not at the close
       },
       0, "split-id"},
      {"answers 1 MB without brackets",
       [](int fd) {
         readRequest(fd);
         std::string junk(1 << 20, 'j');
         send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
       },
       0, ""},
      {"answers an id after 4095 bytes",
       [](int fd) {
         readRequest(fd);
         std::string late = std::string(5000, 'j') + "[late]";
         send(fd, late.data(), late.size(), MSG_NOSIGNAL);
       },
       0, ""},
  };
  for (const Case& c : cases) {
    HostileServer hostile(c.behaviour);
    BenchmarkRecord r;
    fillBenchmarkRecord(sampleInput(), UserFields{}, r);
    char id[128] = {};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(submitScore(r, 1, loopback(hostile.port()), id, 127, quick), c.result) << c.what;
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << c.what;  // time-outs of 1 s; the servers hold on for 3 s
    EXPECT_STREQ(id, c.id) << c.what;
  }

  // Nobody listening: refused at once.
  int port;
  {
    HostileServer gone([](int) {});
    port = gone.port();
    testing_support::exchangeOnce(port, "");
  }
  BenchmarkRecord r;
  fillBenchmarkRecord(sampleInput(), UserFields{}, r);
  char id[128] = {};
  EXPECT_EQ(submitScore(r, 1, loopback(port), id, 127, quick), -1);
  ScoreServerAddress nowhere;
  std::strcpy(nowhere.host, "no-such-host.invalid");
  EXPECT_EQ(submitScore(r, 1, nowhere, id, 127, quick), -1);
}
