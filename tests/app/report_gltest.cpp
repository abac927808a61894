// A default headless benchmark asked for everything a run can leave: the
// results file, the frame log and the report, each checked for what it must
// hold; the report is then opened in headless Chromium and its screenshot
// checked to be the report with its plots, not a blank or error page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

// Pixels of a binary PPM within `tolerance` of `colour` on every channel; -1 when it cannot be read.
long countPixels(const std::string& ppm, Rgb colour, int tolerance, long* total = nullptr) {
  std::FILE* f = std::fopen(ppm.c_str(), "rb");
  if (!f) return -1;
  int w = 0, h = 0, maxval = 0;
  long n = -1;
  if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
    if (std::fread(px.data(), 1, px.size(), f) == px.size()) {
      n = 0;
      for (size_t i = 0; i < px.size(); i += 3)
        n += std::abs(px[i] - colour.r) <= tolerance && std::abs(px[i + 1] - colour.g) <= tolerance &&
             std::abs(px[i + 2] - colour.b) <= tolerance;
      if (total) *total = static_cast<long>(w) * h;
    }
  }
  std::fclose(f);
  return n;
}

TEST(RunOutputs, HeadlessBenchmarkWritesResultsFrameLogAndAReportChromiumShows) {
  fs::path dir = fs::temp_directory_path() / ("swirl_outputs_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string json = (dir / "result.json").string(), csv = (dir / "frames.csv").string(),
                    html = (dir / "report.html").string();
  testing_support::Outcome r = testing_support::runSwirl(
      "/nogui /width=200 /height=150 /num_max_particles=1000 /max_time=2000 /results_file=" + json +
      " /frame_log=" + csv + " /report=" + html);
  ASSERT_EQ(r.code, 0) << r.err;

  // The frame log: the header and a row per frame the results summarise, times adding up.
  std::stringstream log(testing_support::slurp(csv));
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "frame,time_ms,frame_time_ms,physics_ms,particles,gpu_temp_c");
  size_t rows = 0;
  double last_start = -1, sum = 0;
  while (std::getline(log, line)) {
    unsigned long frame = 0;
    double start = 0, ms = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lu,%lf,%lf", &frame, &start, &ms), 3) << line;
    EXPECT_EQ(frame, rows);
    EXPECT_GT(start, last_start);
    EXPECT_NEAR(start, sum, 0.01 * static_cast<double>(rows + 1));
    last_start = start;
    sum += ms;
    ++rows;
  }
  EXPECT_GE(sum, 1990.0);  // the run's 2000 ms, less the last frame (not ended when the run was)

  nlohmann::json doc = nlohmann::json::parse(testing_support::slurp(json));
  EXPECT_EQ(doc["schema"], 2);
  EXPECT_GT(doc["frame_time_ms"]["frames_measured"].get<size_t>(), 0u);
  EXPECT_LT(doc["frame_time_ms"]["frames_measured"].get<size_t>(), rows);  // the first second is left out
  EXPECT_TRUE(doc["fps_1pct_low"].is_number());
  EXPECT_FALSE(doc["frame_time_series"]["max"].empty());

  std::string page = testing_support::slurp(html);
  EXPECT_NE(page.find("SwirlBench Score: "), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);

  // Chromium, headless, with no network and a profile of its own.
  const std::string png = (dir / "shot.png").string(), ppm = (dir / "shot.ppm").string();
  std::string cmd = "timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run "
                    "--user-data-dir='" + (dir / "profile").string() + "' --window-size=1000,2600 "
                    "--screenshot='" + png + "' 'file://" + html + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "chromium failed: " << cmd;
  ASSERT_EQ(std::system(("convert '" + png + "' -depth 8 ppm:'" + ppm + "'").c_str()), 0);
  long total = 0;
  long white = countPixels(ppm, {255, 255, 255}, 8, &total);
  ASSERT_GT(total, 0);
  EXPECT_LT(white, total * 97 / 100) << "the page is (nearly) blank";
  // The plots' own colours: frame times and histogram bars, fluid step, particles.
  EXPECT_GT(countPixels(ppm, {0x1b, 0x5f, 0xae}, 30), 2000) << "no frame-time plot or histogram";
  EXPECT_GT(countPixels(ppm, {0x2e, 0x8b, 0x57}, 40), 100) << "no fluid step plot";
  EXPECT_GT(countPixels(ppm, {0x8a, 0x4f, 0xbf}, 40), 100) << "no particles plot";
  if (::testing::Test::HasFailure()) std::printf("screenshot kept: %s\n", png.c_str());
  else fs::remove_all(dir);
}

TEST(RunOutputs, RepeatedBenchmarkPrintsEachScoreThenTheMeanAndKeepsEveryRun) {
  fs::path dir = fs::temp_directory_path() / ("swirl_repeat_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string json = (dir / "result.json").string(), csv = (dir / "frames.csv").string();
  testing_support::Outcome r = testing_support::runSwirl(
      "/nogui /noscore /width=200 /height=150 /num_max_particles=1000 /max_time=2500 /repeat=2 /results_file=" + json +
      " /frame_log=" + csv);
  ASSERT_EQ(r.code, 0) << r.err;
  size_t first = r.out.find("SwirlBench Score: "), second = r.out.find("SwirlBench Score: ", first + 1);
  size_t mean = r.out.find("SwirlBench Mean: ");
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(second, mean) << r.out;
  EXPECT_NE(r.out.find("over 2 runs"), std::string::npos) << r.out;
  nlohmann::json doc = nlohmann::json::parse(testing_support::slurp(json));
  ASSERT_EQ(doc["runs"].size(), 2u);
  EXPECT_EQ(doc["repeat"]["count"], 2);
  // The log runs on across both runs; the second begins with an empty fluid. Run 1 logs every frame it drew
  // but its last (counted in its "frames"), so its successor's first row is the second run's first frame.
  std::stringstream log(testing_support::slurp(csv));
  std::string line;
  std::getline(log, line);
  std::vector<int> particles;
  unsigned long expected = 0;
  while (std::getline(log, line)) {
    unsigned long frame = 0;
    double t = 0, ms = 0, physics = 0;
    int p = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lu,%lf,%lf,%lf,%d", &frame, &t, &ms, &physics, &p), 5) << line;
    EXPECT_EQ(frame, expected++);
    particles.push_back(p);
  }
  size_t run2 = doc["runs"][0]["frames"].get<size_t>() - 1;
  ASSERT_LT(run2, particles.size());
  EXPECT_LE(particles[run2], 80);  // at most two sub-steps of 40 new particles
  if (run2 > 0 && particles[run2 - 1] > 80) {
    EXPECT_LT(particles[run2], particles[run2 - 1]);
  }

  // Bad counts and unwritable paths are refused before anything runs.
  for (const char* bad : {"/repeat=0", "/frame_log=/nonexistent-dir/f.csv"}) {
    testing_support::Outcome b = testing_support::runSwirl(std::string("/nogui /max_time=500 ") + bad);
    EXPECT_EQ(b.code, 1) << bad;
    EXPECT_EQ(b.out.find("SwirlBench Score"), std::string::npos) << bad;
    EXPECT_FALSE(b.err.empty()) << bad;
  }
  fs::remove_all(dir);
}

}  // namespace
