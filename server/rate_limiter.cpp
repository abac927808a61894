#include "server/rate_limiter.h"

#include <algorithm>
#include <iterator>

namespace swirl::server {

RateLimiter::RateLimiter(int per_minute, size_t max_addresses)
    : per_minute_(per_minute), max_addresses_(max_addresses < 1 ? 1 : max_addresses) {}

double RateLimiter::refill(Bucket& b, Clock::time_point now) const {
  double seconds = std::chrono::duration<double>(now - b.last).count();
  if (seconds > 0) {
    b.tokens = std::min<double>(per_minute_, b.tokens + seconds * per_minute_ / 60.0);
    b.last = now;
  }
  return b.tokens;
}

bool RateLimiter::allow(const std::string& address, Clock::time_point now) {
  if (per_minute_ <= 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = buckets_.find(address);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_addresses_) {
      for (auto i = buckets_.begin(); i != buckets_.end();)
        i = refill(i->second, now) >= per_minute_ ? buckets_.erase(i) : std::next(i);
      if (buckets_.size() >= max_addresses_) buckets_.clear();
    }
    it = buckets_.emplace(address, Bucket{static_cast<double>(per_minute_), now}).first;
  }
  Bucket& b = it->second;
  if (refill(b, now) < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

int RateLimiter::retryAfterSeconds() const {
  if (per_minute_ <= 0) return 1;
  int s = (60 + per_minute_ - 1) / per_minute_;
  return s < 1 ? 1 : s;
}

}  // namespace swirl::server
