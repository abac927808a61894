#pragma once
// What the score server answers, apart from how the bytes travel: a request
// (method, raw target, client address) in, a whole answer out. The HTTP core
// calls it once per complete request; tests and benchmarks may too. The
// scores by GPU need a pass over every run of a length, so that view is
// computed at most once per kGpuSummaryAge and served from memory between.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/rate_limiter.h"
#include "server/score_store.h"

namespace swirl::server {

/// How long a computed by-GPU view is served before it is computed again.
inline constexpr std::chrono::seconds kGpuSummaryAge{10};

/// A complete request as the routes see it.
struct HttpRequest {
  std::string_view method;   ///< "GET", "HEAD", ...
  std::string_view target;   ///< path and query as sent, e.g. "/a/b.php?x=1"
  std::string client;        ///< the client's address (see clientAddress)
};

/// A whole answer.
struct HttpReply {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  ///< extra headers, e.g. Retry-After
};

/// The server's pages and endpoint with their rate limits. Thread-safe.
class ScoreRoutes {
public:
  /// Uses `store` (which must outlive this); limits per minute, 0 = unlimited.
  ScoreRoutes(ScoreStore& store, int submit_per_minute, int pages_per_minute, bool log);
  /// The answer to `request`.
  HttpReply handle(const HttpRequest& request);

private:
  HttpReply submit(std::string_view query, const std::string& client);
  std::vector<GpuSummary> gpuSummary(int32_t duration_s);
  ScoreStore& store_;
  std::mutex gpu_mutex_;
  std::map<int32_t, std::pair<std::chrono::steady_clock::time_point, std::vector<GpuSummary>>> gpu_cache_;
  RateLimiter submit_limit_;
  RateLimiter page_limit_;
  bool log_;
};

/// A plain-text answer.
HttpReply plainReply(int status, std::string body);

}  // namespace swirl::server
