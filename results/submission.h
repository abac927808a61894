#pragma once
// Sends one BenchmarkRecord to the score server as a single HTTP/1.1 GET and
// reads back the validation id between "[" and "]".
//
// The record's wire form, limits and answer format are the protocol's
// (protocol/): the record is checked with the same rules the server applies
// before anything is sent, so a record the server would refuse is refused
// here with the reason, and never sent cut or empty-fielded.
//
// Unlike a bare blocking exchange, every step is bounded: resolving the name
// and connecting (one deadline over every address), sending and receiving
// each give up after their time-out (10 s by default); the answer is read
// until it is whole (its Content-Length, or the id's closing "]"), the server
// closes, 4095 bytes have come or the time-out passes, so an answer split
// over several packets is still understood. A refusal's reason reaches the
// caller.
//
// The pure helpers (URL-safe copy, wire record, request text) work on their
// arguments only, so tests and fuzzers call them directly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/score_record.h"
#include "results/benchmark_record.h"

struct addrinfo;

namespace swirl {

/// A name resolver with getaddrinfo's contract; the same type as os::Resolver.
using NameResolver = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** out)>;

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
  int connect_ms = 10000;  ///< resolving the name and trying all its addresses
  int send_ms = 10000;     ///< for the whole request
  int receive_ms = 10000;  ///< for the whole answer
};

/// How a submission ended.
enum class SubmitOutcome {
  Id,           ///< the server took the record; `id` holds the validation id
  NoId,         ///< an answer came without a valid id
  Refused,      ///< the server refused the record; `message` holds its reason
  NotSendable,  ///< the record breaks the protocol's limits; `message` says which, nothing was sent
  Unreachable,  ///< the host could not be resolved or reached, or sending failed or timed out
};

/// The result of one submission.
struct SubmitResult {
  SubmitOutcome outcome = SubmitOutcome::Unreachable;
  std::string id;       ///< the validation id (Id only)
  std::string message;  ///< the reason (Refused, NotSendable)
};

/// Copies `src` URL-safe into `dst`, zero-filled first: at most `max_chars`
/// source characters are read; a space becomes "%20"; letters, digits, "@",
/// "/", "." and "-" are kept; anything else is dropped. "NULL" when nothing
/// is left. Output stops at whole pieces that fit before the terminator.
void urlSafeCopy(std::string_view src, size_t max_chars, std::span<char> dst);
/// Fills the record's eight URL-safe forms from its texts (127 characters read, capacity of each field).
void fillUrlSafeForms(BenchmarkRecord& record);
/// The protocol's record for a BenchmarkRecord whose URL-safe forms and
/// hardware address are filled; `time_based` is the run settings' flag.
protocol::ScoreRecord scoreRecordOf(const BenchmarkRecord& record, int32_t time_based);
/// The whole GET request for `record_text` (request line, Host, User-Agent, Referer, blank line).
std::string formatRequest(std::string_view record_text, const ScoreServerAddress& server);

/// Fills the record's URL-safe forms and hardware address, checks it, sends
/// it and reads the answer. Blocks the calling thread at most the sum of the
/// time-outs. Any thread; `resolver` replaces the system's (tests).
SubmitResult submitScore(BenchmarkRecord& record, int32_t time_based, const ScoreServerAddress& server,
                         const SubmitTimeouts& timeouts = {}, const NameResolver& resolver = {});

}  // namespace swirl
