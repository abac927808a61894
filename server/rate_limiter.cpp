/*
 * Keeps a list of buckets ordered by last use and a map from each key to its list node, both under
 * one mutex. allow moves a known key's node to the front, or evicts the back node when a new key
 * finds the table full, then refills the bucket and spends from it.
 */
#include "server/rate_limiter.h"

#include <algorithm>

namespace swirl::server {

RateLimiter::RateLimiter(int per_minute, size_t max_keys)
    : per_minute_(per_minute), max_keys_(max_keys < 1 ? 1 : max_keys) {}

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
  if (per_minute_ <= 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_keys_) {
      buckets_.erase(by_use_.back().key);
      by_use_.pop_back();
    }
    by_use_.push_front(Bucket{key, static_cast<double>(per_minute_), now});
    it = buckets_.emplace(key, by_use_.begin()).first;
  } else {
    by_use_.splice(by_use_.begin(), by_use_, it->second);
  }
  Bucket& b = *it->second;
  double seconds = std::chrono::duration<double>(now - b.last).count();
  if (seconds > 0) {
    // At 12 per minute, for example, 10 idle seconds earn 2 tokens, never rising above 12.
    b.tokens = std::min<double>(per_minute_, b.tokens + seconds * per_minute_ / 60.0);
    b.last = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

int RateLimiter::retryAfterSeconds() const {
  if (per_minute_ <= 0) return 1;
  int s = (60 + per_minute_ - 1) / per_minute_;
  return s < 1 ? 1 : s;
}

size_t RateLimiter::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return buckets_.size();
}

}  // namespace swirl::server
