#pragma once
// Counts the open connections per client address and in all. A connection
// past either cap is refused at once rather than queued: a queue would let
// one address's idle sockets delay everybody else, and an accepted socket
// costs a file descriptor and buffers until its time-out ends it.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace swirl::server {

/// Open-connection counts. Thread-safe.
class ConnectionTable {
public:
  /// At most `max_total` connections, and `max_per_address` from one address.
  ConnectionTable(size_t max_total, size_t max_per_address) : max_total_(max_total), max_per_address_(max_per_address) {}
  /// Takes a place for a connection from `address`; false (nothing taken) past a
  /// cap. `exempt` (a trusted proxy) skips the per-address cap, not the total.
  bool admit(const std::string& address, bool exempt = false);
  /// Gives back the place `admit` took for `address`.
  void release(const std::string& address);
  /// Connections open now.
  size_t total();

private:
  size_t max_total_, max_per_address_;
  std::mutex mutex_;
  size_t total_ = 0;
  std::unordered_map<std::string, size_t> per_address_;
};

}  // namespace swirl::server
