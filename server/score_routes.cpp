/*
 * Routes each HTTP request by its path before the "?". Each request first spends from a rate
 * limit: the submit budget for the validate path and the page budget otherwise. Only GET and HEAD
 * are served past that point. Board and GPU pages parse a filter and query the store, score pages
 * look up one id, and submissions are parsed and stored under a new validation id. GPU summaries
 * are cached per length for kGpuSummaryAge behind their own mutex, and any other path gets 404.
 */
#include "server/score_routes.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "server/board_pages.h"
#include "server/client_address.h"
#include "server/score_server.h"

namespace swirl::server {

HttpReply plainReply(int status, std::string body) {
  HttpReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

namespace {

HttpReply typed(std::string content_type, std::string body) {
  HttpReply r;
  r.content_type = std::move(content_type);
  r.body = std::move(body);
  return r;
}

}  // namespace

ScoreRoutes::ScoreRoutes(ScoreStore& store, int submit_per_minute, int pages_per_minute, bool log)
    : store_(store), submit_limit_(submit_per_minute), page_limit_(pages_per_minute), log_(log) {}

HttpReply ScoreRoutes::handle(const HttpRequest& request) {
  std::string_view target = request.target;
  size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);

  // The limit is spent before the method check, so even refused methods use up the budget.
  RateLimiter& limit = path == kValidatePath ? submit_limit_ : page_limit_;
  if (!limit.allow(limitKey(request.client))) {
    HttpReply r = plainReply(429, "Too many requests from your address; try again later.\n");
    r.headers.emplace_back("Retry-After", std::to_string(limit.retryAfterSeconds()));
    return r;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    HttpReply r = plainReply(405, "Error 405\n");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  if (path == kValidatePath) return submit(query, request.client);
  if (path == kScoresPath || path == kScoresJsonPath) {
    BoardFilter filter;
    std::string error;
    if (!parseBoardFilter(query, filter, error)) return plainReply(400, "Bad filter: " + error + "\n");
    // One row more than the page tells whether a next page exists.
    BoardFilter probe = filter;
    probe.limit = filter.limit + 1;
    std::vector<BoardRow> rows = store_.board(probe);
    std::string next;
    // With limit 50, a 51st row means a next page: it is dropped and the cursor token comes from
    // row 50.
    if (rows.size() > static_cast<size_t>(filter.limit)) {
      rows.resize(static_cast<size_t>(filter.limit));
      next = cursorToken(rows.back());
    }
    if (path == kScoresJsonPath) return typed("application/json", boardJson(rows, filter, next));
    // Only the HTML board needs the filter lists, fetched as a separate store call.
    return typed("text/html; charset=utf-8", boardHtml(rows, filter, store_.filterLists(), next));
  }
  if (path.substr(0, std::strlen(kScorePagePath)) == kScorePagePath ||
      path.substr(0, std::strlen(kScoreJsonPath)) == kScoreJsonPath) {
    bool json = path.substr(0, std::strlen(kScoreJsonPath)) == kScoreJsonPath;
    std::string_view id = path.substr(std::strlen(json ? kScoreJsonPath : kScorePagePath));
    BoardRow row;
    // An empty id or one over 64 characters gets 404 without a store lookup.
    if (id.empty() || id.size() > 64 || !store_.find(std::string(id), row))
      return plainReply(404, "No score with that validation id.\n");
    if (json) return typed("application/json", submissionJson(row));
    return typed("text/html; charset=utf-8", submissionHtml(row));
  }
  if (path == kGpusPath || path == kGpusJsonPath) {
    BoardFilter filter;
    std::string error;
    if (!parseBoardFilter(query, filter, error)) return plainReply(400, "Bad filter: " + error + "\n");
    // A filter without a length, marked by a negative duration, falls back to 60 seconds.
    int32_t len = filter.duration_s < 0 ? 60 : filter.duration_s;
    std::vector<GpuSummary> gpus = gpuSummary(len);
    if (path == kGpusJsonPath) return typed("application/json", gpusJson(gpus, len));
    return typed("text/html; charset=utf-8", gpusHtml(gpus, len));
  }
  if (path == kHomePath) return typed("text/html; charset=utf-8", homeHtml());
  // The bare root redirects to the home page with a 302.
  if (path == "/") {
    HttpReply r = plainReply(302, "");
    r.headers.emplace_back("Location", kHomePath);
    return r;
  }
  return plainReply(404, "Error 404\n");
}

std::vector<GpuSummary> ScoreRoutes::gpuSummary(int32_t duration_s) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(gpu_mutex_);
    auto it = gpu_cache_.find(duration_s);
    // Hits return a copy taken under the lock. The store query below runs unlocked, so a slow
    // query does not block hits, though two threads may compute the same entry.
    if (it != gpu_cache_.end() && now - it->second.first < kGpuSummaryAge) return it->second.second;
  }
  std::vector<GpuSummary> gpus = store_.gpuSummary(duration_s);
  std::lock_guard<std::mutex> lock(gpu_mutex_);
  if (gpu_cache_.size() > 64) gpu_cache_.clear();  // lengths are few; a flood of odd ones only costs recomputing
  // The entry is stamped with the time taken before the query, so its age counts from then.
  gpu_cache_[duration_s] = {now, gpus};
  return gpus;
}

HttpReply ScoreRoutes::submit(std::string_view query, const std::string& client) {
  std::string_view vd;
  ScoreRecord record;
  std::string error;
  if (!findRecordValue(query, vd)) return plainReply(400, "Bad record: no vd value\n");
  if (!parseScoreRecord(vd, record, error)) return plainReply(400, "Bad record: " + error + "\n");
  std::string id = newValidationId();
  // The store's error goes only to the log; the client gets a generic 500.
  if (!store_.insert(id, client, record, static_cast<int64_t>(std::time(nullptr)), error)) {
    if (log_) std::fprintf(stderr, "swirlbench-server: %s\n", error.c_str());
    return plainReply(500, "Could not store the score.\n");
  }
  if (log_)
    std::fprintf(stderr, "swirlbench-server: stored %s from %s: %d tvMarks\n", id.c_str(), client.c_str(),
                 record.score);
  return plainReply(200, "Validation ID: [" + id + "]\n");
}

}  // namespace swirl::server
