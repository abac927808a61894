// The store's behaviour, the same cases on both engines: SQLite in a
// temporary file and PostgreSQL in a private server started for this program.

#include "server/score_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "server/support/postgres_server.h"

using namespace swirl::server;

namespace {

// Selects which engine a parameterized case opens.
enum class Engine { kSqlite, kPostgres };

testing_support::PostgresServer& postgres() { return testing_support::sharedPostgres(); }

// Fills the fields the board and its filters read. user_name comes from the score, so 1234 gives
// user1234, and physx_mode is 1 for every row.
ScoreRecord makeRecord(int score, int duration = 60, int width = 1280, int height = 1024, int msaa = 0,
                       int fullscreen = 0, std::string gpu = "llvmpipe") {
  ScoreRecord r;
  r.score = score;
  r.duration_s = duration;
  r.width = width;
  r.height = height;
  r.msaa = msaa;
  r.fullscreen = fullscreen;
  r.physx_mode = 1;
  r.renderer = std::move(gpu);
  r.user_name = "user" + std::to_string(score);
  r.email = "me@example.org";
  r.mac_address = "00-1A";
  return r;
}

// Opens a fresh store for each case: a file in a new temporary directory for SQLite, or a newly
// created database on the shared PostgreSQL server.
class ScoreStoreTest : public testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    char dir_template[] = "/tmp/swirl-store-XXXXXX";
    // mkdtemp replaces the XXXXXX in place. The directory is made for both engines, so TearDown
    // always has one to remove.
    dir_ = mkdtemp(dir_template);
    if (GetParam() == Engine::kSqlite) {
      db_ = dir_ + "/scores.db";
    } else {
      // Skipping in SetUp also skips the test body.
      if (!postgres().available()) GTEST_SKIP() << "PostgreSQL cases skipped: " << postgres().reason();
      db_ = postgres().createDatabase();
      ASSERT_FALSE(db_.empty());
    }
    std::string error;
    store_ = ScoreStore::open(db_, error);
    ASSERT_TRUE(store_) << error;
  }
  void TearDown() override {
    // The store is closed before the directory holding its file is removed.
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  void add(const std::string& id, const ScoreRecord& r) {
    std::string error;
    ASSERT_TRUE(store_->insert(id, "127.0.0.1", r, 1700000000, error)) << error;
  }

  std::string dir_, db_;
  std::unique_ptr<ScoreStore> store_;
};

}  // namespace

TEST_P(ScoreStoreTest, KeepsEveryFieldAndRefusesATakenId) {
  // The renderer holds a single quote and a backslash, so the round trip checks that both are
  // stored unchanged.
  ScoreRecord r = makeRecord(1234, 60, 1920, 1080, 4, 1, "Radeon RX 'quoted' \\ back");
  r.cpu_name = "Intel Core";
  r.os_name = "Linux 6.1";
  r.drivers = "Mesa 22.3";
  r.gpuz_id = "G";
  r.cpuz_id = "C";
  r.gpu_vendor_id = 4318;
  r.gpu_device_id = 7936;
  r.cpu_speed_mhz = 2400;
  r.num_gpus = 2;
  r.physx_version = 132622;
  r.physx_mode = 2;
  add("abc", r);
  std::string error;
  // Inserting a taken id fails, fills error, and leaves the count at one.
  EXPECT_FALSE(store_->insert("abc", "127.0.0.2", makeRecord(5), 0, error));
  EXPECT_FALSE(error.empty());
  ASSERT_EQ(store_->count(), 1);

  auto rows = store_->all();
  ASSERT_EQ(rows.size(), 1u);
  const ScoreRecord& back = rows[0].record;
  EXPECT_EQ(rows[0].id, "abc");
  EXPECT_EQ(rows[0].client, "127.0.0.1");
  // Each pair is a field read back from the store and the value written.
  for (auto [got, want] : {std::pair{back.score, 1234}, {back.width, 1920}, {back.height, 1080}, {back.msaa, 4},
                           {back.fullscreen, 1}, {back.gpu_vendor_id, 4318}, {back.gpu_device_id, 7936},
                           {back.cpu_speed_mhz, 2400}, {back.num_gpus, 2}, {back.physx_version, 132622},
                           {back.physx_mode, 2}})
    EXPECT_EQ(got, want);
  EXPECT_EQ(back.renderer, "Radeon RX 'quoted' \\ back");
  EXPECT_EQ(back.cpu_name, "Intel Core");
  EXPECT_EQ(back.email, "me@example.org");
  EXPECT_EQ(back.mac_address, "00-1A");
  EXPECT_EQ(back.cpuz_id, "C");

  BoardRow found;
  ASSERT_TRUE(store_->find("abc", found));
  EXPECT_EQ(found.record.score, 1234);
  EXPECT_EQ(found.rank, 1);
  EXPECT_FALSE(store_->find("nope", found));
  // An id shaped like SQL text is looked up as a plain value and finds nothing.
  EXPECT_FALSE(store_->find("' OR '1'='1", found));
}

