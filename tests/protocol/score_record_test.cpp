/*
 * Tests the score-record protocol helpers: parsing a 23-field, pipe-separated record into a
 * ScoreRecord, checking it, encoding it back, making text URL-safe, formatting hardware addresses
 * and finding the record in a query string. Nearly every case starts from the one accepted record,
 * kGood, and withField changes a single field. That way, a failure points at that field's rule
 * alone. Parsing takes the text, an output record and an error string. On failure the error must
 * hold a reason that contains no square brackets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "protocol/score_record.h"

using swirl::protocol::ScoreRecord;
namespace protocol = swirl::protocol;

namespace {

// Fields in order match the members checked in ParsesWhatTheBenchmarkSends. Spaces are sent as
// %20, and field 19 is the literal NULL, which parses to an empty string.
const char* const kGood =
    "0|1234|60|1|1280|1024|4|1|4318|7936|2400|1|me@example.org|Jane%20Doe|Intel%20Core%20i5|Linux%206.1|"
    "llvmpipe%20LLVM%2015.0.6|Mesa%2022.3.6|00-1A-2B-3C-4D-5E|NULL|ABC123|132622|2";

// kGood with field `index` (0-based) replaced by `value`.
std::string withField(int index, const std::string& value) {
  std::string s = kGood;
  size_t start = 0;
  // Each find gives the next '|' and the +1 steps just past it. For index 1, start skips "0|" and
  // lands on 2.
  for (int i = 0; i < index; ++i) start = s.find('|', start) + 1;
  size_t end = s.find('|', start);
  // For index 1, end is the '|' after 1234, so the result is "0|" + value + "|60|...". For the
  // last field (22), end is npos and nothing follows the value.
  return s.substr(0, start) + value + (end == std::string::npos ? "" : s.substr(end));
}

}  // namespace

TEST(ScoreRecord, ParsesWhatTheBenchmarkSends) {
  ScoreRecord r;
  std::string error;
  ASSERT_TRUE(protocol::parseScoreRecord(kGood, r, error)) << error;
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
  EXPECT_EQ(r.physx_version, 132622u);
  EXPECT_EQ(r.physx_mode, 2);

  // A fully percent-encoded copy (as a browser would send it) is the same record.
  std::string encoded;
  // The copy has no literal '|' left, so its fields only come apart if the parser decodes the
  // whole value before splitting on separators.
  for (char c : std::string(kGood)) encoded += c == '|' ? std::string("%7C") : c == '@' ? std::string("%40") : std::string(1, c);
  ScoreRecord again;
  ASSERT_TRUE(protocol::parseScoreRecord(encoded, again, error)) << error;
  EXPECT_EQ(again.email, r.email);
  EXPECT_EQ(again.user_name, r.user_name);
}

// Each case must be refused with a non-empty reason. The limits here pair with
// EdgesThatAreAccepted: a name of 64 and a cpu name of 128 are refused while 63 and 127 pass.
// 2147483648 is refused as a score but accepted as a physics version.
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
      {withField(21, "4294967296"), "physics version past 32 bits"},
      {withField(21, "-1"), "negative physics version"},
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
      {std::string(protocol::kMaxRecordBytes + 1, '0'), "too long"},
  };
  for (const Case& c : cases) {
    ScoreRecord r;
    std::string error;
    EXPECT_FALSE(protocol::parseScoreRecord(c.vd, r, error)) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
    // find_first_of is npos only when neither '[' nor ']' appears anywhere in the reason.
    EXPECT_EQ(error.find_first_of("[]"), std::string::npos) << c.why << ": " << error;
  }
}

// The other side of the limits refused above. A score of 0 is allowed, and the physics version
// takes the full unsigned 32-bit range, up to 4294967295.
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
      {withField(21, "2147483648"), "physics version of 2^31"},
      {withField(21, "4294967295"), "largest physics version"},
  };
  for (const Case& c : cases) {
    ScoreRecord r;
    std::string error;
    EXPECT_TRUE(protocol::parseScoreRecord(c.vd, r, error)) << c.why << ": " << error;
  }
  ScoreRecord r;
  std::string error;
  // Re-parses the largest version to check that its value arrives as 4294967295, not just that the
  // record is accepted.
  ASSERT_TRUE(protocol::parseScoreRecord(withField(21, "4294967295"), r, error));
  EXPECT_EQ(r.physx_version, 4294967295u);
}

// Reasons are matched as substrings, so a reason may carry more text around these words. The width
// reason repeats the value given and the range 1 to 8192.
TEST(ScoreRecord, ReasonsSayWhatIsWrong) {
  struct Case {
    std::string vd;
    const char* says;
  } cases[] = {
      {withField(2, "0"), "runs shorter than 1000 ms are not scored"},
      {withField(4, "9000"), "the width is 9000, not 1 to 8192"},
      {withField(3, "0"), "only time-based runs are scored"},
      {withField(16, ""), "the renderer is empty"},
      {withField(1, "12a"), "the score is not a decimal number"},
  };
  for (const Case& c : cases) {
    ScoreRecord r;
    std::string error;
    EXPECT_FALSE(protocol::parseScoreRecord(c.vd, r, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// Encoding is the inverse of parsing: kGood comes back byte for byte. The record is then changed
// so that the check step, not the parser, decides about an over-long renderer.
TEST(ScoreRecord, WhatIsEncodedParsesBackUnchanged) {
  ScoreRecord r;
  std::string error;
  ASSERT_TRUE(protocol::parseScoreRecord(kGood, r, error)) << error;
  EXPECT_EQ(protocol::encodeScoreRecord(r), kGood);
  // 3000000000 lies above 2^31, so this checks that the version is written and read back unsigned.
  r.physx_version = 3000000000u;
  r.user_name = "";
  r.renderer = std::string(127, ' ');  // 381 bytes URL-safe: past a field's room
  EXPECT_FALSE(protocol::checkScoreRecord(r, error));
  // 84 spaces encode to 84 × 3 = 252 bytes, which the check accepts where 381 was refused.
  r.renderer = std::string(84, ' ');
  ASSERT_TRUE(protocol::checkScoreRecord(r, error)) << error;
  ScoreRecord back;
  ASSERT_TRUE(protocol::parseScoreRecord(protocol::encodeScoreRecord(r), back, error)) << error;
  EXPECT_EQ(back.physx_version, 3000000000u);
  EXPECT_EQ(back.user_name, "");
  EXPECT_EQ(back.renderer, r.renderer);
}

// Only letters and digits survive among the cases shown. A space becomes %20, and '|',
// punctuation, '_' and non-ASCII bytes are dropped. A result with nothing left is "NULL".
TEST(UrlSafe, KeepsTheSetAndSaysNullForNothing) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"", "NULL"},
      {"Jane Doe", "Jane%20Doe"},
      {"a|b", "ab"},
      {"Intel(R)_Core(TM)", "IntelRCoreTM"},
      {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", "NULL"},  // a name in Cyrillic
      {"!#$%^&*()_+=", "NULL"},                             // an id of punctuation
      {"Ren\xc3\xa9 Z\xfc", "Ren%20Z"},
      {" ", "%20"},
  };
  for (const Case& c : cases) EXPECT_EQ(protocol::urlSafe(c.text), c.expected) << c.text;
  EXPECT_EQ(protocol::urlSafe(std::string(200, 'a')).size(), 127u);           // 127 characters read
  // 84 escapes take 252 bytes; an 85th would make 255.
  EXPECT_EQ(protocol::urlSafe(std::string(127, ' ')).size(), 252u);           // whole "%20"s within 254 bytes
  // The third argument caps bytes: "a%20" would be 4 bytes, so the escape is left out whole and
  // "a" is returned.
  EXPECT_EQ(protocol::urlSafe("a b", protocol::kMaxSystemTextChars, 3), "a");  // never a cut "%20"
}

// Each byte is written as two upper-case hex digits joined by '-'. A 16-byte input is cut to 10
// bytes, giving 10 pairs and 9 dashes (29 characters). Text made this way must pass
// hardwareAddressValid, as kNoHardwareAddress does.
TEST(HardwareAddress, TextAndCheckAgree) {
  const uint8_t mac[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  EXPECT_EQ(protocol::hardwareAddressText(mac), "00-1A-2B-3C-4D-5E");
  uint8_t wide[16];
  std::fill(std::begin(wide), std::end(wide), 0xab);
  std::string ten = protocol::hardwareAddressText(wide);  // 16 bytes: the record takes 10
  EXPECT_EQ(ten, "AB-AB-AB-AB-AB-AB-AB-AB-AB-AB");
  EXPECT_TRUE(protocol::hardwareAddressValid(ten));
  EXPECT_TRUE(protocol::hardwareAddressValid(protocol::kNoHardwareAddress));
}

// Only a key named exactly vd counts: "vdx" and "avd" don't match, and a later "vd=4" is ignored.
// An empty value is still found; an empty query returns false.
TEST(ScoreRecord, FindsTheFirstVdKey) {
  std::string_view vd;
  EXPECT_TRUE(protocol::findRecordValue("vd=1|2", vd));
  EXPECT_EQ(vd, "1|2");
  EXPECT_TRUE(protocol::findRecordValue("x=1&vdx=2&vd=3&vd=4", vd));
  EXPECT_EQ(vd, "3");
  EXPECT_TRUE(protocol::findRecordValue("vd=", vd));
  EXPECT_EQ(vd, "");
  EXPECT_FALSE(protocol::findRecordValue("", vd));
  EXPECT_FALSE(protocol::findRecordValue("avd=1&v=2", vd));
}
