/*
 * Checks, encodes and parses a score record. The record is one line of fields joined by '|':
 * numbers in decimal; texts cut down to letters, digits and @ / . -, with spaces as %20 and an
 * empty text written as kNullText; and the hardware address as uppercase hex pairs joined by '-'.
 * kIntLimits and kTextLimits give each numeric and text field its position and limits, and
 * intsOf(), setInts() and textsOf() map those entries onto ScoreRecord's members in the same
 * order. encodeScoreRecord() writes a record out by position. parseScoreRecord() percent-decodes a
 * value found by findRecordValue(), splits it, range-checks the fields and runs checkScoreRecord()
 * before handing the record over.
 */
#include "protocol/score_record.h"

#include <array>
#include <cstdio>

namespace swirl::protocol {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `in`; false on a "%" without two hex digits after it.
bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Needs two characters after the '%': a "%4" at the very end fails, while a "%41" at the end
    // is decoded.
    if (i + 2 >= in.size()) return false;
    int hi = hexDigit(in[i + 1]), lo = hexDigit(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // Decoded bytes are not restricted here; the field checks after the split reject what they do
    // not allow.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Decimal without a plus sign or white space, within [lo, hi].
bool parseInt(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    i = 1;
  }
  // Allows at most 10 digits after the sign, so v stays below 10^10 and the int64 arithmetic
  // cannot overflow; an empty text or a lone "-" fails here.
  if (i == s.size() || s.size() - i > 10) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  // "-0" parses as 0.
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

bool fail(std::string& error, std::string why) {
  error = std::move(why);
  return false;
}

// The limits of one numeric field, in the order of the record.
struct IntLimit {
  size_t index;
  int64_t lo, hi;
  const char* what;
};
// Field 0 must be 0 and field 3 must be 1. Fields 12 to 20 are the texts and the hardware address,
// so the table jumps from 11 to 21.
constexpr IntLimit kIntLimits[] = {
    {0, 0, 0, "the first field"},
    {1, 0, kMaxScore, "the score"},
    {2, kMinDurationSeconds, kMaxDurationSeconds, "the run length in seconds"},
    {3, 1, 1, "the time-based flag"},
    {4, 1, kMaxDimension, "the width"},
    {5, 1, kMaxDimension, "the height"},
    {6, 0, kMaxSamples, "the msaa sample count"},
    {7, 0, 1, "the fullscreen flag"},
    {8, 0, kMaxPciId, "the graphics vendor id"},
    {9, 0, kMaxPciId, "the graphics device id"},
    {10, 0, kMaxCpuSpeedMhz, "the cpu speed in MHz"},
    {11, 0, kMaxGpus, "the graphics card count"},
    {21, 0, UINT32_MAX, "the physics version"},
    {22, 1, 2, "the physics mode"},
};

// Where each numeric field of a record lives, in kIntLimits' order.
std::array<int64_t, std::size(kIntLimits)> intsOf(const ScoreRecord& r) {
  // Position 0 holds a constant 0, so field 0 always encodes as "0".
  return {0,          r.score,     r.duration_s,    r.time_based,    r.width,         r.height,   r.msaa,
          r.fullscreen, r.gpu_vendor_id, r.gpu_device_id, r.cpu_speed_mhz, r.num_gpus, r.physx_version,
          r.physx_mode};
}

// v[0] belongs to the constant field 0 and has no member, so the pointer table starts at v[1]. The
// narrowing casts are exact only for values that have passed kIntLimits.
void setInts(ScoreRecord& r, const std::array<int64_t, std::size(kIntLimits)>& v) {
  int32_t* fields[] = {&r.score,        &r.duration_s,    &r.time_based,    &r.width,         &r.height,
                       &r.msaa,         &r.fullscreen,    &r.gpu_vendor_id, &r.gpu_device_id, &r.cpu_speed_mhz,
                       &r.num_gpus};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = static_cast<int32_t>(v[i + 1]);
  r.physx_version = static_cast<uint32_t>(v[12]);
  r.physx_mode = static_cast<int32_t>(v[13]);
}

// The limits of one text field.
struct TextLimit {
  size_t index;
  size_t max_chars;
  const char* what;
};
constexpr TextLimit kTextLimits[] = {
    {12, kMaxEmailChars, "the e-mail address"},  {13, kMaxUserNameChars, "the name"},
    {14, kMaxSystemTextChars, "the cpu name"},   {15, kMaxSystemTextChars, "the operating system"},
    {16, kMaxSystemTextChars, "the renderer"},   {17, kMaxSystemTextChars, "the graphics drivers"},
    {19, kMaxUserIdChars, "the GPU-Z id"},       {20, kMaxUserIdChars, "the CPU-Z id"},
};
// The hardware address sits among the texts but is written unencoded, so it has no TextLimit.
constexpr size_t kMacIndex = 18;

std::array<const std::string*, std::size(kTextLimits)> textsOf(const ScoreRecord& r) {
  return {&r.email, &r.user_name, &r.cpu_name, &r.os_name, &r.renderer, &r.drivers, &r.gpuz_id, &r.cpuz_id};
}

std::array<std::string*, std::size(kTextLimits)> textsOf(ScoreRecord& r) {
  return {&r.email, &r.user_name, &r.cpu_name, &r.os_name, &r.renderer, &r.drivers, &r.gpuz_id, &r.cpuz_id};
}

std::string outOfRange(const IntLimit& limit, int64_t value) {
  char text[160];
  std::snprintf(text, sizeof text, "%s is %lld, not %lld to %lld", limit.what, static_cast<long long>(value),
                static_cast<long long>(limit.lo), static_cast<long long>(limit.hi));
  // Only a run length below the lower bound gets the extra note; a time-based flag out of range
  // replaces the whole message.
  if (limit.index == 2 && value < limit.lo) return std::string(text) + " (runs shorter than 1000 ms are not scored)";
  if (limit.index == 3) return "only time-based runs are scored";
  return text;
}

}  // namespace

bool urlSafeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '/' ||
         c == '.' || c == '-';
}

