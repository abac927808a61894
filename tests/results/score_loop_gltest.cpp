#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "server/board_pages.h"
#include "server/support/test_server.h"

// The whole loop as a user scripts it: a short headless benchmark that submits
// its score to a score server on loopback, which then shows it on the board.
TEST(ScoreLoop, HeadlessRunPutsItsScoreOnTheBoard) {
  testing_support::TestServer server;
  auto dir = std::filesystem::temp_directory_path() / ("swirl-loop-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string out = (dir / "stdout.txt").string(), result = (dir / "result.json").string();
  std::string command = "cd '" SWIRL_SOURCE_DIR "' && SWIRLBENCH_HEADLESS=1 SWIRLBENCH_LOG_DIR='" + dir.string() +
                        "' timeout 120 '" SWIRLBENCH_EXE
                        "' /nogui /max_time=2000 /width=160 /height=120 /num_max_particles=1000"
                        " /score_server=127.0.0.1:" + std::to_string(server.port()) +
                        " /submit /email=loop@example.org '/user_name=\"Loop Test\"' /results_file=" + result +
                        " > " + out + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream f(out);
  std::stringstream text;
  text << f.rdbuf();
  auto rows = server.store().all();
  ASSERT_EQ(rows.size(), 1u) << text.str();
  const auto& row = rows[0];
  EXPECT_EQ(row.record.user_name, "Loop Test");
  EXPECT_EQ(row.record.email, "loop@example.org");
  EXPECT_EQ(row.record.width, 160);
  EXPECT_EQ(row.record.duration_s, 2);
  EXPECT_NE(text.str().find("SwirlBench Score: " + std::to_string(row.record.score) + " tvMarks\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("Validation ID: " + row.id + "\n"), std::string::npos) << text.str();
  std::ifstream r(result);
  nlohmann::json doc = nlohmann::json::parse(r);
  EXPECT_EQ(doc["validation_id"], row.id);
  EXPECT_GT(doc["particles_end"], 0);  // counted before the fluid is released

  // The board ranks runs of one length together (60 s unless asked): this run's is 2 s.
  std::string board = testing_support::bodyOf(
      testing_support::get(server.port(), std::string(swirl::server::kScoresPath) + "?len=2"));
  EXPECT_NE(board.find("Loop Test"), std::string::npos);
  std::filesystem::remove_all(dir);
}
