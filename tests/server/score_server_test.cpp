/*
 * End-to-end tests of the score server over loopback. Each test starts a TestServer with chosen
 * ServerOptions, or real server processes when the executable path is compiled in. It sends raw
 * HTTP through the support helpers and checks status codes, bodies, and the rows the store then
 * holds. Submissions go to the validate path with a pipe-separated record built by record(), and
 * idOf pulls the bracketed id out of an answer so later requests can name that row. Options such
 * as the submission limit or trusted proxies are set before the server is constructed. Every
 * network wait is bounded by a millisecond deadline given to the helpers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/board_pages.h"
#include "server/support/postgres_server.h"
#include "server/support/server_process.h"
#include "server/support/test_server.h"

using namespace testing_support;
using swirl::server::ScoreRecord;

namespace {

// Builds a submission record with the score, name, resolution and run length filled in and every
// other field fixed. The name is passed already percent-encoded, so a space is written %20;
// percent signs in the format are doubled so snprintf writes one. For example, record(700,
// "Small", 800, 600) puts 700 in the second field, 60 in the third, and 800 and 600 in the fifth
// and sixth.
std::string record(int score, const char* name = "Jane%20Doe", int width = 1280, int height = 1024,
                   int seconds = 60) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "0|%d|%d|1|%d|%d|0|0|4318|7936|2400|1|me@example.org|%s|Intel%%20Core|Linux%%206.1|llvmpipe|"
                "Mesa%%2022.3|00-1A-2B-3C-4D-5E|NULL|NULL|132622|1",
                score, seconds, width, height, name);
  return buf;
}

std::string submit(int port, const std::string& vd) {
  // The record goes out as written as the vd query value, pipes and %-escapes included, with no
  // further encoding.
  return get(port, std::string(swirl::server::kValidatePath) + "?vd=" + vd);
}

// The id between the brackets of an answer, empty when there is none.
std::string idOf(const std::string& answer) {
  // The ']' is searched for only after the first '['. With no '[' at all, open is npos, the search
  // from npos also gives npos, and the id is empty.
  size_t open = answer.find('['), close = answer.find(']', open);
  return open == std::string::npos || close == std::string::npos ? "" : answer.substr(open + 1, close - open - 1);
}

}  // namespace

// Two identical records must each get their own id: 24 lowercase hex characters, different between
// the two answers. The store must hold both rows.
TEST(ScoreServer, StoresASubmissionAndAnswersAFreshId) {
  TestServer server;
  std::string first = submit(server.port(), record(1234));
  std::string second = submit(server.port(), record(1234));
  ASSERT_EQ(statusOf(first), 200) << first;
  std::string id = idOf(first);
  EXPECT_EQ(id.size(), 24u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(idOf(second), id);

  // rows[0] is compared with the first answer's id, so all() is expected to list rows in the order
  // they were taken.
  auto rows = server.store().all();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].client, "127.0.0.1");
  EXPECT_EQ(rows[0].record.score, 1234);
  // The stored name is the percent-decoded form of the submitted field.
  EXPECT_EQ(rows[0].record.user_name, "Jane Doe");
  EXPECT_EQ(rows[0].record.email, "me@example.org");
  EXPECT_EQ(rows[0].record.mac_address, "00-1A-2B-3C-4D-5E");
}

TEST(ScoreServer, MalformedSubmissionsAre400WithoutBracketsAndStoreNothing) {
  TestServer server;
  const std::string path = swirl::server::kValidatePath;
  // Each query must be refused: no query, empty vd, no vd, too few fields, a score too large for
  // its field, quote-laden text and HTML tags in the name field, one field too many, and a bad
  // percent escape.
  const char* bad[] = {
      "",
      "?vd=",
      "?x=1",
      "?vd=0|1|2",
      "?vd=0|99999999999999999999999|60|1|1280|1024|0|0|1|1|1|1|NULL|NULL|NULL|NULL|NULL|NULL|00-00|NULL|NULL|1|1",
      "?vd=0|1|60|1|1280|1024|0|0|1|1|1|1|NULL|x'%20OR%20'1'='1|NULL|NULL|NULL|NULL|00-00|NULL|NULL|1|1",
      "?vd=0|1|60|1|1280|1024|0|0|1|1|1|1|NULL|%3Cb%3Ehi%3C/b%3E|NULL|NULL|NULL|NULL|00-00|NULL|NULL|1|1",
      "?vd=0|1|60|1|1280|1024|0|0|1|1|1|1|NULL|NULL|NULL|NULL|NULL|NULL|00-00|NULL|NULL|1|1|extra",
      "?vd=%ZZ",
  };
  for (const char* query : bad) {
    std::string answer = get(server.port(), path + query);
    EXPECT_EQ(statusOf(answer), 400) << query << "\n" << answer;
    // No brackets in a refusal means idOf on it yields an empty id, never a false one.
    EXPECT_EQ(bodyOf(answer).find_first_of("[]"), std::string::npos) << query;
  }
  // None of the refused queries may have left a row.
  EXPECT_EQ(server.store().count(), 0);
  // The table survived the SQL text: a good record still goes in.
  EXPECT_EQ(statusOf(submit(server.port(), record(7))), 200);
  EXPECT_EQ(server.store().count(), 1);
}

TEST(ScoreServer, BoardShowsScoresRankedFilteredAndEscaped) {
  TestServer server;
  ASSERT_EQ(statusOf(submit(server.port(), record(500, "Slow"))), 200);
  ASSERT_EQ(statusOf(submit(server.port(), record(900, "Fast"))), 200);
  // The three rows differ only in score, name and, for the 700 row, resolution, so the 800x600
  // option and filter below come from that row alone.
  ASSERT_EQ(statusOf(submit(server.port(), record(700, "Small", 800, 600))), 200);
  // A row that did not come through the endpoint's checks still reaches the page only as text.
  ScoreRecord hostile;
  hostile.score = 100;
  hostile.duration_s = 60;
  hostile.width = 1280;
  hostile.height = 1024;
  hostile.physx_mode = 1;
  hostile.user_name = "<script>alert('x')</script>";
  hostile.renderer = "\"><img src=x>";
  std::string error;
  // The id "hostile" and time 0 are passed directly. With score 100 the row ranks last, and its
  // name and renderer check escaping of angle brackets, double quotes and the single quote as
  // &#39;.
  ASSERT_TRUE(server.store().insert("hostile", "10.0.0.1", hostile, 0, error)) << error;

  std::string html = bodyOf(get(server.port(), swirl::server::kScoresPath));
  // The default board lists 900, 700, 500 in that order.
  EXPECT_LT(html.find("Fast"), html.find("Small"));
  EXPECT_LT(html.find("Small"), html.find("Slow"));
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  // The resolution drop-down is built from stored rows, so 800x600 appears only because the Small
  // row has it.
  EXPECT_NE(html.find("<option value=\"800x600\">"), std::string::npos);

  // Filtering to 800x600 with MSAA 0 must leave the Small row and drop the 1280x1024 ones.
  std::string filtered = bodyOf(get(server.port(), std::string(swirl::server::kScoresPath) + "?res=800x600&msaa=0"));
  EXPECT_NE(filtered.find("Small"), std::string::npos);
  EXPECT_EQ(filtered.find("Fast"), std::string::npos);

  // limit=2 keeps the two best rows of four. Ranks start at 1, and the JSON rows leave out the
  // email field.
  auto json = nlohmann::json::parse(bodyOf(get(server.port(), std::string(swirl::server::kScoresJsonPath) + "?limit=2")));
  ASSERT_EQ(json["scores"].size(), 2u);
  EXPECT_EQ(json["scores"][0]["rank"], 1);
  EXPECT_EQ(json["scores"][0]["score"], 900);
  EXPECT_EQ(json["scores"][0]["name"], "Fast");
  EXPECT_EQ(json["scores"][1]["score"], 700);
  EXPECT_FALSE(json["scores"][0].contains("email"));

  // A res value not of the form WxH is refused with 400 rather than ignored.
  EXPECT_EQ(statusOf(get(server.port(), std::string(swirl::server::kScoresPath) + "?res=big")), 400);
  EXPECT_EQ(statusOf(get(server.port(), swirl::server::kHomePath)), 200);
  EXPECT_EQ(statusOf(get(server.port(), "/nothing/here")), 404);
}

TEST(ScoreServer, LimitsSubmissionsPerAddress) {
  swirl::server::ServerOptions options;
  options.submit_per_minute = 2;
  TestServer server(options);
  // With two submissions a minute allowed, the third from the same address is refused with a
  // Retry-After of 30 seconds and stores nothing.
  EXPECT_EQ(statusOf(submit(server.port(), record(1))), 200);
  EXPECT_EQ(statusOf(submit(server.port(), record(2))), 200);
  std::string refused = submit(server.port(), record(3));
  EXPECT_EQ(statusOf(refused), 429);
  EXPECT_NE(refused.find("Retry-After: 30"), std::string::npos) << refused;
  EXPECT_EQ(bodyOf(refused).find_first_of("[]"), std::string::npos);
  EXPECT_EQ(server.store().count(), 2);
  EXPECT_EQ(statusOf(get(server.port(), swirl::server::kScoresPath)), 200);  // pages have their own budget
}

TEST(ScoreServer, SurvivesGarbageSlowSilentAndHalfClosedClients) {
  TestServer server;  // read time-out 1 s
  const int port = server.port();

  // A silent client is dropped after the time-out, and meanwhile others are served.
  int silent = connectLoopback(port);
  ASSERT_GE(silent, 0);
  // This submission is made while the silent connection is still open, so one idle client must not
  // block the others.
  EXPECT_EQ(statusOf(submit(port, record(11))), 200);
  bool closed = false;
  // The 4000 ms wait leaves room well past the 1 s time-out for the server's close to arrive.
  readUntilClosed(silent, 4000, &closed);
  EXPECT_TRUE(closed);
  close(silent);

  // Each case is raw bytes that must end in a non-200 answer and a close from the server. With
  // half_close set, the client also ends its sending side, so the server sees end of input
  // mid-request.
  struct Case {
    const char* what;
    std::string bytes;
    bool half_close;
  } cases[] = {
      {"binary garbage", std::string("\x00\xff\x13\x37\r\n\r\n\x80garbage", 16), false},
      {"no request line", "\r\n\r\n", false},
      {"half a request, then half-closed", "GET /benchmarks/validate_swirlbench.php?vd=0|1", true},
      {"header line over the limit", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", false},
      {"target over the limit", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", false},
      {"body over the limit",
       "POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b'), false},
      {"endless headers", "GET / HTTP/1.1\r\n" + [] {
         std::string h;
         // 3000 short header lines, far past the head's line cap.
         for (int i = 0; i < 3000; ++i) h += "X-" + std::to_string(i) + ": v\r\n";
         return h;
       }(), false},
  };
  for (const Case& c : cases) {
    int fd = connectLoopback(port);
    ASSERT_GE(fd, 0) << c.what;
    sendAll(fd, c.bytes);
    // Only the sending side is shut, so the answer can still be read.
    if (c.half_close) shutdown(fd, SHUT_WR);
    std::string answer = readUntilClosed(fd, 4000, &closed);
    EXPECT_TRUE(closed) << c.what;
    EXPECT_NE(statusOf(answer), 200) << c.what;
    close(fd);
  }

  // A slow client that does finish its request is answered.
  int slow = connectLoopback(port);
  std::string request = "GET " + std::string(swirl::server::kValidatePath) + "?vd=" + record(12) +
                        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // The request is sent 40 bytes at a time with 20 ms pauses. For a request of a few hundred bytes
  // this spreads it over part of the 1 s read time-out without passing it.
  for (size_t i = 0; i < request.size(); i += 40) {
    sendAll(slow, request.substr(i, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(statusOf(readUntilClosed(slow, 4000)), 200);
  close(slow);
  // Two rows in total: the submission made beside the silent client and this slow one. No hostile
  // case stored anything.
  EXPECT_EQ(server.store().count(), 2);
}

TEST(ScoreServer, ConcurrentClientsLoseNothing) {
  swirl::server::ServerOptions options;
  // A limit of 0 is relied on here to let one address submit without refusal, since any 429 would
  // count as a failure.
  options.submit_per_minute = 0;
  TestServer server(options);
  constexpr int kClients = 8, kMaxEach = 60;
  std::atomic<int> answered{0}, failed{0};
  std::vector<std::thread> clients;
  auto stop_at = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kMaxEach && std::chrono::steady_clock::now() < stop_at; ++i) {
        // c * 1000 + i gives each submission its own score because kMaxEach stays below 1000, so a
        // lost or doubled row shows up in the distinct-score count.
        std::string answer = submit(server.port(), record(c * 1000 + i));
        (statusOf(answer) == 200 && idOf(answer).size() == 24 ? answered : failed)++;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failed, 0);
  // More answers than clients shows that at least one client got through more than one round.
  EXPECT_GT(answered, kClients);
  auto rows = server.store().all();
  // Every answered submission is stored exactly once, and a failed one stores nothing.
  ASSERT_EQ(static_cast<int>(rows.size()), answered.load());
  std::set<std::string> ids;
  std::set<int> scores;
  for (const auto& row : rows) {
    ids.insert(row.id);
    scores.insert(row.record.score);
    EXPECT_EQ(row.record.user_name, "Jane Doe");
    EXPECT_EQ(row.record.width, 1280);
    EXPECT_EQ(row.record.physx_version, 132622);
  }
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_EQ(scores.size(), rows.size());
}

TEST(ScoreServer, BoardPagesOnAndLinksEachSubmission) {
  TestServer server;
  const int port = server.port();
  std::vector<std::string> ids;
  // Five scores under one name, in this order: ids[1] is the 900 row and ids[3] the 300 row.
  for (int score : {500, 900, 700, 300, 800}) ids.push_back(idOf(submit(port, record(score, "Ann%20B"))));
  // The 999 run lasts 30 s, so despite the best score it is kept off the default 60 s board.
  std::string short_run = idOf(submit(port, record(999, "Short", 1280, 1024, 30)));
  ASSERT_EQ(short_run.size(), 24u);

  // Two rows a page: 900 800 | 700 500 | 300, ranks running on, the 30 s run only under len=30 or len=all.
  std::vector<int> scores, ranks;
  std::string target = std::string(swirl::server::kScoresJsonPath) + "?limit=2";
  // Follows the next cursor until it is null. The cap of five pages ends the walk even if the
  // cursor never runs out.
  for (int pages = 0; pages < 5 && !target.empty(); ++pages) {
    auto doc = nlohmann::json::parse(bodyOf(get(port, target)));
    for (const auto& row : doc["scores"]) {
      scores.push_back(row["score"]);
      ranks.push_back(row["rank"]);
    }
    // The next value is sent back unchanged as the page parameter.
    target = doc["next"].is_null() ? "" : std::string(swirl::server::kScoresJsonPath) + "?limit=2&page=" +
                                             doc["next"].get<std::string>();
  }
  EXPECT_EQ(scores, (std::vector<int>{900, 800, 700, 500, 300}));
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 3, 4, 5}));
  auto json = [&](const std::string& query) {
    return nlohmann::json::parse(bodyOf(get(port, std::string(swirl::server::kScoresJsonPath) + query)));
  };
  // Only the 30 s run is listed under len=30.
  EXPECT_EQ(json("?len=30")["scores"].size(), 1u);
  EXPECT_EQ(json("?len=all")["scores"][0]["id"], short_run);
  // LLVM matches the llvmpipe renderer, so the gpu filter ignores case. The five rows are the 60 s
  // runs.
  EXPECT_EQ(json("?gpu=LLVM")["scores"].size(), 5u);
  EXPECT_EQ(json("?gpu=radeon")["scores"].size(), 0u);

  // The HTML board follows the same pages and links every row to its own page.
  std::string html = bodyOf(get(port, std::string(swirl::server::kScoresPath) + "?limit=2"));
  // The next link carries the default len=60 along with the limit, and each & is written as &amp;
  // inside the attribute.
  EXPECT_NE(html.find("rel=\"next\" href=\"" + std::string(swirl::server::kScoresPath) + "?len=60&amp;limit=2&amp;page="),
            std::string::npos);
  std::string link = std::string(swirl::server::kScorePagePath) + ids[1];
  // The 900 row's score links to the score page path with its id appended.
  EXPECT_NE(html.find("href=\"" + link + "\">900</a>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"30\">30 s</option>"), std::string::npos);
  std::string page = get(port, link);
  EXPECT_EQ(statusOf(page), 200);
  EXPECT_NE(bodyOf(page).find("900 tvMarks"), std::string::npos);
  EXPECT_NE(bodyOf(page).find("<td>Ann B</td>"), std::string::npos);
  // The single-score JSON ranks the 300 row fifth among the 60 s runs.
  auto one = nlohmann::json::parse(bodyOf(get(port, std::string(swirl::server::kScoreJsonPath) + ids[3])));
  EXPECT_EQ(one["score"], 300);
  EXPECT_EQ(one["rank"], 5);
  // An id of the right shape that names no row is 404.
  EXPECT_EQ(statusOf(get(port, std::string(swirl::server::kScorePagePath) + "000000000000000000000000")), 404);

  // Only the 60 s rows are summarised: 300, 500, 700, 800 and 900 give median 700 and best 900.
  auto gpus = nlohmann::json::parse(bodyOf(get(port, swirl::server::kGpusJsonPath)));
  ASSERT_EQ(gpus["gpus"].size(), 1u);
  EXPECT_EQ(gpus["gpus"][0]["count"], 5);
  EXPECT_EQ(gpus["gpus"][0]["median"], 700);
  EXPECT_EQ(gpus["gpus"][0]["best"], 900);
  EXPECT_EQ(statusOf(get(port, swirl::server::kGpusPath)), 200);

  // Each malformed filter value is refused: non-integer pages, zero length, fullscreen=2, an
  // encoded line feed and a bad escape in gpu.
  for (const char* bad : {"?page=x", "?page=1.2", "?len=0", "?fullscreen=2", "?gpu=%0a", "?gpu=%G1"})
    EXPECT_EQ(statusOf(get(port, std::string(swirl::server::kScoresPath) + bad)), 400) << bad;
}

#ifdef SWIRLBENCH_SERVER_EXE
// Two server processes on one PostgreSQL database, as behind a load
// balancer: what either takes is on both boards, and no id repeats.
TEST(ScoreServerProcess, TwoServersShareOnePostgresDatabase) {
  auto& pg = sharedPostgres();
  // Skips rather than fails when no PostgreSQL server is available.
  if (!pg.available()) GTEST_SKIP() << "PostgreSQL cases skipped: " << pg.reason();
  std::string db = pg.createDatabase();
  ASSERT_FALSE(db.empty());
  // Port 0 lets each process pick a free port. A rate of 0 lets all 25 loopback submissions to
  // each server through.
  std::vector<std::string> args = {"--port", "0", "--bind", "127.0.0.1", "--db", db, "--submit-rate", "0"};
  ServerProcess a(SWIRLBENCH_SERVER_EXE, args), b(SWIRLBENCH_SERVER_EXE, args);
  int ports[2] = {a.waitForPort(10000), b.waitForPort(10000)};
  ASSERT_GT(ports[0], 0) << a.log();
  ASSERT_GT(ports[1], 0) << b.log();
  constexpr int kEach = 25;
  std::vector<std::string> answered[2];
  std::vector<std::thread> clients;
  for (int s = 0; s < 2; ++s)
    clients.emplace_back([&, s] {
      // Each thread writes only its own answered[s], so no lock is needed. Scores s*1000+i+1 keep
      // the two servers' records apart.
      for (int i = 0; i < kEach; ++i) answered[s].push_back(idOf(submit(ports[s], record(s * 1000 + i + 1))));
    });
  for (auto& t : clients) t.join();
  std::set<std::string> ids;
  for (const auto& list : answered)
    for (const auto& id : list) {
      EXPECT_EQ(id.size(), 24u);
      ids.insert(id);
    }
  // 50 distinct ids means neither server handed out an id the other also used.
  EXPECT_EQ(ids.size(), 2u * kEach);
  for (int port : ports) {
    auto doc = nlohmann::json::parse(
        bodyOf(get(port, std::string(swirl::server::kScoresJsonPath) + "?len=all&limit=1000")));
    std::set<std::string> shown;
    for (const auto& row : doc["scores"]) shown.insert(row["id"].get<std::string>());
    EXPECT_EQ(shown, ids) << port;
  }
  a.signal(SIGTERM);
  b.signal(SIGTERM);
  // SIGTERM must make both processes exit with status 0 within 3 s.
  EXPECT_EQ(a.waitExit(3000), 0);
  EXPECT_EQ(b.waitExit(3000), 0);
}
#endif

// Behind a trusted proxy the client is the forwarded address, limited per
// IPv4 address or IPv6 /64; from anyone else the header is ignored.
TEST(ScoreServer, LimitsForwardedClientsOnlyBehindATrustedProxy) {
  auto submitAs = [](int port, const std::string& forwarded, int score) {
    // Sends one submission carrying the given X-Forwarded-For value and returns only the status
    // code.
    return statusOf(exchangeOnce(port, "GET " + std::string(swirl::server::kValidatePath) + "?vd=" + record(score) +
                                           " HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + forwarded +
                                           "\r\nConnection: close\r\n\r\n"));
  };
  swirl::server::ServerOptions options;
  // One submission a minute per client makes the second from the same client the one refused.
  options.submit_per_minute = 1;
  options.trusted_proxies = {"127.0.0.1"};
  {
    TestServer behind_proxy(options);
    const int port = behind_proxy.port();
    EXPECT_EQ(submitAs(port, "203.0.113.5", 1), 200);
    EXPECT_EQ(submitAs(port, "203.0.113.6", 2), 200);
    // The .5 address is refused on its second try, while .6 counted as a separate client.
    EXPECT_EQ(submitAs(port, "203.0.113.5", 3), 429);
    EXPECT_EQ(submitAs(port, "2001:db8:1:2::1", 4), 200);
    EXPECT_EQ(submitAs(port, "2001:db8:1:2:ffff::2", 5), 429);  // same /64
    // A different fourth group is a different /64 and is let in.
    EXPECT_EQ(submitAs(port, "2001:db8:1:3::1", 6), 200);
    auto rows = behind_proxy.store().all();
    ASSERT_EQ(rows.size(), 4u);
    // The stored client is the forwarded address, not the proxy's. rows[2] is the first IPv6
    // submission, because refused submissions add no row.
    EXPECT_EQ(rows[0].client, "203.0.113.5");
    EXPECT_EQ(rows[2].client, "2001:db8:1:2::1");
  }
  // With no trusted proxy, the header is ignored and every request counts as 127.0.0.1.
  options.trusted_proxies.clear();
  TestServer direct(options);
  EXPECT_EQ(submitAs(direct.port(), "203.0.113.5", 1), 200);
  EXPECT_EQ(submitAs(direct.port(), "203.0.113.6", 2), 429);  // both are 127.0.0.1
  EXPECT_EQ(direct.store().all()[0].client, "127.0.0.1");
}

TEST(ScoreServer, KeepsAConnectionAliveForSeveralRequestsThenDropsItWhenIdle) {
  TestServer server;  // idle time-out 1 s
  int fd = connectLoopback(server.port());
  ASSERT_GE(fd, 0);
  std::string request = "GET " + std::string(swirl::server::kHomePath) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  // Three requests on one connection without Connection: close, each answered while the socket
  // stays open.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sendAll(fd, request));
    bool gone = false;
    std::string got = readUntilClosed(fd, 300, &gone);  // the connection stays open: this ends at its deadline
    EXPECT_EQ(statusOf(got), 200) << i;
    EXPECT_FALSE(gone) << i;
  }
  bool closed = false;
  auto asked = std::chrono::steady_clock::now();
  // After the last answer the connection is idle. It must be closed within 2500 ms, the 1 s idle
  // time-out plus slack.
  readUntilClosed(fd, 4000, &closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500));
  close(fd);
}
