// Property: whatever settings, names and system texts the benchmark builds a
// record from, the score server's parser takes the record it sends, field for
// field; or the benchmark refuses it before sending and says why. Texts never
// cause a refusal: only numbers outside the server's limits do. The inputs
// come from a fixed seed, so every run checks the same cases.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "protocol/score_record.h"
#include "results/benchmark_record.h"
#include "results/submission.h"
#include "results/support/sample_run.h"
#include "server/score_record.h"

using namespace swirl;

namespace {

class Inputs {
public:
  explicit Inputs(uint32_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  uint32_t any32() { return static_cast<uint32_t>(rng_()); }

  // A number near the interesting edges, or anything at all.
  int32_t number(int32_t typical_lo, int32_t typical_hi) {
    switch (pick(4)) {
      case 0: return static_cast<int32_t>(any32());
      case 1: return std::uniform_int_distribution<int32_t>(-2, 2)(rng_);
      default: return std::uniform_int_distribution<int32_t>(typical_lo, typical_hi)(rng_);
    }
  }

  // Text from one of several hostile alphabets, up to 300 bytes (a C string: no NUL inside).
  std::string text() {
    static const char* const kPieces[] = {"a", "Z", "0", " ", "|", "%", "%20", "&vd=", "#", "?", "[", "]", "\r\n",
                                          "\xd0\x98", "\xc3\xa9", "\xff", "\x01", "/", ".", "-", "@", "_", "+", "NULL"};
    std::string out;
    int length = pick(5) == 0 ? 0 : pick(120);
    int style = pick(4);
    for (int i = 0; i < length && out.size() < 300; ++i) {
      if (style == 0) out += kPieces[pick(static_cast<int>(std::size(kPieces)))];
      else if (style == 1) out.push_back(static_cast<char>(1 + pick(255)));
      else if (style == 2) out += pick(3) ? "\xd0\x98" : " ";  // Cyrillic and spaces only
      else out.push_back(static_cast<char>(' ' + pick(95)));
    }
    return out.substr(0, 300);
  }

  std::string email() {
    if (pick(3) == 0) return text();
    std::string a = "u" + std::to_string(pick(1000)) + "@example.org";
    return pick(2) ? a : std::string();
  }

private:
  std::mt19937 rng_;
};

void setText(char (&field)[256], const std::string& t) { std::snprintf(field, sizeof field, "%s", t.c_str()); }

// What the server keeps of a text: its URL-safe copy, cut to `limit` characters; "NULL" stands for none.
std::string arrives(const std::string& typed, size_t limit) {
  std::string t = protocol::urlSafeText(typed.substr(0, limit));
  return t == protocol::kNullText ? std::string() : t;
}

}  // namespace

TEST(RecordRoundTrip, TheServerTakesWhatTheBenchmarkSendsOrTheBenchmarkSaysWhy) {
  Inputs gen(20261213);
  int accepted = 0, refused = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    ResultsInput in = testing_support::sampleRun();
    const bool sane = iteration % 2 == 0;  // half the runs keep every number within what a real run gives
    if (!sane) {
      in.settings.width = gen.number(1, 9000);
      in.settings.height = gen.number(1, 9000);
      in.settings.fullscreen = gen.number(0, 1);
      in.settings.max_time = gen.number(0, 200000);
      in.result_frames = gen.any32() >> gen.pick(32);
      in.system.msaa_samples = gen.number(0, 70);
      in.system.cpu_speed_mhz = gen.number(0, 10000);
      in.system.num_gpus = gen.number(0, 70);
      in.gpu_vendor_id = gen.number(0, 70000);
      in.gpu_device_id = gen.number(0, 70000);
    } else {
      in.settings.max_time = 1000 + gen.pick(600000);
      in.result_frames = static_cast<uint32_t>(gen.pick(1000000));
    }
    in.physx_version = gen.any32();  // any registry value, 2^31 and above included
    in.hardware_physx = gen.pick(2) == 1;
    setText(in.system.renderer, gen.text());
    setText(in.system.drivers, gen.text());
    setText(in.system.cpu_name, gen.text());
    setText(in.system.os_name, gen.text());
    const std::string mail = gen.email(), name = gen.text(), gpuz = gen.text(), cpuz = gen.text();
    if (!emailFormatValid(mail.c_str())) continue;  // the dialog refuses it with its own message

    BenchmarkRecord r;
    fillBenchmarkRecord(in, UserFields{mail.c_str(), name.c_str(), gpuz.c_str(), cpuz.c_str()}, r);
    fillUrlSafeForms(r);
    std::vector<uint8_t> hw(static_cast<size_t>(gen.pick(17)));
    for (uint8_t& b : hw) b = static_cast<uint8_t>(gen.pick(256));
    std::snprintf(r.mac_address, sizeof r.mac_address, "%s",
                  hw.empty() ? protocol::kNoHardwareAddress : protocol::hardwareAddressText(hw).c_str());

    const protocol::ScoreRecord wire = scoreRecordOf(r, 1);
    std::string why;
    if (!protocol::checkScoreRecord(wire, why)) {
      ++refused;
      ASSERT_FALSE(sane) << "a real run's record refused: " << why;
      ASSERT_FALSE(why.empty());
      // Only a number can be at fault: the same record with a real run's numbers goes through.
      protocol::ScoreRecord fixed = wire;
      protocol::ScoreRecord plain = scoreRecordOf([&] {
        BenchmarkRecord s;
        fillBenchmarkRecord(testing_support::sampleRun(), UserFields{}, s);
        fillUrlSafeForms(s);
        std::strcpy(s.mac_address, protocol::kNoHardwareAddress);
        return s;
      }(), 1);
      fixed.score = plain.score, fixed.duration_s = plain.duration_s, fixed.width = plain.width;
      fixed.height = plain.height, fixed.msaa = plain.msaa, fixed.fullscreen = plain.fullscreen;
      fixed.gpu_vendor_id = plain.gpu_vendor_id, fixed.gpu_device_id = plain.gpu_device_id;
      fixed.cpu_speed_mhz = plain.cpu_speed_mhz, fixed.num_gpus = plain.num_gpus;
      ASSERT_TRUE(protocol::checkScoreRecord(fixed, why)) << "texts refused: " << why;
      continue;
    }
    ++accepted;
    const std::string vd = protocol::encodeScoreRecord(wire);
    ASSERT_LE(vd.size(), protocol::kMaxRecordBytes);
    for (size_t i = 0; i < vd.size(); ++i) {  // nothing that could end or split the request line
      const char c = vd[i];
      ASSERT_TRUE(protocol::urlSafeChar(c) || c == '|' || (c == '%' && vd.compare(i, 3, "%20") == 0)) << vd;
    }
    server::ScoreRecord got;
    ASSERT_TRUE(server::parseScoreRecord(vd, got, why)) << why << "\n" << vd;
    EXPECT_EQ(got.score, static_cast<int32_t>(in.result_frames));
    EXPECT_EQ(got.duration_s, durationSeconds(in.settings.max_time));
    EXPECT_EQ(got.physx_version, in.physx_version);
    EXPECT_EQ(got.physx_mode, in.hardware_physx ? 2 : 1);
    EXPECT_EQ(got.width, in.settings.width);
    EXPECT_EQ(got.mac_address, r.mac_address);
    // Each text arrives as the URL-safe copy of what was typed or read, cut to its limit; nothing else.
    EXPECT_EQ(got.email, arrives(mail, 126));
    EXPECT_EQ(got.user_name, arrives(name, 63));
    EXPECT_EQ(got.gpuz_id, arrives(gpuz, 126));
    EXPECT_EQ(got.renderer, arrives(in.system.renderer, 127));
    EXPECT_EQ(got.os_name, arrives(in.system.os_name, 127));
  }
  EXPECT_GT(accepted, 1500);
  EXPECT_GT(refused, 100);
}
