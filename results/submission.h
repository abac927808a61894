#pragma once
// Sends one BenchmarkRecord to the score server as a single HTTP/1.1 GET and
// reads back the validation id between "[" and "]".
//
// Unlike a bare blocking exchange, every step is bounded: connecting, sending
// and receiving each give up after their time-out (10 s by default); the
// answer is read until the id's closing "]" has arrived, the server closes,
// 4095 bytes have come or the time-out passes, so an answer split over
// several packets is still understood. Each text is built in its fixed
// buffer and stops at the buffer's end: a URL-safe form never writes past
// its capacity and never splits a "%20"; a record text that does not fit is
// sent cut (the server then refuses it, and the caller sees no id). Every
// address the host name resolves to, IPv6 and IPv4, is tried in order.
//
// The pure helpers (URL-safe copy, record text, request text, id extraction,
// address text) work on caller buffers only, so tests and fuzzers call them
// directly.

#include <cstddef>
#include <cstdint>

#include "results/benchmark_record.h"

namespace swirl {

/// Where the score server is: a host name or address literal and a TCP port.
struct ScoreServerAddress {
  char host[256] = "localhost";  ///< name, IPv4 literal or IPv6 literal (without brackets)
  int port = 80;
};

/// Reads "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT" (a bare IPv6 literal
/// is a host without a port). False, leaving `out` unchanged, when malformed.
bool parseScoreServer(const char* text, ScoreServerAddress& out);
/// The score server to use: `option` (the command line's value) when set,
/// else $SWIRLBENCH_SCORE_SERVER, else localhost:80. A malformed value is
/// reported on stderr and the next source is used.
ScoreServerAddress chooseScoreServer(const char* option);
/// "http://HOST[:PORT]" + `path`, into `out` of `capacity` bytes.
void scoreServerUrl(const ScoreServerAddress& server, const char* path, char* out, size_t capacity);

/// Time-outs of one submission, ms.
struct SubmitTimeouts {
  int connect_ms = 10000;  ///< per address tried
  int send_ms = 10000;     ///< for the whole request
  int receive_ms = 10000;  ///< for the whole answer
};

/// Copies `src` URL-safe into `dst` (`capacity` bytes, zero-filled first):
/// at most `max_chars` source characters are read; a space becomes "%20";
/// letters, digits, "@", "/", "." and "-" are kept; anything else is dropped.
/// An empty (or null) source gives "NULL". Output stops where the next piece
/// would not fit before the terminator.
void urlSafeCopy(const char* src, int max_chars, char* dst, int capacity);
/// Fills the record's eight URL-safe forms from its texts (127 characters read, capacity of each field).
void fillUrlSafeForms(BenchmarkRecord& record);
/// `length` hardware-address bytes as "%.2X" pairs joined by "-", as many
/// whole pairs as fit in `capacity` bytes with the terminator.
void formatHardwareAddress(const uint8_t* bytes, int length, char* out, size_t capacity);
/// The 23-field record text ("|"-separated) of a record whose URL-safe forms
/// and hardware address are filled; `time_based` is the run settings' flag.
/// False when it had to be cut to fit `capacity`.
bool formatRecordText(const BenchmarkRecord& record, int32_t time_based, char* out, size_t capacity);
/// The whole GET request for `record_text` (request line, Host, User-Agent,
/// Referer, blank line). False when it had to be cut to fit `capacity`.
bool formatRequest(const char* record_text, const ScoreServerAddress& server, char* out, size_t capacity);
/// Copies the validation id from an answer (a C string): when it holds both
/// "[" and "]", the characters after the first "[" up to the next "]" or the
/// end, at most `max_length` of them, into `out` (which needs max_length + 1
/// bytes). Otherwise `out` stays as it was. True when an id (possibly empty) was copied.
bool extractValidationId(const char* answer, char* out, int max_length);
/// True once `answer` (a C string) holds a "[" with a "]" after it.
bool answerComplete(const char* answer);

/// Fills the record's URL-safe forms and hardware address, sends it and
/// writes the id into `id_out` (max_length + 1 bytes, zero-filled by the
/// caller). 0 when the request was sent (the id may be empty); -1 when the
/// host could not be resolved or reached, or sending failed or timed out.
/// Blocks the calling thread at most the sum of the time-outs.
int submitScore(BenchmarkRecord& record, int32_t time_based, const ScoreServerAddress& server, char* id_out,
                int max_length, const SubmitTimeouts& timeouts = {});

}  // namespace swirl
