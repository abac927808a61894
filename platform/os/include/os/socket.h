#pragma once
// Plain TCP client connections with time-outs. Every call that waits takes a
// limit in milliseconds and measures it as a deadline over the whole call, so
// a peer that trickles bytes or never answers can't hold the caller longer
// than that. Host names resolve through the system resolver; every address it
// gives (IPv6 and IPv4) is tried in its order until one accepts.
//
// The system resolver has no time-out of its own (a silent name server holds
// it for as long as its configuration says), so it runs on a helper thread
// that connectTcp waits for under the connection's deadline. When time runs
// out first the helper is abandoned: it owns everything it touches and frees
// its answer itself when it ends.
//
// A quit request (os/quit_signal.h) ends every wait at once, as its time-out would.

#include <netdb.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace os {

/// Why connectTcp failed.
enum class ConnectError { None, Resolve, Socket, Connect, Timeout };

/// A connected TCP stream, closed on destruction. Move-only; one thread at a time.
class TcpStream {
public:
  TcpStream() = default;
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream();
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  /// True while connected.
  bool valid() const { return fd_ >= 0; }
  /// Sends all `size` bytes within `timeout_ms`; false when the peer is gone or time ran out.
  bool sendAll(const void* data, size_t size, int timeout_ms);
  /// Receives at most `capacity` bytes, waiting at most `timeout_ms` for any:
  /// the byte count, 0 when the peer closed, -1 on error or time-out.
  ssize_t receiveSome(void* buffer, size_t capacity, int timeout_ms);
  /// Closes the connection (again is harmless).
  void close();

private:
  int fd_ = -1;
};

/// A name resolver with getaddrinfo's contract (its answer is freed with freeaddrinfo).
using Resolver = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** out)>;

/// Connects to `host` (a name, an IPv4 literal or an IPv6 literal without
/// brackets) on `port`. `timeout_ms` is one deadline for resolving the name
/// and trying every address it gives. An invalid stream on failure, with the
/// reason in `error` when given (Timeout when the deadline passed first).
/// `resolver` replaces the system's getaddrinfo (tests).
TcpStream connectTcp(const char* host, int port, int timeout_ms, ConnectError* error = nullptr,
                     const Resolver& resolver = {});

}  // namespace os
