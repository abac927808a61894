/*
 * Tests loading of results JSON files into ComparedRun records, grouping of runs into columns, and
 * rendering of the comparison as cells, a text table and HTML. Files gives each test process its
 * own temporary folder and removes it on destruction. resultsText builds a schema-2 file in which
 * the score, the CPU name and any extra keys vary. loadResultsFile appends to a shared vector and
 * names the file in its reason when it refuses one. groupRuns then merges runs into RunGroup
 * columns, groupFigure gives each column a mean and a spread, and compareCell, compareTable and
 * compareHtml show every figure against the first group's.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "results/results_compare.h"

using namespace swirl;

namespace {

namespace fs = std::filesystem;

// Results files written into a folder of their own.
struct Files {
  // The process id in the folder name keeps test processes running at once from sharing files.
  fs::path dir = fs::temp_directory_path() / ("swirl-compare-" + std::to_string(getpid()));
  Files() { fs::create_directories(dir); }
  ~Files() { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before its path is returned.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
};

// A schema-2 results file of `score` tvMarks on machine `cpu`.
std::string resultsText(int score, const std::string& cpu = "cpu A", const std::string& extra = "") {
  // extra is spliced in just before the closing brace. A duplicate key given there, such as the
  // schema-3 case's "schema", is the one the loader reads.
  return R"({"schema": 2, "program": {"name": "x", "version": "1.0.0", "build": "b"},
    "settings": {"width": 800, "time_based": true}, "system": {"cpu_name": ")" + cpu + R"("},
    "score": {"value": )" + std::to_string(score) + R"(, "unit": "tvMarks"},
    "fps": {"min": 40, "avg": 50, "max": 60}, "frame_time_ms": {"p99": 25.5}, "fps_1pct_low": 38.0,
    "physics": {"mean_step_ms": 4.0},
    "frame_time_series": {"column_ms": 100, "min": [10, 10, null], "max": [20, 30, null]})" + extra + "}";
}

}  // namespace

TEST(ResultsCompare, LoadsBothSchemasAndRefusesOthersSayingWhy) {
  Files f;
  std::vector<ComparedRun> runs;
  std::string error;
  ASSERT_TRUE(loadResultsFile(f.write("new.json", resultsText(1000)), runs, error)) << error;
  // A first-schema file: no schema number, none of the later figures.
  ASSERT_TRUE(loadResultsFile(f.write("old.json", R"({"program": {"version": "1.0.0"}, "settings": {},
      "score": {"value": 900, "unit": "tvMarks"}, "fps": {"min": 1, "avg": 2, "max": 3}})"), runs, error)) << error;
  ASSERT_EQ(runs.size(), 2u);
  // A run's label is the file name alone, not the full path.
  EXPECT_EQ(runs[0].label, "new.json");
  EXPECT_EQ(*runs[0].p99_ms, 25.5);
  EXPECT_EQ(*runs[0].step_ms, 4.0);
  EXPECT_EQ(runs[0].series_max.size(), 3u);
  // Null entries in the frame-time series become empty optionals, so later columns keep their
  // positions.
  EXPECT_FALSE(runs[0].series_max[2].has_value());
  EXPECT_EQ(*runs[1].score, 900);
  // A first-schema file leaves the later figures unset and series_column_ms at zero, rather than
  // failing.
  EXPECT_FALSE(runs[1].p99_ms || runs[1].low_1pct_fps || runs[1].step_ms);
  EXPECT_EQ(runs[1].series_column_ms, 0);

  const struct {
    std::string text;
    const char* message;
  } refused[] = {
      {resultsText(1, "c", R"(, "schema": 3)"), "results schema 3; this program reads schemas 1 to 2"},
      {R"({"schema": "2", "program": {}, "settings": {}, "score": {}})", "schema is not a number"},
      {"not json at all", "not a results file (not JSON)"},
      {R"({"name": "some other tool", "score": 5})", "no program, score and settings"},
      {"[1, 2]", "no program, score and settings"},
  };
  // Every refused case is written to the same bad.json, so each message must name that file as
  // well as give its reason.
  for (const auto& c : refused) {
    std::string path = f.write("bad.json", c.text);
    EXPECT_FALSE(loadResultsFile(path, runs, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
  }
  EXPECT_FALSE(loadResultsFile((f.dir / "missing.json").string(), runs, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
  // The refused and unreadable files leave the vector as it was.
  EXPECT_EQ(runs.size(), 2u);  // nothing was added by the refused files
}

TEST(ResultsCompare, CellsShowChangeAgainstTheFirstAndMarkWhatIsWithinTheSpread) {
  // GroupFigure is mean, spread and run count. The change is taken against the base mean: 130
  // against 100 is +30.0 %. A spread of 8 is shown as ±4.0, half of it. A change is marked noise
  // when it lies within the base's spread or within the figure's own: 95 against a base spread of
  // 20, or 104 with its own spread of 10. No mean gives "-". A base with no mean, or a mean of 0,
  // gives the value followed by "-".
  auto fig = [](double mean, double spread, size_t runs) { return GroupFigure{mean, spread, runs}; };
  const struct {
    GroupFigure figure;
    std::optional<GroupFigure> base;
    const char* expected;
  } cases[] = {
      {fig(100, 0, 1), std::nullopt, "100.0"},
      {fig(110, 0, 1), fig(100, 0, 1), "110.0  +10.0 %"},           // single runs: no spread known
      {fig(95, 0, 1), fig(100, 20, 3), "95.0  -5.0 % noise"},        // repeats of the base spread 20
      {fig(130, 8, 2), fig(100, 20, 3), "130.0 \xC2\xB1" "4.0  +30.0 %"},  // beyond both spreads
      {fig(104, 10, 2), fig(100, 2, 2), "104.0 \xC2\xB1" "5.0  +4.0 % noise"},  // within its own
      {GroupFigure{}, fig(100, 0, 1), "-"},
      {fig(5, 0, 1), GroupFigure{}, "5.0  -"},
      {fig(5, 0, 1), fig(0, 0, 1), "5.0  -"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compareCell(c.figure, c.base ? &*c.base : nullptr, "%.1f"), c.expected);
}

// Three files on cpu A with the same settings form one column. Files on other CPUs stay separate,
// even near.json, whose score is close. rep.json's "runs" array becomes a column of its own
// repeats.
TEST(ResultsCompare, RepeatsFromFilesAndFromARepeatedRunGroupIntoOneColumn) {
  Files f;
  std::vector<ComparedRun> runs;
  std::string error;
  for (auto [name, score] : {std::pair{"a1.json", 1000}, {"a2.json", 1020}, {"a3.json", 980}})
    ASSERT_TRUE(loadResultsFile(f.write(name, resultsText(score)), runs, error)) << error;
  ASSERT_TRUE(loadResultsFile(f.write("other.json", resultsText(1500, "cpu B")), runs, error));
  // One file of a repeated benchmark: its runs are repeats of each other.
  std::string repeated = resultsText(1200, "cpu C", R"(, "runs": [{"score": {"value": 1190, "unit": "tvMarks"},
      "fluid_step_ms": {"mean": 3.0}}, {"score": {"value": 1210, "unit": "tvMarks"}, "fluid_step_ms": {"mean": 5.0}}])");
  ASSERT_TRUE(loadResultsFile(f.write("rep.json", repeated), runs, error));

  ASSERT_TRUE(loadResultsFile(f.write("near.json", resultsText(1010, "cpu D")), runs, error));

  // Groups come out in the order their first run was loaded.
  std::vector<RunGroup> groups = groupRuns(runs);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].label, "a1.json (3 runs)");
  EXPECT_EQ(groups[1].label, "other.json");
  EXPECT_EQ(groups[2].label, "rep.json (2 runs)");
  // Each repeat inside one file is labelled with the file name and a 1-based #index.
  EXPECT_EQ(groups[2].runs[1]->label, "rep.json#2");
  GroupFigure score = groupFigure(groups[0], &ComparedRun::score);
  EXPECT_DOUBLE_EQ(*score.mean, 1000);
  // The mean is (1000 + 1020 + 980) / 3 = 1000. The spread is the range, 1020 − 980 = 40.
  EXPECT_DOUBLE_EQ(score.spread, 40);

  std::string table = compareTable(groups);
  EXPECT_NE(table.find("Score (tvMarks)"), std::string::npos) << table;
  // The table prints half the spread, 40 / 2 = 20, after the ± sign.
  EXPECT_NE(table.find("1000 \xC2\xB1" "20"), std::string::npos) << table;
  EXPECT_NE(table.find("1500  +50.0 %"), std::string::npos) << table;
  // rep.json's repeats are 1190 and 1210: mean 1200, ±10, and +20.0 % against the first column's
  // 1000.
  EXPECT_NE(table.find("1200 \xC2\xB1" "10  +20.0 %"), std::string::npos) << table;
  EXPECT_NE(table.find("1010  +1.0 % noise"), std::string::npos) << table;  // within the first's spread of 40
  // The step time here comes from each repeat's fluid_step_ms mean: 3.0 and 5.0 give 4.000 ±1.000.
  // Against the first column's 4.0 that is +0.0 %, within the spread.
  EXPECT_NE(table.find("4.000 \xC2\xB1" "1.000  +0.0 % noise"), std::string::npos) << table;  // each repeat's own step time

  std::string html = compareHtml(groups);
  // The HTML carries no script. Series are drawn as SVG paths, with one CSS class per column
  // index.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("<path d=\"M"), std::string::npos);
  for (const char* css : {"class=\"run0\"", "class=\"run1\""}) EXPECT_NE(html.find(css), std::string::npos) << css;
  // In HTML the noise mark is wrapped in a span of class noise.
  EXPECT_NE(html.find("+1.0 % <span class=\"noise\">noise</span>"), std::string::npos);
}
