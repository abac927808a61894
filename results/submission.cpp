#include "results/submission.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/network_adapter.h"
#include "os/socket.h"
#include "report/product.h"

namespace swirl {

namespace {

constexpr const char kValidatePath[] = "/benchmarks/validate_swirlbench.php";
constexpr const char kNoAddress[] = "00-00-00-00-00-00";

bool keptAsIs(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '/' ||
         c == '.' || c == '-';
}

// Appends printf output at `used`; false (and `used` at the end) when it did not fit.
bool append(char* out, size_t capacity, size_t& used, const char* format, ...) __attribute__((format(printf, 4, 5)));
bool append(char* out, size_t capacity, size_t& used, const char* format, ...) {
  if (used >= capacity) return false;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(out + used, capacity - used, format, args);
  va_end(args);
  if (n < 0) return false;
  if (static_cast<size_t>(n) >= capacity - used) {
    used = capacity - 1;
    return false;
  }
  used += static_cast<size_t>(n);
  return true;
}

// "Host" header value: the host, bracketed when it is an IPv6 literal, with ":PORT" unless the port is 80.
void hostHeader(const ScoreServerAddress& s, char* out, size_t capacity) {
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
  if (text[0] == '[') {
    const char* close = std::strchr(text, ']');
    if (!close || close == text + 1) return false;
    host = text + 1;
    host_len = static_cast<size_t>(close - host);
    if (close[1] == ':') port_text = close + 2;
    else if (close[1] != 0) return false;
  } else {
    const char* colon = std::strchr(text, ':');
    if (colon && std::strchr(colon + 1, ':')) {
      host_len = std::strlen(text);  // a bare IPv6 literal
    } else {
      host_len = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
      if (colon) port_text = colon + 1;
    }
  }
  if (host_len == 0 || host_len >= sizeof a.host) return false;
  for (size_t i = 0; i < host_len; ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c <= ' ' || c >= 127 || c == '/' || c == '[' || c == ']' || c == '@') return false;
  }
  std::memcpy(a.host, host, host_len);
  a.host[host_len] = 0;
  if (port_text) {
    char* end = nullptr;
    long port = std::strtol(port_text, &end, 10);
    if (!*port_text || *end || port < 1 || port > 65535 || port_text[0] == '+' || port_text[0] == '-') return false;
    a.port = static_cast<int>(port);
  }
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
  char host[300];
  hostHeader(server, host, sizeof host);
  std::snprintf(out, capacity, "http://%s%s", host, path);
}

void urlSafeCopy(const char* src, int max_chars, char* dst, int capacity) {
  if (!dst || capacity <= 0) return;
  std::memset(dst, 0, static_cast<size_t>(capacity));
  if (!src || !*src) {
    if (capacity > 4) std::memcpy(dst, "NULL", 4);
    return;
  }
  int used = 0;
  for (int i = 0; i < max_chars && src[i]; ++i) {
    char c = src[i];
    if (c == ' ') {
      if (used + 3 > capacity - 1) break;
      std::memcpy(dst + used, "%20", 3);
      used += 3;
    } else if (keptAsIs(c)) {
      if (used + 1 > capacity - 1) break;
      dst[used++] = c;
    }
  }
}

void formatHardwareAddress(const uint8_t* bytes, int length, char* out, size_t capacity) {
  if (!out || capacity == 0) return;
  out[0] = 0;
  size_t used = 0;
  for (int i = 0; i < length; ++i) {
    size_t before = used;
    if (!append(out, capacity, used, i == 0 ? "%.2X" : "-%.2X", bytes[i])) {
      out[before] = 0;  // whole pairs only
      return;
    }
  }
}

void fillUrlSafeForms(BenchmarkRecord& r) {
  urlSafeCopy(r.cpu_name, 127, r.cpu_name_url, sizeof r.cpu_name_url);
  urlSafeCopy(r.os_name, 127, r.os_name_url, sizeof r.os_name_url);
  urlSafeCopy(r.renderer, 127, r.renderer_url, sizeof r.renderer_url);
  urlSafeCopy(r.drivers, 127, r.drivers_url, sizeof r.drivers_url);
  urlSafeCopy(r.user_name, 127, r.user_name_url, sizeof r.user_name_url);
  urlSafeCopy(r.email, 127, r.email_url, sizeof r.email_url);
  urlSafeCopy(r.gpuz_id, 127, r.gpuz_id_url, sizeof r.gpuz_id_url);
  urlSafeCopy(r.cpuz_id, 127, r.cpuz_id_url, sizeof r.cpuz_id_url);
}

bool formatRecordText(const BenchmarkRecord& r, int32_t time_based, char* out, size_t capacity) {
  size_t used = 0;
  std::memset(out, 0, capacity);
  return append(out, capacity, used, "%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%s|%s|%s|%s|%s|%s|%s|%s|%s|%d|%d",
                r.reserved, r.score, r.duration_s, time_based, r.width, r.height, r.msaa, r.fullscreen,
                r.gpu_vendor_id, r.gpu_device_id, r.cpu_speed_mhz, r.num_gpus, r.email_url, r.user_name_url,
                r.cpu_name_url, r.os_name_url, r.renderer_url, r.drivers_url, r.mac_address, r.gpuz_id_url,
                r.cpuz_id_url, r.physx_version, r.physx_mode_used);
}

bool formatRequest(const char* record_text, const ScoreServerAddress& server, char* out, size_t capacity) {
  char host[300];
  hostHeader(server, host, sizeof host);
  char agent[128];
  std::snprintf(agent, sizeof agent, "Orbitex_SwirlBench_v%d.%d.%d_Build_%s_at_%s", kVersionMajor, kVersionMinor,
                kVersionPatch, kBuildDate, kBuildTime);
  size_t used = 0;
  std::memset(out, 0, capacity);
  return append(out, capacity, used, "GET %s?vd=%s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nReferer: %s\r\n\r\n",
                kValidatePath, record_text, host, agent, agent);
}

bool answerComplete(const char* answer) {
  const char* open = std::strchr(answer, '[');
  return open && std::strchr(open, ']');
}

bool extractValidationId(const char* answer, char* out, int max_length) {
  const char* open = std::strchr(answer, '[');
  if (!open || !std::strchr(answer, ']')) return false;
  int n = 0;
  for (const char* p = open + 1; *p && *p != ']' && n < max_length; ++p) out[n++] = *p;
  out[n] = 0;
  return true;
}

int submitScore(BenchmarkRecord& r, int32_t time_based, const ScoreServerAddress& server, char* id_out,
                int max_length, const SubmitTimeouts& timeouts) {
  os::TcpStream stream = os::connectTcp(server.host, server.port, timeouts.connect_ms);
  if (!stream.valid()) return -1;

  fillUrlSafeForms(r);

  uint8_t hw[16];
  int hw_length = 0;
  std::memset(r.mac_address, 0, sizeof r.mac_address);
  if (os::firstAdapterHardwareAddress(hw, sizeof hw, hw_length) && hw_length > 0)
    formatHardwareAddress(hw, hw_length, r.mac_address, sizeof r.mac_address);
  else
    std::memcpy(r.mac_address, kNoAddress, sizeof kNoAddress);

  char record_text[1024];
  char request[2048];
  formatRecordText(r, time_based, record_text, sizeof record_text);
  formatRequest(record_text, server, request, sizeof request);
  if (!stream.sendAll(request, std::strlen(request), timeouts.send_ms)) return -1;

  char answer[4096] = {};
  size_t got = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts.receive_ms);
  while (got < sizeof answer - 1) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    ssize_t n = stream.receiveSome(answer + got, sizeof answer - 1 - got, static_cast<int>(left.count()));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    answer[got] = 0;
    if (answerComplete(answer)) break;
  }
  if (max_length > 0) extractValidationId(answer, id_out, max_length);
  return 0;
}

}  // namespace swirl
