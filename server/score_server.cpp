/*
 * Runs the score server's HTTP side on Boost.Asio and Beast. create() opens the store, builds the
 * routes and binds the listener; run() drives one io_context on the calling thread plus `threads -
 * 1` helpers. An accept coroutine admits each socket through the connection table, records a weak
 * reference under a fresh id, and spawns a coroutine on the socket's own strand that reads
 * requests under deadlines, passes each to ScoreRoutes and writes the reply. When that coroutine
 * ends, its completion handler frees the address slot and drops the entry, and if a stop is
 * pending it ends the grace wait early.
 */
#include "server/score_server.h"

#include <sys/random.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "server/client_address.h"
#include "server/connection_table.h"
#include "server/score_routes.h"

namespace swirl::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Longest body accepted; the endpoints are all GET, so anything more is abuse.
constexpr size_t kMaxBodyBytes = 1024;
// How long stop() lets connections finish an answer before the loop is ended.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);

// Completion token that makes each co_await yield (error_code, results...) instead of throwing, so
// every loop below tests errors inline.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// True for any code in Beast's HTTP error category (parse errors such as a bad target), false for
// socket, timeout and cancellation errors, which get no answer.
bool isHttpError(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

// One open connection. The coroutine serving it owns it; the server's table
// holds a weak reference so stop() can close it on its strand.
struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  // A tcp_stream, so each expires_after below puts a deadline on the next operation, and cancel()
  // in closeAll aborts it.
  beast::tcp_stream stream;
  // The peer's canonical address, the key for the per-address count in the connection table and
  // the base for clientAddress.
  std::string peer;
};

}  // namespace

// Holds everything behind ScoreServer. Members are destroyed in reverse order, so io_ and the
// coroutines it owns go before routes_ and store_.
class ScoreServer::Impl {
public:
  // The thread count is clamped to at least 1 and passed to io_ as its concurrency hint; create()
  // clamps the store's pool the same way.
  explicit Impl(const ServerOptions& options)
      : options_(options),
        connections_(options.max_connections, options.max_connections_per_address),
        io_(options.threads < 1 ? 1 : options.threads),
        acceptor_(io_),
        stop_timer_(io_) {}

  bool open(std::string& error);
  bool run();
  void stop();
  void waitUntilReady();

  ServerOptions options_;
  int port_ = 0;
  std::unique_ptr<ScoreStore> store_;
  std::unique_ptr<ScoreRoutes> routes_;
  ConnectionTable connections_;

private:
  asio::awaitable<void> acceptLoop();
  asio::awaitable<void> serve(std::shared_ptr<Connection> c);
  asio::awaitable<bool> answer(Connection& c, unsigned version, const HttpReply& reply, bool keep_alive,
                               bool head_only);
  void closeAll();
  void forget(uint64_t id, const std::string& peer);

  // Read by coroutines on any thread without the mutex; exchange in stop() makes only the first
  // call act.
  std::atomic<bool> stopping_{false};
  // Guards ready_, next_id_ and open_.
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  uint64_t next_id_ = 0;
  // Weak, so this map never keeps a connection alive; the serve coroutine's shared_ptr does.
  std::unordered_map<uint64_t, std::weak_ptr<Connection>> open_;

public:
  // Last, so the loop and the connections it holds go first, while
  // everything their handlers use is still there.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::steady_timer stop_timer_;
};

bool ScoreServer::Impl::open(std::string& error) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(options_.bind, ec);
  char buf[512];
  if (ec) {
    std::snprintf(buf, sizeof buf, "ScoreServer::create: %s is not an IP address", options_.bind.c_str());
    error = buf;
    return false;
  }
  tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  // With an IPv6 bind such as "::", this clears v6_only so the same socket also takes IPv4
  // clients.
  if (!ec && address.is_v6()) acceptor_.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::snprintf(buf, sizeof buf, "ScoreServer::create: cannot listen on %s port %d: %s", options_.bind.c_str(),
                  options_.port, ec.message().c_str());
    error = buf;
    return false;
  }
  // Read back from the socket, so port 0 reports the free port the system chose.
  port_ = acceptor_.local_endpoint().port();
  // Only queued here; nothing is accepted until run() or the destructor's poll drives io_.
  asio::co_spawn(io_, acceptLoop(), asio::detached);
  return true;
}

bool ScoreServer::Impl::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before io_ runs so waitUntilReady() callers wake even if run() blocks at once.
    ready_ = true;
  }
  ready_cv_.notify_all();
  std::vector<std::thread> helpers;
  // With threads of 1 or less no helper starts and the calling thread alone serves.
  for (int i = 1; i < options_.threads; ++i) helpers.emplace_back([this] { io_.run(); });
  io_.run();
  for (auto& t : helpers) t.join();
  return true;
}

void ScoreServer::Impl::waitUntilReady() {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_cv_.wait(lock, [this] { return ready_; });
}

