#pragma once
// A token bucket per client key (see limitKey): each key may spend
// `per_minute` requests at once and earns them back evenly over a minute.
// The table of keys is bounded and kept in order of last use: when it is
// full, the key unused for longest is forgotten, one at a time, so a flood
// of fresh addresses pushes out only idle entries and never resets the
// budget of everyone at once.

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace swirl::server {

/// Per-key request budget. Thread-safe.
class RateLimiter {
public:
  using Clock = std::chrono::steady_clock;
  /// `per_minute` 0 turns the limit off; `max_keys` bounds the table.
  explicit RateLimiter(int per_minute, size_t max_keys = 65536);
  /// True when `key` may make one more request at `now` (and spends it).
  bool allow(const std::string& key, Clock::time_point now = Clock::now());
  /// Seconds until a refused key earns its next request (at least 1).
  int retryAfterSeconds() const;
  /// Keys held now.
  size_t size();

private:
  struct Bucket {
    std::string key;
    double tokens;
    Clock::time_point last;
  };
  int per_minute_;
  size_t max_keys_;
  std::mutex mutex_;
  std::list<Bucket> by_use_;  // most recently used first
  std::unordered_map<std::string, std::list<Bucket>::iterator> buckets_;
};

}  // namespace swirl::server