// Keeps at most max_chars input characters and stops early at a NUL; characters other than space
// outside urlSafeChar() are dropped but still use up max_chars. Each space costs 3 encoded bytes
// and each kept character 1, and the text is cut before the character that would pass
// max_encoded_bytes: "a b" with a budget of 4 keeps "a " (1 + 3) and drops "b".
std::string urlSafeText(std::string_view text, size_t max_chars, size_t max_encoded_bytes) {
  std::string out;
  size_t encoded = 0;
  for (size_t i = 0; i < text.size() && i < max_chars && text[i] != 0; ++i) {
    char c = text[i];
    size_t cost = c == ' ' ? 3 : urlSafeChar(c) ? 1 : 0;
    if (cost == 0) continue;
    if (encoded + cost > max_encoded_bytes) break;
    encoded += cost;
    out.push_back(c);
  }
  return out;
}

std::string encodeText(std::string_view plain) {
  // An empty text, or one whose characters are all dropped, becomes kNullText, so that this
  // encoding never yields an empty field.
  if (plain.empty()) return kNullText;
  std::string out;
  for (char c : plain) {
    if (c == ' ')
      out += "%20";
    else if (urlSafeChar(c))
      out.push_back(c);
  }
  return out.empty() ? std::string(kNullText) : out;
}

std::string urlSafe(std::string_view text, size_t max_chars, size_t max_encoded_bytes) {
  return encodeText(urlSafeText(text, max_chars, max_encoded_bytes));
}

bool emailValid(std::string_view email) {
  // An empty address counts as valid (none given); otherwise it needs an '@' and only safe
  // characters other than '/'.
  if (email.empty()) return true;
  if (email.find('@') == std::string_view::npos) return false;
  for (char c : email)
    if (!urlSafeChar(c) || c == '/') return false;
  return true;
}

std::string hardwareAddressText(std::span<const uint8_t> bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < kMaxHardwareAddressBytes; ++i) {
    char pair[4];
    // Writes two uppercase hex digits per byte, with '-' before all but the first: bytes 0x0A and
    // 0xFF give "0A-FF". Bytes past kMaxHardwareAddressBytes are left out.
    std::snprintf(pair, sizeof pair, i == 0 ? "%.2X" : "-%.2X", bytes[i]);
    out += pair;
  }
  return out;
}