void ScoreServer::Impl::stop() {
  if (stopping_.exchange(true)) return;
  // The teardown runs on the io_context, so the acceptor and timer are only touched from loop
  // threads.
  asio::post(io_, [this] {
    boost::system::error_code ec;
    acceptor_.close(ec);
    closeAll();
    bool idle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      idle = open_.empty();
    }
    // With no connection left, io_ runs out of work once the accept loop sees the closed acceptor,
    // and run() returns.
    if (idle) return;
    // Connections still writing an answer get a moment; then the loop ends
    // whatever they do.
    stop_timer_.expires_after(kStopGrace);
    stop_timer_.async_wait([this](boost::system::error_code e) {
      // Only expiry stops the loop; forget() cancelling the timer yields operation_aborted, and
      // run() then returns when the work drains.
      if (!e) io_.stop();
    });
  });
}

void ScoreServer::Impl::closeAll() {
  // Live connections are collected under the lock and closed outside it; a connection already gone
  // fails lock() and is skipped.
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, weak] : open_)
      if (auto c = weak.lock()) live.push_back(std::move(c));
  }
  for (auto& c : live) {
    auto executor = c->stream.get_executor();
    // The stream is touched only on its own strand; the lambda holds a shared_ptr so the
    // connection outlives the posted close.
    asio::post(executor, [c = std::move(c)] {
      boost::system::error_code ec;
      c->stream.socket().shutdown(tcp::socket::shutdown_receive, ec);
      c->stream.cancel();
    });
  }
}

// Completion handler for each serve coroutine, however it ended: gives back the address slot, then
// drops the id.
void ScoreServer::Impl::forget(uint64_t id, const std::string& peer) {
  connections_.release(peer);
  bool last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(id);
    last = open_.empty();
  }
  // If this was the last connection during a stop, cancelling the grace timer lets run() return
  // without waiting the full second.
  if (last && stopping_) asio::post(io_, [this] { stop_timer_.cancel(); });
}

asio::awaitable<void> ScoreServer::Impl::acceptLoop() {
  asio::steady_timer pause(io_);
  while (!stopping_) {
    // Each accepted socket gets a new strand, so one connection's handlers never run concurrently
    // while others proceed on other threads.
    auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(io_), kTuple);
    // operation_aborted comes from stop() closing the acceptor.
    if (stopping_ || ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors or similar: let time-outs free some instead of spinning.
      if (options_.log) std::fprintf(stderr, "swirlbench-server: accept: %s\n", ec.message().c_str());
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(kTuple);
      continue;
    }
    boost::system::error_code peer_ec;
    auto remote = socket.remote_endpoint(peer_ec);
    // The peer vanished before its address could be read; the socket is closed when it goes out of
    // scope.
    if (peer_ec) continue;
    std::string peer = canonicalAddress(remote.address().to_string());
    // Trusted proxies are exempt from the per-address cap, since many clients arrive through one
    // proxy address.
    bool proxy = std::find(options_.trusted_proxies.begin(), options_.trusted_proxies.end(), peer) !=
                 options_.trusted_proxies.end();
    if (!connections_.admit(peer, proxy)) {
      // Zero linger makes close() reset the connection and free the descriptor at once, with no
      // TIME_WAIT for a refused client.
      socket.set_option(asio::socket_base::linger(true, 0), peer_ec);
      socket.close(peer_ec);
      continue;
    }
    auto c = std::make_shared<Connection>(std::move(socket));
    c->peer = std::move(peer);
    uint64_t id;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      id = next_id_++;
      // Registered before spawning, so a closeAll() that runs next already sees it.
      open_.emplace(id, c);
    }
    auto executor = c->stream.get_executor();
    // Copied before `c` is moved into serve(), because the completion handler needs the address
    // afterwards.
    std::string owner = c->peer;
    asio::co_spawn(executor, serve(std::move(c)),
                   [this, id, owner = std::move(owner)](std::exception_ptr) { forget(id, owner); });
  }
}

asio::awaitable<bool> ScoreServer::Impl::answer(Connection& c, unsigned version, const HttpReply& reply,
                                                bool keep_alive, bool head_only) {
  // Beast takes the numeric status as is; the reply's extra headers are set after Content-Type and
  // can replace it.
  http::response<http::string_body> res{static_cast<http::status>(reply.status), version};
  res.set(http::field::content_type, reply.content_type);
  for (const auto& [name, value] : reply.headers) res.set(name, value);
  res.keep_alive(keep_alive);
  res.body() = reply.body;
  // prepare_payload sets Content-Length from the full body before HEAD clears it, so a HEAD answer
  // reports the length a GET would get.
  res.prepare_payload();
  if (head_only) res.body().clear();
  c.stream.expires_after(options_.write_timeout);
  http::response_serializer<http::string_body> sr{res};
  // split(true) with async_write_header sends only the header for HEAD.
  if (head_only) sr.split(true);
  auto [ec, n] = head_only ? co_await http::async_write_header(c.stream, sr, kTuple)
                           : co_await http::async_write(c.stream, sr, kTuple);
  // True only when the write succeeded and the connection stays open, which is serve's condition
  // to read another request.
  co_return !ec && keep_alive;
}