// Pages walked with the next-page cursor give exactly the filtered rows in
// board order (score down, earlier first on a tie), none twice, none lost.
TEST_P(ScoreStoreTest, PagesWalkTheFilteredBoardInOrder) {
  struct Row {
    std::string id;
    ScoreRecord r;
    int seq;
  };
  std::vector<Row> rows;
  for (int i = 0; i < 260; ++i) {
    // Score 1000 + (i*37)%50 depends only on i mod 50, so over 260 rows ten scores occur six times
    // and forty occur five times. Every 7th row is 30 s, every 3rd is 800x600, MSAA cycles 0, 2,
    // 4, 6, every 5th is fullscreen, and odd rows carry a renderer containing % and _.
    ScoreRecord r = makeRecord(1000 + (i * 37) % 50,  // many ties
                               i % 7 == 0 ? 30 : 60, i % 3 == 0 ? 800 : 1280, i % 3 == 0 ? 600 : 1024, (i % 4) * 2,
                               i % 5 == 0, i % 2 ? "GeForce GTX 100%_x" : "llvmpipe (LLVM 15)");
    rows.push_back({"id" + std::to_string(i), r, i});
    add(rows.back().id, r);
  }
  struct Case {
    const char* what;
    BoardFilter filter;
  };
  std::vector<Case> cases(7);
  // The default filter is taken as 60 s runs with every other field open. -1 below opens the
  // length as well.
  cases[0].what = "default: 60 s runs";
  cases[1].what = "any length";
  cases[1].filter.duration_s = -1;
  cases[2].what = "800x600, MSAA 2";
  cases[2].filter.width = 800;
  cases[2].filter.height = 600;
  cases[2].filter.msaa = 2;
  cases[3].what = "fullscreen";
  cases[3].filter.fullscreen = 1;
  cases[4].what = "GPU text, any case, % and _ literal";
  // Lowercased, "gtx 100%_" is a literal part of the odd rows' renderer, so only those rows match.
  cases[4].filter.gpu = "gtx 100%_";
  cases[5].what = "% is no wildcard";
  // l%m would match llvmpipe if % were a wildcard. Taken literally it matches nothing, which is
  // why the non-empty check below skips this case.
  cases[5].filter.gpu = "l%m";
  cases[6].what = "_ is no wildcard";
  // llvmpipe_ would match the "llvmpipe " prefix if _ stood for any one character.
  cases[6].filter.gpu = "llvmpipe_";
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardFilter& f = c.filter;
    std::vector<const Row*> want;
    for (const Row& row : rows) {
      const ScoreRecord& r = row.r;
      // The expected rows come from a plain case-insensitive substring test on the renderer and
      // exact tests on the other fields.
      std::string gpu = r.renderer, needle = f.gpu;
      std::transform(gpu.begin(), gpu.end(), gpu.begin(), ::tolower);
      std::transform(needle.begin(), needle.end(), needle.begin(), ::tolower);
      if ((f.duration_s < 0 || r.duration_s == f.duration_s) && (f.width < 0 || r.width == f.width) &&
          (f.height < 0 || r.height == f.height) && (f.msaa < 0 || r.msaa == f.msaa) &&
          (f.fullscreen < 0 || r.fullscreen == f.fullscreen) && gpu.find(needle) != std::string::npos)
        want.push_back(&row);
    }
    // stable_sort keeps insertion order among equal scores, which is the tie order the board must
    // follow.
    std::stable_sort(want.begin(), want.end(), [](const Row* a, const Row* b) { return a->r.score > b->r.score; });

    BoardFilter page = f;
    page.limit = 40;
    std::vector<BoardRow> got;
    // Asks for 40 rows a page, and a short page ends the walk. The limit of 20 pages is well above
    // the 7 that 260 rows need.
    for (int pages = 0; pages < 20; ++pages) {
      auto part = store_->board(page);
      got.insert(got.end(), part.begin(), part.end());
      if (part.size() < 40u) break;
      page.has_cursor = true;
      // The cursor is the last row's score, sequence and rank, so the next page starts after that
      // row and its ranks continue from it.
      page.after = {part.back().record.score, part.back().seq, part.back().rank};
    }
    if (c.what[0] != '%' && c.what[0] != '_') {
      EXPECT_FALSE(want.empty());
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, want[i]->id) << i;
      // Ranks run 1, 2, 3 and on across page boundaries.
      EXPECT_EQ(got[i].rank, static_cast<int64_t>(i + 1));
      EXPECT_TRUE(got[i].record.email.empty());  // never read for the board
    }
  }
}

