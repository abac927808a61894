#include "server/score_routes.h"

#include <cstdio>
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
    std::vector<BoardRow> rows = store_.board(filter);
    if (path == kScoresJsonPath) return typed("application/json", boardJson(rows, filter));
    return typed("text/html; charset=utf-8", boardHtml(rows, filter, store_.resolutions()));
  }
  if (path == kHomePath) return typed("text/html; charset=utf-8", homeHtml());
  if (path == "/") {
    HttpReply r = plainReply(302, "");
    r.headers.emplace_back("Location", kHomePath);
    return r;
  }
  return plainReply(404, "Error 404\n");
}

HttpReply ScoreRoutes::submit(std::string_view query, const std::string& client) {
  std::string_view vd;
  ScoreRecord record;
  std::string error;
  if (!findRecordValue(query, vd)) return plainReply(400, "Bad record: no vd value\n");
  if (!parseScoreRecord(vd, record, error)) return plainReply(400, "Bad record: " + error + "\n");
  std::string id = newValidationId();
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
