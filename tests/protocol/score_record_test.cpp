#include <gtest/gtest.h>

#include <string>

#include "server/board_pages.h"
#include "server/score_record.h"

using swirl::server::ScoreRecord;

namespace {

const char* const kGood =
    "0|1234|60|1|1280|1024|4|1|4318|7936|2400|1|me@example.org|Jane%20Doe|Intel%20Core%20i5|Linux%206.1|"
    "llvmpipe%20LLVM%2015.0.6|Mesa%2022.3.6|00-1A-2B-3C-4D-5E|NULL|ABC123|132622|2";

// kGood with field `index` (0-based) replaced by `value`.
std::string withField(int index, const std::string& value) {
  std::string s = kGood;
  size_t start = 0;
  for (int i = 0; i < index; ++i) start = s.find('|', start) + 1;
  size_t end = s.find('|', start);
  return s.substr(0, start) + value + (end == std::string::npos ? "" : s.substr(end));
}

}  // namespace

TEST(ScoreRecord, ParsesWhatTheBenchmarkSends) {
  ScoreRecord r;
  std::string error;
  ASSERT_TRUE(swirl::server::parseScoreRecord(kGood, r, error)) << error;
  EXPECT_EQ(r.score, 1234);
  EXPECT_EQ(r.duration_s, 60);
  EXPECT_EQ(r.width, 1280);
  EXPECT_EQ(r.height, 1024);
  EXPECT_EQ(r.msaa, 4);
  EXPECT_EQ(r.fullscreen, 1);
  EXPECT_EQ(r.gpu_vendor_id, 4318);
  EXPECT_EQ(r.gpu_device_id, 7936);
  EXPECT_EQ(r.cpu_speed_mhz, 2400);
  EXPECT_EQ(r.num_gpus, 1);
  EXPECT_EQ(r.email, "me@example.org");
  EXPECT_EQ(r.user_name, "Jane Doe");
  EXPECT_EQ(r.cpu_name, "Intel Core i5");
  EXPECT_EQ(r.os_name, "Linux 6.1");
  EXPECT_EQ(r.renderer, "llvmpipe LLVM 15.0.6");
  EXPECT_EQ(r.drivers, "Mesa 22.3.6");
  EXPECT_EQ(r.mac_address, "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(r.gpuz_id, "");
  EXPECT_EQ(r.cpuz_id, "ABC123");
  EXPECT_EQ(r.physx_version, 132622);
  EXPECT_EQ(r.physx_mode, 2);

  // A fully percent-encoded copy (as a browser would send it) is the same record.
  std::string encoded;
  for (char c : std::string(kGood)) encoded += c == '|' ? std::string("%7C") : c == '@' ? std::string("%40") : std::string(1, c);
  ScoreRecord again;
  ASSERT_TRUE(swirl::server::parseScoreRecord(encoded, again, error)) << error;
  EXPECT_EQ(again.email, r.email);
  EXPECT_EQ(again.user_name, r.user_name);
}

TEST(ScoreRecord, RefusesMalformedRecordsWithAReasonWithoutBrackets) {
  struct Case {
    std::string vd;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {"0|1|2", "three fields"},
      {std::string(kGood) + "|1", "24 fields"},
      {std::string(kGood).substr(0, std::string(kGood).rfind('|')), "22 fields"},
      {withField(0, "1"), "reserved not 0"},
      {withField(1, "99999999999999999999"), "huge score"},
      {withField(1, "2147483648"), "score past int32"},
      {withField(1, "-5"), "negative score"},
      {withField(1, "+5"), "plus sign"},
      {withField(1, " 5"), "leading space"},
      {withField(1, "5x"), "trailing junk"},
      {withField(1, ""), "empty number"},
      {withField(2, "0"), "zero duration"},
      {withField(3, "0"), "frame-based run"},
      {withField(4, "8193"), "width too large"},
      {withField(5, "0"), "zero height"},
      {withField(7, "2"), "fullscreen 2"},
      {withField(8, "65536"), "vendor id past 16 bits"},
      {withField(22, "3"), "physics mode 3"},
      {withField(12, "no-at-sign.org"), "e-mail without @"},
      {withField(12, "a%20b@c.org"), "e-mail with a space"},
      {withField(13, "Robert'); DROP TABLE submissions;--"), "SQL in the name"},
      {withField(13, "%3Cscript%3Ealert(1)%3C/script%3E"), "HTML in the name"},
      {withField(13, std::string(64, 'a')), "name of 64"},
      {withField(14, std::string(128, 'c')), "cpu name of 128"},
      {withField(15, "Linux_6"), "underscore"},
      {withField(16, "GeForce%C3%A9"), "accented byte"},
      {withField(16, ""), "empty text instead of NULL"},
      {withField(17, "bad%2"), "cut escape"},
      {withField(17, "bad%zz"), "bad escape"},
      {withField(17, "nul%00byte"), "NUL byte"},
      {withField(18, "00-1a-2b-3c-4d-5e"), "lower-case address"},
      {withField(18, "00:1A:2B:3C:4D:5E"), "colons"},
      {withField(18, "NULL"), "no address"},
      {withField(18, "00-11-22-33-44-55-66-77-88-99-AA"), "11-byte address"},
      {withField(19, "id[1]"), "brackets in an id"},
      {std::string(swirl::server::kMaxRecordBytes + 1, '0'), "too long"},
  };
  for (const Case& c : cases) {
    ScoreRecord r;
    std::string error;
    EXPECT_FALSE(swirl::server::parseScoreRecord(c.vd, r, error)) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
    EXPECT_EQ(error.find_first_of("[]"), std::string::npos) << c.why << ": " << error;
  }
}

TEST(ScoreRecord, EdgesThatAreAccepted) {
  struct Case {
    std::string vd;
    const char* why;
  } cases[] = {
      {withField(12, "NULL"), "no e-mail"},
      {withField(13, std::string(63, 'n')), "name of 63"},
      {withField(14, std::string(127, 'c')), "cpu name of 127"},
      {withField(18, "00-00-00-00-00-00"), "no adapter"},
      {withField(18, "00-11-22-33-44-55-66-77-88-99"), "10-byte address"},
      {withField(1, "0"), "zero score"},
      {withField(2, "4294967"), "longest unsigned duration"},
  };
  for (const Case& c : cases) {
    ScoreRecord r;
    std::string error;
    EXPECT_TRUE(swirl::server::parseScoreRecord(c.vd, r, error)) << c.why << ": " << error;
  }
}

TEST(ScoreRecord, FindsTheFirstVdKey) {
  std::string_view vd;
  EXPECT_TRUE(swirl::server::findRecordValue("vd=1|2", vd));
  EXPECT_EQ(vd, "1|2");
  EXPECT_TRUE(swirl::server::findRecordValue("x=1&vdx=2&vd=3&vd=4", vd));
  EXPECT_EQ(vd, "3");
  EXPECT_TRUE(swirl::server::findRecordValue("vd=", vd));
  EXPECT_EQ(vd, "");
  EXPECT_FALSE(swirl::server::findRecordValue("", vd));
  EXPECT_FALSE(swirl::server::findRecordValue("avd=1&v=2", vd));
}

TEST(BoardPages, EscapesAndFilters) {
  EXPECT_EQ(swirl::server::htmlEscape("<b a=\"x\">&'"), "&lt;b a=&quot;x&quot;&gt;&amp;&#39;");
  swirl::server::BoardFilter f;
  std::string error;
  ASSERT_TRUE(swirl::server::parseBoardFilter("res=800x600&msaa=4&limit=5", f, error));
  EXPECT_EQ(f.width, 800);
  EXPECT_EQ(f.height, 600);
  EXPECT_EQ(f.msaa, 4);
  EXPECT_EQ(f.limit, 5);
  swirl::server::BoardFilter any;
  ASSERT_TRUE(swirl::server::parseBoardFilter("res=all&msaa=all&other=<x>", any, error));
  EXPECT_EQ(any.width, -1);
  EXPECT_EQ(any.msaa, -1);
  for (const char* bad : {"res=800", "res=x600", "res=800x600x1", "msaa=-1", "msaa=65", "limit=0", "limit=1001",
                          "res=99999999999x1"}) {
    swirl::server::BoardFilter g;
    EXPECT_FALSE(swirl::server::parseBoardFilter(bad, g, error)) << bad;
    EXPECT_EQ(error.find_first_of("[]"), std::string::npos);
  }
}