TEST_P(ScoreStoreTest, RankFilterListsAndGpuSummaryFollowInserts) {
  add("a", makeRecord(300, 60, 1280, 1024, 0, 0, "GPU A"));
  add("b", makeRecord(500, 60, 800, 600, 4, 0, "GPU A"));
  add("c", makeRecord(100, 60, 1280, 1024, 0, 0, "GPU A"));
  add("d", makeRecord(900, 30, 1920, 1080, 8, 1, "GPU A"));  // another length: not in the 60 s summary
  add("e", makeRecord(500, 60, 1280, 1024, 2, 0, "GPU B"));
  add("f", makeRecord(700, 60, 1280, 1024, 2, 0, "GPU B"));
  add("g", makeRecord(400, 60, 1280, 1024, 2, 0, "GPU A"));

  BoardRow row;
  ASSERT_TRUE(store_->find("e", row));
  EXPECT_EQ(row.rank, 3);  // after f (700) and b (500, earlier)
  ASSERT_TRUE(store_->find("d", row));
  EXPECT_EQ(row.rank, 1);  // first among the 30 s runs

  // Each list holds every value once. Resolutions come largest first, and MSAA levels and lengths
  // in ascending order.
  FilterLists lists = store_->filterLists();
  EXPECT_EQ(lists.resolutions, (std::vector<std::pair<int32_t, int32_t>>{{1920, 1080}, {1280, 1024}, {800, 600}}));
  EXPECT_EQ(lists.msaa, (std::vector<int32_t>{0, 2, 4, 8}));
  EXPECT_EQ(lists.lengths, (std::vector<int32_t>{30, 60}));

  // Only 60 s runs are summarised, so the d row's 900 is left out and GPU A's best is 500.
  auto gpus = store_->gpuSummary(60);
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_EQ(gpus[0].gpu, "GPU B");  // median 500 (lower middle of 500, 700)
  EXPECT_EQ(gpus[0].median, 500);
  EXPECT_EQ(gpus[0].best, 700);
  EXPECT_EQ(gpus[0].count, 2);
  EXPECT_EQ(gpus[1].gpu, "GPU A");  // 100 300 400 500: lower middle 300
  EXPECT_EQ(gpus[1].median, 300);
  EXPECT_EQ(gpus[1].best, 500);
  EXPECT_EQ(gpus[1].count, 4);
  // No run lasts 45 s, so the summary is empty.
  EXPECT_TRUE(store_->gpuSummary(45).empty());
}

