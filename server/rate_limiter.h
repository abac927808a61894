#pragma once
// A token bucket per client address: each address may spend `per_minute`
// requests at once and earns them back evenly over a minute. The table of
// addresses is bounded: when it is full, addresses whose buckets have filled
// up again are forgotten first, and if that is not enough the table starts
// afresh (a flood of addresses then meets full buckets, never a refusal for
// everyone).

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace swirl::server {

/// Per-address request budget. Thread-safe.
class RateLimiter {
public:
  using Clock = std::chrono::steady_clock;
  /// `per_minute` 0 turns the limit off; `max_addresses` bounds the table.
  explicit RateLimiter(int per_minute, size_t max_addresses = 65536);
  /// True when `address` may make one more request at `now` (and spends it).
  bool allow(const std::string& address, Clock::time_point now = Clock::now());
  /// Seconds until `address` earns its next request (at least 1).
  int retryAfterSeconds() const;

private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  double refill(Bucket& b, Clock::time_point now) const;
  int per_minute_;
  size_t max_addresses_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace swirl::server
