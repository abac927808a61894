#pragma once
// The 23-field record a benchmark sends as the "vd" query value, checked
// field by field. Parsing is a pure function over bytes (no allocation
// beyond the record's own strings, no I/O), so fuzzers and tests call it
// directly. The value may arrive raw, the way the benchmark sends it
// ("|" separators, "%20" for spaces), or fully percent-encoded by some other
// client; both decode to the same record. Every text field must hold only
// the characters the benchmark's URL-safe copy lets through (letters, digits,
// "@", "/", ".", "-" and space); the literal "NULL" stands for an empty text.

#include <cstdint>
#include <string>
#include <string_view>

namespace swirl::server {

/// One validated submission, texts decoded ("%20" -> space, "NULL" -> "").
struct ScoreRecord {
  int32_t score = 0;            ///< frames rendered (tvMarks), 0..100000000
  int32_t duration_s = 0;       ///< benchmark length, whole seconds, 1..4294967 (unsigned ms / 1000)
  int32_t width = 0;            ///< pixels, 1..8192
  int32_t height = 0;           ///< pixels, 1..8192
  int32_t msaa = 0;             ///< samples in use, 0..64
  int32_t fullscreen = 0;       ///< 0 or 1
  int32_t gpu_vendor_id = 0;    ///< PCI vendor id, 0..65535
  int32_t gpu_device_id = 0;    ///< PCI device id, 0..65535
  int32_t cpu_speed_mhz = 0;    ///< 0..1000000
  int32_t num_gpus = 0;         ///< 0..64
  int32_t physx_version = 0;    ///< driver version number, >= 0
  int32_t physx_mode = 0;       ///< 1 software, 2 hardware
  std::string email;            ///< "" or an address with "@", at most 126 characters
  std::string user_name;        ///< at most 63 characters
  std::string cpu_name;         ///< at most 127 characters, as are the three below
  std::string os_name;
  std::string renderer;
  std::string drivers;
  std::string mac_address;      ///< 1..10 upper-case hex pairs joined by "-"
  std::string gpuz_id;          ///< at most 126 characters
  std::string cpuz_id;          ///< at most 126 characters
};

/// Longest "vd" value accepted before decoding, bytes.
inline constexpr size_t kMaxRecordBytes = 4096;

/// Parses and validates a "vd" value. On failure returns false and sets
/// `error` to a short reason that holds no square brackets.
bool parseScoreRecord(std::string_view vd, ScoreRecord& out, std::string& error);

/// Finds the first "vd" key of a query string ("a=1&vd=...&b=2", without
/// "?") and returns its raw value; false when there is none.
bool findRecordValue(std::string_view query, std::string_view& vd);

}  // namespace swirl::server