bool hardwareAddressValid(std::string_view s) {
  // n pairs take 3n - 1 characters, so a length is valid only when length + 1 is a multiple of 3,
  // from 2 (one pair) up to kMaxHardwareAddressBytes pairs; an empty address fails.
  if (s.size() < 2 || s.size() > kMaxHardwareAddressBytes * 3 - 1 || (s.size() + 1) % 3 != 0) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Every third character is the separator; lowercase hex is rejected, to match
    // hardwareAddressText().
    if (i % 3 == 2) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool checkScoreRecord(const ScoreRecord& r, std::string& error) {
  auto ints = intsOf(r);
  // The first field out of range decides the error.
  for (size_t i = 0; i < std::size(kIntLimits); ++i)
    if (ints[i] < kIntLimits[i].lo || ints[i] > kIntLimits[i].hi) return fail(error, outOfRange(kIntLimits[i], ints[i]));
  auto texts = textsOf(r);
  for (size_t i = 0; i < std::size(kTextLimits); ++i) {
    const std::string& t = *texts[i];
    const TextLimit& limit = kTextLimits[i];
    // The raw length, the character set and the encoded length are checked in that order. Each
    // space adds two bytes in encoded form, so a text within max_chars can still fail the third
    // check.
    if (t.size() > limit.max_chars)
      return fail(error, std::string(limit.what) + " is longer than " + std::to_string(limit.max_chars) + " characters");
    for (char c : t)
      if (c != ' ' && !urlSafeChar(c))
        return fail(error, std::string(limit.what) + " holds a character other than letters, digits, space, @ / . -");
    if (encodeText(t).size() > kMaxEncodedTextBytes)
      return fail(error, std::string(limit.what) + " is too long in its URL-safe form");
  }
  if (!emailValid(r.email)) return fail(error, "the e-mail address is not valid");
  if (!hardwareAddressValid(r.mac_address)) return fail(error, "the hardware address is not hex pairs joined by -");
  return true;
}

std::string encodeScoreRecord(const ScoreRecord& r) {
  // kIntLimits, kTextLimits and kMacIndex between them name positions 0 to 22 of f.
  std::array<std::string, kFieldCount> f;
  auto ints = intsOf(r);
  for (size_t i = 0; i < std::size(kIntLimits); ++i) f[kIntLimits[i].index] = std::to_string(ints[i]);
  auto texts = textsOf(r);
  for (size_t i = 0; i < std::size(kTextLimits); ++i) f[kTextLimits[i].index] = encodeText(*texts[i]);
  // The address goes in without encoding; its format allows only hex digits and '-'.
  f[kMacIndex] = r.mac_address;
  std::string out;
  for (size_t i = 0; i < kFieldCount; ++i) {
    // '|' goes only between fields, so n fields give n - 1 separators.
    if (i) out.push_back('|');
    out += f[i];
  }
  return out;
}

bool findRecordValue(std::string_view query, std::string_view& vd) {
  // A pair matches only when the key is followed by '=', so a longer key that starts with
  // kRecordKey is skipped. The first match wins, and its value is returned still percent-encoded.
  const std::string key = std::string(kRecordKey) + "=";
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, key.size()) == key) {
      vd = pair.substr(key.size());
      return true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

bool parseScoreRecord(std::string_view vd, ScoreRecord& r, std::string& error) {
  // The limit applies to the encoded text, before decoding shrinks it.
  if (vd.size() > kMaxRecordBytes) return fail(error, "the record is longer than " + std::to_string(kMaxRecordBytes) + " bytes");
  std::string text;
  if (!percentDecode(vd, text)) return fail(error, "the record holds a bad percent escape");

  std::array<std::string_view, kFieldCount> f;
  size_t count = 0;
  std::string_view rest = text;
  while (true) {
    // The count is checked before a field is stored, so f never overflows. An empty line or a
    // trailing '|' still yields an empty field.
    size_t bar = rest.find('|');
    if (count == kFieldCount) return fail(error, "the record has more than 23 fields");
    f[count++] = rest.substr(0, bar);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  if (count != kFieldCount) return fail(error, "the record has fewer than 23 fields");

  ScoreRecord parsed;
  std::array<int64_t, std::size(kIntLimits)> ints{};
  for (size_t i = 0; i < std::size(kIntLimits); ++i) {
    const IntLimit& limit = kIntLimits[i];
    int64_t wide = 0;
    // The first parse uses a range that any 10-digit number fits in. It tells a malformed field
    // apart from an out-of-range one, so the range error can quote the value.
    if (!parseInt(f[limit.index], INT64_MIN / 2, INT64_MAX / 2, wide))
      return fail(error, std::string(limit.what) + " is not a decimal number");
    if (!parseInt(f[limit.index], limit.lo, limit.hi, ints[i])) return fail(error, outOfRange(limit, wide));
  }
  setInts(parsed, ints);
  auto texts = textsOf(parsed);
  for (size_t i = 0; i < std::size(kTextLimits); ++i) {
    std::string_view t = f[kTextLimits[i].index];
    // Empty text fields are refused. kNullText leaves the member empty, the inverse of how
    // encodeText() writes an empty text.
    if (t.empty()) return fail(error, std::string(kTextLimits[i].what) + " is empty (NULL stands for none)");
    if (t != kNullText) texts[i]->assign(t);
  }
  parsed.mac_address.assign(f[kMacIndex]);
  // Checks the parsed record in full; r is assigned only after that, so on any failure it keeps
  // its old contents.
  if (!checkScoreRecord(parsed, error)) return false;
  r = std::move(parsed);
  return true;
}

}  // namespace swirl::protocol
