#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "os/dialog_host.h"
#include "results/results_dialog.h"
#include "results/results_output.h"
#include "results/support/sample_run.h"
#include "server/support/test_server.h"

using namespace swirl;

namespace {

ResultsInput timeBasedRun() {
  ResultsInput in = testing_support::sampleRun();
  in.settings.max_time = 59999;
  in.result_frames = 777;
  return in;
}

// Services that record what the dialog did instead of reaching the network or the screen.
struct Recorder {
  std::vector<std::string> errors;
  std::vector<BenchmarkRecord> sent;
  std::vector<std::string> opened;
  int result = 0;
  const char* id = "id-42";
  ResultsDialogServices services() {
    ResultsDialogServices s;
    s.submit = [this](BenchmarkRecord& r, int32_t, char* out, int max_length) {
      sent.push_back(r);
      std::snprintf(out, static_cast<size_t>(max_length) + 1, "%s", id);
      return result;
    };
    s.show_error = [this](const char* text) { errors.push_back(text); };
    s.open_url = [this](const char* url) { opened.push_back(url); };
    return s;
  }
};

}  // namespace

TEST(ResultsDialog, EmailCheckStopsTheSubmission) {
  ResultsInput in = timeBasedRun();
  for (const char* bad : {"me example@org", "me_x@example.org", "example.org"}) {
    Recorder rec;
    ResultsDialog dialog(in, ScoreServerAddress(), rec.services());
    std::strcpy(dialog.email, bad);
    dialog.submit();
    EXPECT_EQ(rec.errors, std::vector<std::string>{kEmailInvalidMessage}) << bad;
    EXPECT_TRUE(rec.sent.empty()) << bad;
    EXPECT_TRUE(dialog.submitEnabled()) << bad;
  }
}

TEST(ResultsDialog, SubmitShowsTheIdOnceOrTheMatchingMessage) {
  ResultsInput in = timeBasedRun();
  Recorder rec;
  ResultsDialog dialog(in, ScoreServerAddress(), rec.services());
  EXPECT_STREQ(dialog.user_name, "Anonymous");
  std::memset(dialog.user_name, 'n', 70);
  dialog.user_name[70] = 0;

  rec.result = -1;
  dialog.submit();
  rec.result = 0;
  rec.id = "";
  dialog.submit();
  EXPECT_EQ(rec.errors, (std::vector<std::string>{kConnectionFailedMessage, kNoIdMessage}));
  EXPECT_TRUE(dialog.submitEnabled());

  rec.id = "id-42";
  dialog.submit();
  EXPECT_STREQ(dialog.validationId(), "id-42");
  EXPECT_FALSE(dialog.submitEnabled());
  dialog.submit();  // disabled: nothing more is sent
  ASSERT_EQ(rec.sent.size(), 3u);
  EXPECT_EQ(rec.errors.size(), 2u);
  EXPECT_EQ(std::strlen(rec.sent[2].user_name), 63u);
  EXPECT_EQ(rec.sent[2].duration_s, 59);
  EXPECT_EQ(rec.sent[2].score, 777);

  // A frame-based run can't submit at all.
  in.settings.time_based = 0;
  Recorder frames;
  ResultsDialog frame_dialog(in, ScoreServerAddress(), frames.services());
  EXPECT_FALSE(frame_dialog.submissionAllowed());
  EXPECT_FALSE(frame_dialog.submitEnabled());
  frame_dialog.submit();
  EXPECT_TRUE(frames.sent.empty());

  ScoreServerAddress server;
  ASSERT_TRUE(parseScoreServer("scores.example:8080", server));
  ResultsDialog(in, server, frames.services()).openScoresPage();
  EXPECT_EQ(frames.opened, std::vector<std::string>{"http://scores.example:8080/benchmarks/physx_swirlbench_scores.php"});
}

TEST(ReportResults, ScriptedSubmissionPrintsTheIdAndFilesIt) {
  testing_support::TestServer server;
  ResultsInput in = timeBasedRun();
  ResultOptions options;
  std::snprintf(options.score_server, sizeof options.score_server, "127.0.0.1:%d", server.port());
  options.submit = 1;
  std::strcpy(options.user_name, "Script Runner");
  auto dir = std::filesystem::temp_directory_path() / ("swirl-report-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::snprintf(options.results_file, sizeof options.results_file, "%s/r.json", dir.c_str());

  testing::internal::CaptureStdout();
  int status = reportResults(in, options, true, [](ResultsDialog&) { return os::kDialogNoDisplay; });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  auto rows = server.store().all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].record.user_name, "Script Runner");
  EXPECT_EQ(out.rfind("SwirlBench Score: 777 tvMarks\nValidation ID: " + rows[0].id + "\nOrbitexHub PhysX SwirlBench\n", 0),
            0u)
      << out;
  EXPECT_NE(out.find("[ SCORE: 777 tvMarks ] - Time: 59999 ms\n"), std::string::npos);
  std::ifstream f(options.results_file);
  EXPECT_EQ(nlohmann::json::parse(f)["validation_id"], rows[0].id);

  // A frame-based run or a bad e-mail submits nothing and says why; the file is still written.
  std::strcpy(options.email, "not an address");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(reportResults(in, options, false), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SwirlBench Score: 777 tvMarks\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("reportResults: ") + kEmailInvalidMessage + "\n");
  in.settings.time_based = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(reportResults(in, options, false), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SwirlBench Time: 0 ms\n");
  EXPECT_EQ(server.store().count(), 1);
  std::ifstream g(options.results_file);
  EXPECT_TRUE(nlohmann::json::parse(g)["validation_id"].is_null());
  std::filesystem::remove_all(dir);
}