TEST_P(ScoreStoreTest, ReopeningKeepsRowsAndSchema) {
  add("a", makeRecord(10));
  store_.reset();
  std::string error;
  // Reopening the same database must keep the row already written and still accept new inserts.
  store_ = ScoreStore::open(db_, error);
  ASSERT_TRUE(store_) << error;
  EXPECT_EQ(store_->count(), 1);
  add("b", makeRecord(20));
  // b's 20 now heads the board above a's 10.
  EXPECT_EQ(store_->board(BoardFilter{}).front().id, "b");
  EXPECT_EQ(store_->filterLists().resolutions.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ScoreStoreTest, testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const testing::TestParamInfo<Engine>& info) {
                           // Each parameterized case runs once per engine, named Sqlite or
                           // Postgres.
                           return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
                         });

// A file written by the first server (no schema version, no sequence
// column, no filter tables) is migrated in place when opened.
TEST(SqliteStore, MigratesTheFirstLayout) {
  char dir_template[] = "/tmp/swirl-store-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string path = dir + "/old.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The first layout has no sequence column. Its two rows differ in score and resolution, giving
  // two entries in the resolution list after migration.
  const char* first_layout =
      "CREATE TABLE submissions (id TEXT PRIMARY KEY, client TEXT NOT NULL, created INTEGER NOT NULL,"
      " score INTEGER NOT NULL, duration_s INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
      " msaa INTEGER NOT NULL, fullscreen INTEGER NOT NULL, gpu_vendor_id INTEGER NOT NULL,"
      " gpu_device_id INTEGER NOT NULL, cpu_speed_mhz INTEGER NOT NULL, num_gpus INTEGER NOT NULL,"
      " email TEXT NOT NULL, user_name TEXT NOT NULL, cpu_name TEXT NOT NULL, os_name TEXT NOT NULL,"
      " renderer TEXT NOT NULL, drivers TEXT NOT NULL, mac_address TEXT NOT NULL, gpuz_id TEXT NOT NULL,"
      " cpuz_id TEXT NOT NULL, physx_version INTEGER NOT NULL, physx_mode INTEGER NOT NULL);"
      "CREATE INDEX submissions_by_score ON submissions (score DESC, created ASC);"
      "INSERT INTO submissions VALUES ('old1','10.0.0.1',1,500,60,800,600,4,0,1,2,3,1,'e','Ann','c','o','gpu','d',"
      "'00','','',7,1);"
      "INSERT INTO submissions VALUES ('old2','10.0.0.1',2,700,60,1280,1024,0,0,1,2,3,1,'e','Bob','c','o','gpu','d',"
      "'00','','',7,1);";
  ASSERT_EQ(sqlite3_exec(db, first_layout, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  std::string error;
  auto store = ScoreStore::open(path, error);
  // Opening migrates the file in place. Board order, stored fields and the filter lists must then
  // match the old rows.
  ASSERT_TRUE(store) << error;
  auto board = store->board(BoardFilter{});
  ASSERT_EQ(board.size(), 2u);
  EXPECT_EQ(board[0].id, "old2");
  EXPECT_EQ(board[1].record.user_name, "Ann");
  EXPECT_EQ(store->filterLists().resolutions.size(), 2u);
  // The new row scores 600, between 700 and 500, so it ranks second.
  EXPECT_TRUE(store->insert("new", "127.0.0.1", makeRecord(600), 3, error)) << error;
  EXPECT_FALSE(store->insert("old1", "127.0.0.1", makeRecord(600), 3, error));  // ids stay unique
  EXPECT_EQ(store->board(BoardFilter{})[1].id, "new");
  store.reset();
  std::filesystem::remove_all(dir);
}
