#include "server/score_server.h"

#include <httplib.h>
#include <sys/random.h>

#include <cstdio>
#include <ctime>
#include <thread>

#include "server/board_pages.h"

namespace swirl::server {

namespace {

// Longest body accepted; the endpoints are all GET, so anything more is abuse.
constexpr size_t kMaxBodyBytes = 1024;

std::string_view queryOf(const httplib::Request& req) {
  std::string_view target = req.target;
  size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

void plain(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "text/plain; charset=utf-8");
}

}  // namespace

std::string newValidationId() {
  unsigned char bytes[12];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

ScoreServer::~ScoreServer() = default;

std::unique_ptr<ScoreServer> ScoreServer::create(const ServerOptions& options, std::string& error) {
  std::unique_ptr<ScoreServer> s(new ScoreServer);
  s->options_ = options;
  s->store_ = ScoreStore::open(options.db, error);
  if (!s->store_) return nullptr;
  s->submit_limit_ = std::make_unique<RateLimiter>(options.submit_per_minute);
  s->page_limit_ = std::make_unique<RateLimiter>(options.pages_per_minute);
  s->http_ = std::make_unique<httplib::Server>();
  httplib::Server& http = *s->http_;
  int threads = options.threads < 1 ? 1 : options.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  http.set_read_timeout(options.read_timeout_s < 1 ? 1 : options.read_timeout_s, 0);
  http.set_write_timeout(5, 0);
  http.set_keep_alive_timeout(2);
  http.set_keep_alive_max_count(20);
  http.set_payload_max_length(kMaxBodyBytes);
  s->routes();
  if (options.port == 0) {
    s->port_ = http.bind_to_any_port(options.bind);
    if (s->port_ <= 0) s->port_ = 0;
  } else if (http.bind_to_port(options.bind, options.port)) {
    s->port_ = options.port;
  }
  if (s->port_ == 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "ScoreServer::create: cannot listen on %s port %d", options.bind.c_str(),
                  options.port);
    error = buf;
    return nullptr;
  }
  return s;
}

void ScoreServer::routes() {
  httplib::Server& http = *http_;
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RateLimiter& limit = req.path == kValidatePath ? *submit_limit_ : *page_limit_;
    if (limit.allow(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("Retry-After", std::to_string(limit.retryAfterSeconds()));
    plain(res, 429, "Too many requests from your address; try again later.\n");
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) plain(res, res.status, "Error " + std::to_string(res.status) + "\n");
        return httplib::Server::HandlerResponse::Handled;
      }));
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    plain(res, 500, "Internal error.\n");
  });

  http.Get(kValidatePath, [this](const httplib::Request& req, httplib::Response& res) {
    std::string_view vd;
    ScoreRecord record;
    std::string error;
    if (!findRecordValue(queryOf(req), vd)) {
      plain(res, 400, "Bad record: no vd value\n");
      return;
    }
    if (!parseScoreRecord(vd, record, error)) {
      plain(res, 400, "Bad record: " + error + "\n");
      return;
    }
    std::string id = newValidationId();
    if (!store_->insert(id, req.remote_addr, record, static_cast<int64_t>(std::time(nullptr)), error)) {
      if (options_.log) std::fprintf(stderr, "swirlbench-server: %s\n", error.c_str());
      plain(res, 500, "Could not store the score.\n");
      return;
    }
    if (options_.log)
      std::fprintf(stderr, "swirlbench-server: stored %s from %s: %d tvMarks\n", id.c_str(), req.remote_addr.c_str(),
                   record.score);
    plain(res, 200, "Validation ID: [" + id + "]\n");
  });

  auto board = [this](const httplib::Request& req, httplib::Response& res, bool json) {
    BoardFilter filter;
    std::string error;
    if (!parseBoardFilter(queryOf(req), filter, error)) {
      plain(res, 400, "Bad filter: " + error + "\n");
      return;
    }
    std::vector<BoardRow> rows = store_->board(filter);
    if (json)
      res.set_content(boardJson(rows, filter), "application/json");
    else
      res.set_content(boardHtml(rows, filter, store_->resolutions()), "text/html; charset=utf-8");
  };
  http.Get(kScoresPath, [board](const httplib::Request& req, httplib::Response& res) { board(req, res, false); });
  http.Get(kScoresJsonPath, [board](const httplib::Request& req, httplib::Response& res) { board(req, res, true); });
  http.Get(kHomePath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(homeHtml(), "text/html; charset=utf-8");
  });
  http.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect(kHomePath); });
}

bool ScoreServer::run() { return http_->listen_after_bind(); }

void ScoreServer::stop() { http_->stop(); }

void ScoreServer::waitUntilReady() {
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace swirl::server