asio::awaitable<void> ScoreServer::Impl::serve(std::shared_ptr<Connection> c) {
  // The buffer's size limit is head plus body plus 1024 bytes of slack; a request overflowing it
  // ends as buffer_overflow and gets 431.
  beast::flat_buffer buffer(options_.max_head_bytes + kMaxBodyBytes + 1024);
  for (bool first = true; !stopping_; first = false) {
    // Pipelined bytes already buffered skip the idle wait; the first request is read straight
    // under head_timeout.
    if (!first && buffer.size() == 0) {
      // Between requests the connection may sit idle; the head's own
      // deadline starts with its first byte.
      c->stream.expires_after(options_.idle_timeout);
      // One chunk is read under the idle deadline before the head deadline starts, so a slow
      // client cannot stretch idle time into head time.
      auto [ec, n] = co_await c->stream.async_read_some(buffer.prepare(1024), kTuple);
      if (ec) break;
      buffer.commit(n);
    }
    // A fresh parser each request, since a Beast parser handles one message only.
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options_.max_head_bytes));
    parser.body_limit(kMaxBodyBytes);
    c->stream.expires_after(options_.head_timeout);
    auto [ec, n] = co_await http::async_read_header(c->stream, buffer, parser, kTuple);
    if (ec) {
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        co_await answer(*c, 11, plainReply(431, "Request header fields too large.\n"), false, false);
      else if (ec == http::error::body_limit)
        co_await answer(*c, 11, plainReply(413, "Request body too large.\n"), false, false);
      else if (isHttpError(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message)
        co_await answer(*c, 11, plainReply(400, "Bad request.\n"), false, false);
      break;
    }
    const auto& head = parser.get();
    // The parser bounds the head only in bytes; the line count is checked here after the head is
    // read.
    if (static_cast<size_t>(std::distance(head.begin(), head.end())) > options_.max_header_count) {
      co_await answer(*c, head.version(), plainReply(431, "Too many header fields.\n"), false, false);
      break;
    }
    if (!parser.is_done()) {
      c->stream.expires_after(options_.body_timeout);
      auto [body_ec, body_n] = co_await http::async_read(c->stream, buffer, parser, kTuple);
      if (body_ec == http::error::body_limit) {
        co_await answer(*c, head.version(), plainReply(413, "Request body too large.\n"), false, false);
        break;
      }
      if (body_ec) break;
    }
    const auto& req = parser.get();
    HttpRequest request;
    // These views point into the parser's message, which lives until the end of this iteration,
    // past handle() returning.
    request.method = std::string_view(req.method_string().data(), req.method_string().size());
    request.target = std::string_view(req.target().data(), req.target().size());
    auto forwarded = req["X-Forwarded-For"];
    request.client = clientAddress(c->peer, std::string_view(forwarded.data(), forwarded.size()),
                                   options_.trusted_proxies);
    HttpReply reply = routes_->handle(request);
    // Once stopping, the answer carries Connection: close and the loop ends after it.
    bool keep = req.keep_alive() && !stopping_;
    if (!co_await answer(*c, req.version(), reply, keep, req.method() == http::verb::head)) break;
  }
  boost::system::error_code ec;
  // Sending FIN before close lets the client read the last answer instead of meeting a reset.
  c->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  c->stream.close();
}

// Fills 12 bytes, retrying getrandom until every byte is set, then writes each byte as two hex
// digits high nibble first, so byte 0xa3 becomes "a3" and the id is 24 characters.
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

ScoreServer::ScoreServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ScoreServer::~ScoreServer() {
  stop();
  // Connections still queued (run() never called, or ended by the grace
  // timer) are destroyed with the loop, before the store they refer to.
  impl_->io_.restart();
  impl_->io_.poll();
}

// Order matters: the store before the routes that hold a reference to it, and both before open()
// queues the accept loop that calls them. On any failure the partly built Impl is destroyed and
// null is returned.
std::unique_ptr<ScoreServer> ScoreServer::create(const ServerOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>(options);
  impl->store_ = ScoreStore::open(options.db, error, options.threads < 1 ? 1 : options.threads);
  if (!impl->store_) return nullptr;
  impl->routes_ =
      std::make_unique<ScoreRoutes>(*impl->store_, options.submit_per_minute, options.pages_per_minute, options.log);
  if (!impl->open(error)) return nullptr;
  return std::unique_ptr<ScoreServer>(new ScoreServer(std::move(impl)));
}

int ScoreServer::port() const { return impl_->port_; }
bool ScoreServer::run() { return impl_->run(); }
void ScoreServer::stop() { impl_->stop(); }
void ScoreServer::waitUntilReady() { impl_->waitUntilReady(); }
ScoreStore& ScoreServer::store() { return *impl_->store_; }
// Counts through the connection table's admissions, not the open_ map.
size_t ScoreServer::openConnections() const { return impl_->connections_.total(); }

}  // namespace swirl::server
