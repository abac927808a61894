/*
 * Tests reportHtml and writeReport, which turn a run's ResultsInput into one HTML page of inline
 * SVG plots and tables. Optional caller sections follow the plots. runWith lends a series to the
 * sample run, and countOf counts matches in the output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "results/html_report.h"
#include "results/results_report.h"
#include "results/support/long_run.h"
#include "results/support/sample_run.h"

using namespace swirl;

namespace {

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from one past each match counts overlapping occurrences too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The returned input points into series and its frame_ms vector, so series must outlive it.
ResultsInput runWith(const RunSeries& series) {
  ResultsInput in = testing_support::sampleRun();
  in.series = &series;
  in.frame_times = series.frame_ms.data();
  in.frame_time_count = series.frame_ms.size();
  return in;
}

}  // namespace

TEST(HtmlReport, AnEightHourRunStaysSmallSelfContainedAndShowsItsStall) {
  RunSeries series = testing_support::longRun(8 * 3600);
  ResultsInput in = runWith(series);
  std::string html = reportHtml(in);
  // 2u << 20 is 2 MiB.
  EXPECT_LT(html.size(), 2u << 20);
  EXPECT_EQ(countOf(html, "<svg"), 6u);  // frame time, frames/s, histogram, fluid step, particles, GPU
  EXPECT_EQ(countOf(html, "<script"), 0u);
  EXPECT_EQ(countOf(html, "http"), 0u);  // nothing fetched
  EXPECT_EQ(countOf(html, "<link"), 0u);
  EXPECT_NE(html.find("class=\"over\""), std::string::npos);  // the stall, drawn above the plot
  EXPECT_NE(html.find("longest frame 900.0 ms"), std::string::npos);
  EXPECT_NE(html.find(scoreLine(in)), std::string::npos);
  for (const char* p : {"p50 ", "p95 ", "p99 "}) EXPECT_NE(html.find(p), std::string::npos) << p;
  EXPECT_NE(html.find(">time (h)<"), std::string::npos);  // not 28800 seconds

  // A minute's report is about the same size: plots have a column per pixel, not a point per frame.
  RunSeries minute = testing_support::longRun(60);
  std::string short_html = reportHtml(runWith(minute));
  EXPECT_NE(short_html.find(">time (s)<"), std::string::npos);
  // An 8-hour (28800 s) report stays under twice the size of a 60-second one.
  EXPECT_LT(html.size(), short_html.size() * 2);
}

TEST(HtmlReport, MachineTextIsEscapedAndMissingSeriesSayWhy) {
  ResultsInput in = testing_support::sampleRun();
  std::strcpy(in.system.renderer, "<script>alert(1)</script> & \xff\xfe");
  std::string html = reportHtml(in);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; \xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos);
  // The sample run carries no series, so no plot is drawn and each of four sections says why
  // instead.
  EXPECT_EQ(countOf(html, "<svg"), 0u);
  EXPECT_EQ(countOf(html, "not recorded in this run"), 4u);  // frame times, fluid step, particles, GPU

  // A stability run has no score; the caller's sections come after the plots.
  in.settings.run_mode = 2;
  std::string stability = reportHtml(in, {{"Stability verdict", {{"Result", "passed"}, {"Pixel check", "ok"}}}});
  EXPECT_EQ(stability.find(scoreLine(in)), std::string::npos);
  EXPECT_NE(stability.find("stability test"), std::string::npos);
  EXPECT_NE(stability.find("<h2>Stability verdict</h2>"), std::string::npos);
  EXPECT_NE(stability.find("<th>Pixel check</th><td>ok</td>"), std::string::npos);
}

TEST(HtmlReport, WritingReplacesTheFileWholeOrSaysWhyNot) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("swirl-report-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "report.html").string();
  { std::ofstream(path) << "old"; }
  RunSeries series = testing_support::longRun(10);
  std::string error;
  ASSERT_TRUE(writeReport(path, runWith(series), {}, error)) << error;
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), reportHtml(runWith(series)));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
  // The written file must be readable by others.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read);

  std::string missing = (dir / "no" / "report.html").string();
  // A missing parent folder makes writing fail with an error that names the path.
  EXPECT_FALSE(writeReport(missing, runWith(series), {}, error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  fs::remove_all(dir);
}
