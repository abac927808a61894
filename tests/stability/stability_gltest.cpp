// Stability tests of the real program on llvmpipe, headless and in a window
// under a private X server: a sound run passes with every check run, and
// each kind of fault put into a run (tests/stability/faulted_program.cpp)
// fails it with that fault named and exit code 4. Small window, few
// particles, checks every second.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/program_on_x.h"
#include "common/program_run.h"
#include "common/screenshot.h"
#include "engine/tv_png.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Outcome;
using testing_support::runSwirl;

const std::string kRun = "/nogui /run_mode=2 /width=320 /height=240 /num_max_particles=1000 /stability_check_seconds=1 ";

// The verdict line of `out`, or "" when there is none.
std::string verdictOf(const std::string& out) {
  const size_t at = out.find("SwirlBench Stability: ");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

// Checks N of "<what> errors E in N checks" in the verdict line; -1 when missing.
int checksIn(const std::string& line, const std::string& what) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(what + " errors [0-9]+ in ([0-9]+) checks"))) return -1;
  return std::stoi(m[1]);
}

TEST(StabilityRun, ASoundHeadlessRunPassesWithEveryCheckRunAndWritesItsSection) {
  const fs::path file = fs::temp_directory_path() / ("swirl_stability_" + std::to_string(getpid()) + ".json");
  Outcome r = runSwirl("--fault=none " + kRun + "/stability_seconds=8 /results_file=" + file.string());
  const std::string line = verdictOf(r.out);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(line.rfind("SwirlBench Stability: PASS - 8 s - pixel errors 0 in ", 0), 0u) << line;
  EXPECT_GE(checksIn(line, "pixel"), 2) << line;
  EXPECT_GE(checksIn(line, "physics"), 2) << line;
  EXPECT_NE(line.find(" - GL errors 0 - frame rate stability n/a - stalls 0 - GPU max "), std::string::npos) << line;

  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  fs::remove(file);
  ASSERT_TRUE(j.contains("stability")) << j.dump();
  const nlohmann::json& s = j["stability"];
  EXPECT_EQ(s["verdict"], "PASS");
  EXPECT_EQ(s["line"], line);
  EXPECT_GE(s["physics"]["frames_checked"].get<int>(), 20);
  EXPECT_EQ(s["physics"]["invalid_particles"], 0);
  EXPECT_GE(s["sensors"].size(), 7u);
  EXPECT_FALSE(s["warmup_done"].get<bool>()) << "eight seconds are all warm-up";
}

TEST(StabilityRun, APassWhoseResultsFileCannotBeWrittenEndsWithThree) {
  Outcome r = runSwirl("--fault=none " + kRun + "/stability_seconds=2 /results_file=/no/such/folder/r.json");
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  EXPECT_EQ(verdictOf(r.out).rfind("SwirlBench Stability: PASS - 2 s - ", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("cannot create /no/such/folder/r.json"), std::string::npos) << r.err;
}

struct FaultCase {
  const char* fault;
  const char* reason;  // as the verdict names it
  const char* logged;  // the log's line for it, after the time
};

class StabilityFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(StabilityFault, FailsTheRunNamingItLogsItAndEndsWithFour) {
  const FaultCase& c = GetParam();
  const fs::path logs = fs::temp_directory_path() / ("swirl_stability_log_" + std::to_string(getpid()) + c.fault);
  fs::create_directories(logs);
  Outcome r = runSwirl(std::string("--fault=") + c.fault + " " + kRun + "/stability_seconds=8",
                       "SWIRLBENCH_HEADLESS=1 SWIRL_FAULT_LOG_DIR=" + logs.string());
  std::string log;
  for (const auto& entry : fs::directory_iterator(logs)) log += testing_support::slurp(entry.path());
  fs::remove_all(logs);
  std::smatch m;
  EXPECT_TRUE(std::regex_search(log, m, std::regex(std::string("Stability error at [0-9.]+ s: ") + c.logged)))
      << log;
  const std::string line = verdictOf(r.out);
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_EQ(line.rfind(std::string("SwirlBench Stability: FAIL (") + c.reason + ") - 8 s - ", 0), 0u) << line;
  EXPECT_GE(checksIn(line, "pixel"), 2) << line;
  EXPECT_GE(checksIn(line, "physics"), 2) << line;
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, StabilityFault,
    ::testing::Values(
        FaultCase{"pixel", "pixel errors 1", "pixel check 2: 1 pixel\\(s\\) unlike the first drawing; 1 pixel error"},
        FaultCase{"physics", "physics errors 1",
                  "physics check 2: 1 particle\\(s\\) unlike the step run again; 1 physics error"},
        FaultCase{"gl", "GL errors 1 (GL_INVALID_ENUM x1)", "GL error GL_INVALID_ENUM \\(0x0500\\), 1 GL error"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.fault); });

class StabilityX : public testing_support::ProgramOnX {};

TEST_F(StabilityX, TheOverlayShowsTheCheckLineAndEscapeEndsWithTheVerdict) {
  testing_support::Picture shot;
  Outcome r = runWhile("--fault=none " + kRun, [&](auto&) {
    const std::string id = xvfb.findWindow("'Running[.][.][.]$'", 60);
    // Two checks' time: the line then shows compared checks.
    xvfb.run("sleep 4");
    shot = testing_support::grabWindow(xvfb, id);
    xdotool("windowfocus " + id + " sleep 0.5 key Escape");
  });
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(verdictOf(r.out).rfind("SwirlBench Stability: PASS - ", 0), 0u) << r.out;

  ASSERT_FALSE(shot.empty());
  std::string error;
  Tarvos_nsp::writePng("/tmp/swirl-stability-overlay.png", shot.width, shot.height, 3, shot.rgb.data(), false, error);
  // The overlay's white text: the check line's row (y 110 to 124) has it from
  // the left edge to well past where the pause line below the stability lines ends.
  auto whiteIn = [&](int x0, int x1, int y0, int y1) {
    int white = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) white += shot.at(x, y)[0] > 200 && shot.at(x, y)[1] > 200 && shot.at(x, y)[2] > 200;
    return white;
  };
  EXPECT_GT(whiteIn(10, 300, 110, 124), 150) << "no check line in /tmp/swirl-stability-overlay.png";
}

}  // namespace
