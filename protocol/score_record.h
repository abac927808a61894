#pragma once
// The score record as it travels from the benchmark to the score server: one
// GET to kValidatePath whose "vd" value holds 23 fields joined by "|". This
// file is the record's only definition. The benchmark builds a ScoreRecord,
// checks it and encodes it here; the server parses and checks it here; so
// both sides agree on the field order, every limit and the character set by
// construction, and a record the benchmark would send is one the server
// takes.
//
// Texts travel in their URL-safe form: letters, digits, "@", "/", "." and
// "-" as they are, a space as "%20", every other character dropped. A text
// with nothing left after that travels as the literal "NULL" (never as an
// empty field, which the server refuses). Integers travel in decimal;
// the physics version is unsigned and never wraps to a negative number.
//
// Everything here is pure: no I/O, no globals, safe from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace swirl::protocol {

/// Path of the submission endpoint.
inline constexpr char kValidatePath[] = "/benchmarks/validate_swirlbench.php";
/// Path of the leaderboard page.
inline constexpr char kScoresPagePath[] = "/benchmarks/physx_swirlbench_scores.php";
/// Query key whose value is the record.
inline constexpr char kRecordKey[] = "vd";
/// What an empty text travels as.
inline constexpr char kNullText[] = "NULL";
/// Number of "|"-separated fields of a record.
inline constexpr size_t kFieldCount = 23;
/// Longest record value the server reads before decoding, bytes. The longest
/// record the benchmark can build (every text at its limit) is about 2.3 KB.
inline constexpr size_t kMaxRecordBytes = 4096;

/// Longest texts, in characters of their plain (decoded) form.
inline constexpr size_t kMaxEmailChars = 126;
inline constexpr size_t kMaxUserNameChars = 63;
inline constexpr size_t kMaxSystemTextChars = 127;  ///< cpu name, operating system, renderer, drivers
inline constexpr size_t kMaxUserIdChars = 126;      ///< the two validation ids the user types
/// Longest URL-safe form of one text, bytes (spaces triple in size).
inline constexpr size_t kMaxEncodedTextBytes = 254;

/// Numeric limits, inclusive.
inline constexpr int32_t kMaxScore = 100000000;
inline constexpr int32_t kMinDurationSeconds = 1;  ///< a run of at least 1000 ms
inline constexpr int32_t kMaxDurationSeconds = 4294967;
inline constexpr int32_t kMaxDimension = 8192;   ///< width and height, pixels (at least 1)
inline constexpr int32_t kMaxSamples = 64;       ///< msaa samples
inline constexpr int32_t kMaxPciId = 65535;      ///< vendor and device ids
inline constexpr int32_t kMaxCpuSpeedMhz = 1000000;
inline constexpr int32_t kMaxGpus = 64;
/// Hardware address: 1 to 10 upper-case hex pairs joined by "-".
inline constexpr size_t kMaxHardwareAddressBytes = 10;
/// Hardware address sent when the machine has no adapter.
inline constexpr char kNoHardwareAddress[] = "00-00-00-00-00-00";

/// One score record with its texts in plain form ("" for none, spaces as spaces).
struct ScoreRecord {
  int32_t score = 0;            ///< frames rendered (tvMarks)
  int32_t duration_s = 0;       ///< benchmark length, whole seconds
  int32_t time_based = 1;       ///< 1: a time-based run, the only kind scored
  int32_t width = 0;            ///< pixels
  int32_t height = 0;           ///< pixels
  int32_t msaa = 0;             ///< samples in use
  int32_t fullscreen = 0;       ///< 0 or 1
  int32_t gpu_vendor_id = 0;    ///< PCI vendor id
  int32_t gpu_device_id = 0;    ///< PCI device id
  int32_t cpu_speed_mhz = 0;
  int32_t num_gpus = 0;
  uint32_t physx_version = 0;   ///< driver version number, any 32-bit value
  int32_t physx_mode = 1;       ///< 1 software, 2 hardware
  std::string email;            ///< "" or an address with "@" of letters, digits, "@", "." and "-"
  std::string user_name;
  std::string cpu_name;
  std::string os_name;
  std::string renderer;
  std::string drivers;
  std::string mac_address;      ///< hex pairs joined by "-"
  std::string gpuz_id;
  std::string cpuz_id;
};

/// True for the characters a text keeps as they are (space is kept too, as "%20").
bool urlSafeChar(char c);
/// The plain text that survives the URL-safe copy of the first `max_chars`
/// characters of `text`: kept characters and spaces, cut where its URL-safe
/// form would pass `max_encoded_bytes` (never inside a "%20").
std::string urlSafeText(std::string_view text, size_t max_chars = kMaxSystemTextChars,
                        size_t max_encoded_bytes = kMaxEncodedTextBytes);
/// The URL-safe form of a plain text: spaces as "%20", "NULL" when empty.
std::string encodeText(std::string_view plain);
/// Both steps: encodeText(urlSafeText(...)).
std::string urlSafe(std::string_view text, size_t max_chars = kMaxSystemTextChars,
                    size_t max_encoded_bytes = kMaxEncodedTextBytes);

/// The e-mail check: empty passes; otherwise "@" present and only letters, digits, "@", "." and "-".
bool emailValid(std::string_view email);
/// `bytes` as upper-case hex pairs joined by "-", as many pairs as the record takes (kMaxHardwareAddressBytes).
std::string hardwareAddressText(std::span<const uint8_t> bytes);
/// True for 1 to kMaxHardwareAddressBytes upper-case hex pairs joined by "-".
bool hardwareAddressValid(std::string_view text);

/// Checks every field against the limits above. On failure returns false and
/// sets `error` to a reason a user can read (no square brackets).
bool checkScoreRecord(const ScoreRecord& record, std::string& error);
/// The "vd" value of a record: 23 fields joined by "|" (not escaped), texts URL-safe.
/// The record should have passed checkScoreRecord; texts are made URL-safe regardless.
std::string encodeScoreRecord(const ScoreRecord& record);
/// Parses and checks a "vd" value, raw as the benchmark sends it or fully
/// percent-encoded. On failure returns false and sets `error` as checkScoreRecord.
bool parseScoreRecord(std::string_view vd, ScoreRecord& out, std::string& error);
/// Finds the first "vd" key of a query string ("a=1&vd=...", without "?")
/// and returns its raw value; false when there is none.
bool findRecordValue(std::string_view query, std::string_view& vd);

}  // namespace swirl::protocol
