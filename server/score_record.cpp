/*
 * Parses one submitted record: findRecordValue picks the raw vd value out of a query string.
 * parseScoreRecord caps its length, percent-decodes it and splits it on "|" into exactly 23
 * fields. It checks each field against an inclusive range or an allowed character set, writing
 * into the ScoreRecord as it goes. The first failing check sets error to a short reason and
 * returns false, so the record can be left partly filled.
 */
#include "server/score_record.h"

#include <array>

namespace swirl::server {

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
    // Fewer than two characters after the "%" fails: in "ab%4", i is 2 and 2 + 2 reaches the size
    // 4.
    if (i + 2 >= in.size()) return false;
    int hi = hexDigit(in[i + 1]), lo = hexDigit(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Signed decimal without a plus sign or leading white space, within [lo, hi].
bool parseInt(std::string_view s, int64_t lo, int64_t hi, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    i = 1;
  }
  // At most ten digits keep v far inside int64 while it accumulates; an empty string or a lone "-"
  // fails.
  if (i == s.size() || s.size() - i > 10) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool urlSafeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '/' ||
         c == '.' || c == '-' || c == ' ';
}

// A decoded text field: "NULL" means empty; otherwise 1..max_len URL-safe characters.
bool parseText(std::string_view s, size_t max_len, std::string& out) {
  if (s == "NULL") {
    out.clear();
    return true;
  }
  if (s.empty() || s.size() > max_len) return false;
  for (char c : s)
    if (!urlSafeChar(c)) return false;
  out.assign(s);
  return true;
}

// The e-mail check the results dialog makes: "@" present, letters, digits, "@", "." and "-" only.
bool validEmail(const std::string& e) {
  // Empty here means the field was "NULL", which is allowed.
  if (e.empty()) return true;
  if (e.find('@') == std::string::npos) return false;
  // parseText has already limited the characters; this rules out the space and "/" that it allows.
  for (char c : e)
    if (c == ' ' || c == '/') return false;
  return true;
}

bool validMac(std::string_view s) {
  // One to ten groups of two upper-case hex digits joined by "-", so lengths 2, 5, ... 29: "0A-1B"
  // passes, "0a-1b" and "0A1B" fail.
  if (s.size() < 2 || s.size() > 29 || (s.size() + 1) % 3 != 0) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i % 3 == 2) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool fail(std::string& error, const char* why) {
  error = why;
  return false;
}

}  // namespace

// Returns the first vd value still percent-encoded; a key such as "vdx=" does not match, and "vd="
// alone yields an empty value.
bool findRecordValue(std::string_view query, std::string_view& vd) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, 3) == "vd=") {
      vd = pair.substr(3);
      return true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

bool parseScoreRecord(std::string_view vd, ScoreRecord& r, std::string& error) {
  // The cap applies to the encoded text, before decoding.
  if (vd.size() > kMaxRecordBytes) return fail(error, "record too long");
  std::string text;
  if (!percentDecode(vd, text)) return fail(error, "bad percent escape");

  constexpr size_t kFields = 23;
  std::array<std::string_view, kFields> f;
  size_t count = 0;
  std::string_view rest = text;
  while (true) {
    size_t bar = rest.find('|');
    // Checked before storing, so a 24th field fails instead of writing past the array.
    if (count == kFields) return fail(error, "more than 23 fields");
    f[count++] = rest.substr(0, bar);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  if (count != kFields) return fail(error, "fewer than 23 fields");

  int32_t reserved = 0, time_based = 0;
  // Index and inclusive range of each integer field; fields 0 and 3 are only checked, and field 3
  // must be exactly 1.
  struct IntField {
    size_t index;
    int64_t lo, hi;
    int32_t* out;
    const char* what;
  } ints[] = {
      {0, 0, 0, &reserved, "field 1 must be 0"},
      {1, 0, 100000000, &r.score, "bad score"},
      {2, 1, 4294967, &r.duration_s, "bad duration"},
      {3, 1, 1, &time_based, "only time-based runs are scored"},
      {4, 1, 8192, &r.width, "bad width"},
      {5, 1, 8192, &r.height, "bad height"},
      {6, 0, 64, &r.msaa, "bad msaa"},
      {7, 0, 1, &r.fullscreen, "bad fullscreen flag"},
      {8, 0, 65535, &r.gpu_vendor_id, "bad vendor id"},
      {9, 0, 65535, &r.gpu_device_id, "bad device id"},
      {10, 0, 1000000, &r.cpu_speed_mhz, "bad cpu speed"},
      {11, 0, 64, &r.num_gpus, "bad gpu count"},
      {21, 0, INT32_MAX, &r.physx_version, "bad physics version"},
      {22, 1, 2, &r.physx_mode, "bad physics mode"},
  };
  for (const IntField& i : ints)
    if (!parseInt(f[i.index], i.lo, i.hi, *i.out)) return fail(error, i.what);

  struct TextField {
    size_t index;
    size_t max_len;
    std::string* out;
    const char* what;
  } texts[] = {
      {12, 126, &r.email, "bad e-mail"},       {13, 63, &r.user_name, "bad name"},
      {14, 127, &r.cpu_name, "bad cpu name"},  {15, 127, &r.os_name, "bad operating system"},
      {16, 127, &r.renderer, "bad renderer"},  {17, 127, &r.drivers, "bad drivers"},
      {19, 126, &r.gpuz_id, "bad gpu id"},     {20, 126, &r.cpuz_id, "bad cpu id"},
  };
  for (const TextField& t : texts)
    if (!parseText(f[t.index], t.max_len, *t.out)) return fail(error, t.what);
  if (!validEmail(r.email)) return fail(error, "bad e-mail");
  // Field 18 skips parseText, so "NULL" is not accepted for it.
  if (!validMac(f[18])) return fail(error, "bad hardware address");
  r.mac_address.assign(f[18]);
  return true;
}

}  // namespace swirl::server
