/*
 * Prepares a BenchmarkRecord for the score server and sends it. The record's texts get URL-safe
 * forms and the first adapter's hardware address; scoreRecordOf turns those forms back into the
 * protocol's plain record, which is checked, encoded and wrapped into a GET by formatRequest.
 * submitScore then connects, sends and reads the answer in a loop bounded by one deadline and a
 * byte cap, handing the bytes to the protocol's reader after each read. The server address comes
 * from parseScoreServer via chooseScoreServer, and hostHeader shapes it for both the Host header
 * and the URL.
 */
#include "results/submission.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/network_adapter.h"
#include "os/socket.h"
#include "protocol/validation_answer.h"
#include "report/product.h"

namespace swirl {

namespace {

// Longest answer read, bytes.
constexpr size_t kMaxAnswerBytes = 4095;

// "Host" header value: the host, bracketed when it is an IPv6 literal, with ":PORT" unless the port is 80.
void hostHeader(const ScoreServerAddress& s, char* out, size_t capacity) {
  // A colon can only remain in a parsed host when it is an IPv6 literal, since parseScoreServer
  // splits any single colon off as the port.
  bool v6 = std::strchr(s.host, ':') != nullptr;
  if (s.port == 80)
    std::snprintf(out, capacity, v6 ? "[%s]" : "%s", s.host);
  else
    std::snprintf(out, capacity, v6 ? "[%s]:%d" : "%s:%d", s.host, s.port);
}

}  // namespace

bool parseScoreServer(const char* text, ScoreServerAddress& out) {
  if (!text || !*text) return false;
  ScoreServerAddress a;
  const char* host = text;
  size_t host_len;
  const char* port_text = nullptr;
  // Bracketed form: "[::1]:8080" gives host "::1" (3 bytes) and port text "8080"; "[]" and
  // anything after "]" other than ":" or the end are refused.
  if (text[0] == '[') {
    const char* close = std::strchr(text, ']');
    if (!close || close == text + 1) return false;
    host = text + 1;
    host_len = static_cast<size_t>(close - host);
    if (close[1] == ':') port_text = close + 2;
    else if (close[1] != 0) return false;
  } else {
    const char* colon = std::strchr(text, ':');
    // Two or more colons without brackets, such as "::1", make the whole text the host, with no
    // port.
    if (colon && std::strchr(colon + 1, ':')) {
      host_len = std::strlen(text);  // a bare IPv6 literal
    } else {
      // One colon splits host from port, so "host:8080" gives "host" and "8080".
      host_len = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
      if (colon) port_text = colon + 1;
    }
  }
  // The host and its terminator must fit the 256-byte field.
  if (host_len == 0 || host_len >= sizeof a.host) return false;
  for (size_t i = 0; i < host_len; ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    // Spaces, control and non-ASCII bytes and the URL delimiters '/', '[', ']' and '@' are
    // refused.
    if (c <= ' ' || c >= 127 || c == '/' || c == '[' || c == ']' || c == '@') return false;
  }
  std::memcpy(a.host, host, host_len);
  a.host[host_len] = 0;
  if (port_text) {
    char* end = nullptr;
    long port = std::strtol(port_text, &end, 10);
    // Empty text, trailing characters, a leading sign and values outside 1..65535 are refused; a
    // text without a port keeps the default 80.
    if (!*port_text || *end || port < 1 || port > 65535 || port_text[0] == '+' || port_text[0] == '-') return false;
    a.port = static_cast<int>(port);
  }
  // `out` is written only here, so every failure above leaves it as it was.
  out = a;
  return true;
}

ScoreServerAddress chooseScoreServer(const char* option) {
  ScoreServerAddress a;
  if (option && *option) {
    if (parseScoreServer(option, a)) return a;
    std::fprintf(stderr, "chooseScoreServer: /score_server=%s is not HOST[:PORT]; ignored\n", option);
  }
  const char* env = std::getenv("SWIRLBENCH_SCORE_SERVER");
  if (env && *env) {
    if (parseScoreServer(env, a)) return a;
    std::fprintf(stderr, "chooseScoreServer: SWIRLBENCH_SCORE_SERVER=%s is not HOST[:PORT]; ignored\n", env);
  }
  return ScoreServerAddress();
}

void scoreServerUrl(const ScoreServerAddress& server, const char* path, char* out, size_t capacity) {
  // 300 bytes hold a 255-byte host with brackets and ":65535".
  char host[300];
  hostHeader(server, host, sizeof host);
  std::snprintf(out, capacity, "http://%s%s", host, path);
}

void urlSafeCopy(std::string_view src, size_t max_chars, std::span<char> dst) {
  if (dst.empty()) return;
  // Zero-filling first keeps `dst` terminated whatever is copied; urlSafe is limited to one byte
  // less than the buffer, and the size test guards the copy.
  std::memset(dst.data(), 0, dst.size());
  std::string safe = protocol::urlSafe(src, max_chars, dst.size() - 1);
  if (safe.size() < dst.size()) std::memcpy(dst.data(), safe.data(), safe.size());
}

void fillUrlSafeForms(BenchmarkRecord& r) {
  const size_t n = protocol::kMaxSystemTextChars;
  urlSafeCopy(r.cpu_name, n, r.cpu_name_url);
  urlSafeCopy(r.os_name, n, r.os_name_url);
  urlSafeCopy(r.renderer, n, r.renderer_url);
  urlSafeCopy(r.drivers, n, r.drivers_url);
  urlSafeCopy(r.user_name, n, r.user_name_url);
  urlSafeCopy(r.email, n, r.email_url);
  urlSafeCopy(r.gpuz_id, n, r.gpuz_id_url);
  urlSafeCopy(r.cpuz_id, n, r.cpuz_id_url);
}

protocol::ScoreRecord scoreRecordOf(const BenchmarkRecord& r, int32_t time_based) {
  // The URL-safe forms back to plain text: "%20" to a space, "NULL" to none.
  auto plain = [](const char* url) {
    // Reverses the one escape urlSafeCopy writes, and turns protocol::kNullText into an empty
    // text.
    std::string out;
    if (std::strcmp(url, protocol::kNullText) == 0) return out;
    for (const char* p = url; *p; ++p) {
      if (std::strncmp(p, "%20", 3) == 0) {
        out.push_back(' ');
        // Together with the loop's ++p this steps over all three characters of "%20".
        p += 2;
      } else {
        out.push_back(*p);
      }
    }
    return out;
  };
  protocol::ScoreRecord s;
  s.score = r.score;
  s.duration_s = r.duration_s;
  s.time_based = time_based;
  s.width = r.width;
  s.height = r.height;
  s.msaa = r.msaa;
  s.fullscreen = r.fullscreen;
  s.gpu_vendor_id = r.gpu_vendor_id;
  s.gpu_device_id = r.gpu_device_id;
  s.cpu_speed_mhz = r.cpu_speed_mhz;
  s.num_gpus = r.num_gpus;
  s.physx_version = r.physx_version;
  s.physx_mode = r.physx_mode_used;
  // The texts come from the URL-safe forms, so fillUrlSafeForms must have run; only characters
  // that survived urlSafeCopy reach the record that is checked and sent.
  s.email = plain(r.email_url);
  s.user_name = plain(r.user_name_url);
  s.cpu_name = plain(r.cpu_name_url);
  s.os_name = plain(r.os_name_url);
  s.renderer = plain(r.renderer_url);
  s.drivers = plain(r.drivers_url);
  s.mac_address = r.mac_address;
  s.gpuz_id = plain(r.gpuz_id_url);
  s.cpuz_id = plain(r.cpuz_id_url);
  return s;
}

std::string formatRequest(std::string_view record_text, const ScoreServerAddress& server) {
  char host[300];
  hostHeader(server, host, sizeof host);
  char agent[128];
  std::snprintf(agent, sizeof agent, "Orbitex_SwirlBench_v%d.%d.%d_Build_%s_at_%s", kVersionMajor, kVersionMinor,
                kVersionPatch, kBuildDate, kBuildTime);
  std::string request = "GET ";
  request += protocol::kValidatePath;
  request += "?";
  request += protocol::kRecordKey;
  request += "=";
  request += record_text;
  request += " HTTP/1.1\r\nHost: ";
  request += host;
  request += "\r\nUser-Agent: ";
  request += agent;
  request += "\r\nReferer: ";
  request += agent;
  request += "\r\n\r\n";
  return request;
}

SubmitResult submitScore(BenchmarkRecord& r, int32_t time_based, const ScoreServerAddress& server,
                         const SubmitTimeouts& timeouts, const NameResolver& resolver) {
  SubmitResult result;
  fillUrlSafeForms(r);
  uint8_t hw[16];
  int hw_length = 0;
  // protocol::kNoHardwareAddress stands when no adapter address is found or it is empty.
  std::string address = protocol::kNoHardwareAddress;
  if (os::firstAdapterHardwareAddress(hw, sizeof hw, hw_length) && hw_length > 0)
    address = protocol::hardwareAddressText(std::span<const uint8_t>(hw, static_cast<size_t>(hw_length)));
  // The field is zeroed and then written with snprintf, which cuts the text to the field's size.
  std::memset(r.mac_address, 0, sizeof r.mac_address);
  std::snprintf(r.mac_address, sizeof r.mac_address, "%s", address.c_str());

  // The server's own rules, applied before anything leaves the machine.
  protocol::ScoreRecord wire = scoreRecordOf(r, time_based);
  // A refused record returns NotSendable with checkScoreRecord's message before any connection is
  // made.
  if (!protocol::checkScoreRecord(wire, result.message)) {
    result.outcome = SubmitOutcome::NotSendable;
    return result;
  }
  const std::string request = formatRequest(protocol::encodeScoreRecord(wire), server);

  os::TcpStream stream = os::connectTcp(server.host, server.port, timeouts.connect_ms, nullptr, resolver);
  // A failed connection or send returns the default outcome, Unreachable.
  if (!stream.valid()) return result;
  if (!stream.sendAll(request.data(), request.size(), timeouts.send_ms)) return result;

  std::string answer;
  char buffer[1024];
  // One deadline covers the whole answer, so several slow packets cannot each take a full
  // time-out.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts.receive_ms);
  protocol::ValidationAnswer read;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // n stays -1 once time has run out or the cap is reached, and that marks the input as final
    // for the reader.
    ssize_t n = -1;
    if (left.count() > 0 && answer.size() < kMaxAnswerBytes)
      n = stream.receiveSome(buffer, std::min(sizeof buffer, kMaxAnswerBytes - answer.size()),
                             static_cast<int>(left.count()));
    if (n > 0) answer.append(buffer, static_cast<size_t>(n));
    // The second argument is true when no more bytes will come: closed (0), error or time-out
    // (negative), or the cap reached.
    read = protocol::readValidationAnswer(answer, n <= 0 || answer.size() >= kMaxAnswerBytes);
    if (read.state != protocol::AnswerState::Incomplete) break;
  }
  switch (read.state) {
    case protocol::AnswerState::Id:
      result.outcome = SubmitOutcome::Id;
      result.id = read.id;
      break;
    case protocol::AnswerState::Refused:
      result.outcome = SubmitOutcome::Refused;
      result.message = read.reason;
      break;
    // Any other state, including an answer still incomplete when reading stopped, counts as NoId.
    default:
      result.outcome = SubmitOutcome::NoId;
      break;
  }
  return result;
}

}  // namespace swirl
