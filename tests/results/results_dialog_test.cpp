/*
 * Tests ResultsDialog without a window, and reportResults in scripted mode. Recorder replaces the
 * dialog's services with lambdas that store submitted records, error texts and opened URLs, and
 * return a preset SubmitResult. Gate holds a fake submission on a condition variable, so a test
 * can look at the dialog while its worker is busy. submit() starts a worker, sending() reports it
 * still in flight, and finishSubmission waits up to a given time to take the result and show an id
 * or a message. The reportResults tests run against a local TestServer and capture stdout and
 * stderr.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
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

// max_time 59999 ms becomes a 59-second duration in the record, and result_frames 777 becomes the
// submitted score.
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
  // By default every submission succeeds with the id "id42"; tests overwrite this field to choose
  // an outcome.
  SubmitResult result{SubmitOutcome::Id, "id42", ""};
  ResultsDialogServices services() {
    ResultsDialogServices s;
    // Each record is copied into sent when the dialog submits, so tests can look at exactly what
    // went out.
    s.submit = [this](BenchmarkRecord& r, int32_t) {
      sent.push_back(r);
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
  // Each address fails the check in its own way: a space, an underscore before the @, or no @ at
  // all.
  for (const char* bad : {"me example@org", "me_x@example.org", "example.org"}) {
    Recorder rec;
    ResultsDialog dialog(in, ScoreServerAddress(), rec.services());
    std::strcpy(dialog.email, bad);
    // The check runs before any worker starts: there is one error, nothing is sent, nothing is in
    // flight and Submit stays enabled.
    dialog.submit();
    EXPECT_FALSE(dialog.sending()) << bad;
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

  // Each outcome the submission can have, and what the user is told.
  const struct {
    SubmitResult result;
    std::string shown;
  } failures[] = {
      {{SubmitOutcome::Unreachable, "", ""}, kConnectionFailedMessage},
      {{SubmitOutcome::NoId, "", ""}, kNoIdMessage},
      {{SubmitOutcome::Refused, "", "Bad record: the width is 9000"},
       std::string(kRefusedMessage) + "Bad record: the width is 9000"},
      {{SubmitOutcome::NotSendable, "", "the run length in seconds is 0"},
       std::string(kNotSendableMessage) + "the run length in seconds is 0"},
  };
  // One dialog is reused for every outcome. Each failure re-enables Submit so the user can try
  // again. Refused and NotSendable show their fixed prefix followed by the reason that came with
  // the result.
  for (const auto& f : failures) {
    rec.result = f.result;
    dialog.submit();
    ASSERT_TRUE(dialog.finishSubmission(std::chrono::seconds(5)));
    ASSERT_FALSE(rec.errors.empty());
    EXPECT_EQ(rec.errors.back(), f.shown);
    EXPECT_TRUE(dialog.submitEnabled()) << f.shown;
  }

  rec.result = {SubmitOutcome::Id, "id42", ""};
  dialog.submit();
  ASSERT_TRUE(dialog.finishSubmission(std::chrono::seconds(5)));
  EXPECT_STREQ(dialog.validationId(), "id42");
  // Only an id outcome disables Submit for good.
  EXPECT_FALSE(dialog.submitEnabled());
  dialog.submit();  // disabled: nothing more is sent
  EXPECT_FALSE(dialog.sending());
  // Five records: the four failures and the success. The press after the success sent nothing.
  ASSERT_EQ(rec.sent.size(), 5u);
  EXPECT_EQ(rec.errors.size(), 4u);
  EXPECT_EQ(std::strlen(rec.sent[4].user_name), 63u);
  EXPECT_EQ(rec.sent[4].duration_s, 59);
  EXPECT_EQ(rec.sent[4].score, 777);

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
  // The scores page is opened on the host and port of the parsed address, at a fixed path.
  ResultsDialog(in, server, frames.services()).openScoresPage();
  EXPECT_EQ(frames.opened, std::vector<std::string>{"http://scores.example:8080/benchmarks/physx_swirlbench_scores.php"});
}

// A gate a fake submission waits at until the test opens it.
struct Gate {
  // Guards open, so release and wait never race on it.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  // Set by the fake submission once its wait returns, so the test can see that the worker ran to
  // its end.
  std::atomic<bool> passed{false};
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // The wait gives up after 10 seconds, so a gate never released cannot hold a worker for ever.
    cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
  }
};

TEST(ResultsDialog, StaysLiveWhileSendingAndCanBeLeftMidway) {
  ResultsInput in = timeBasedRun();
  // Held by shared_ptr so the lambda keeps the gate alive after the dialog that started the worker
  // is gone.
  auto gate = std::make_shared<Gate>();
  std::vector<std::string> errors;
  ResultsDialogServices services;
  services.submit = [gate](BenchmarkRecord&, int32_t) {
    gate->wait();
    gate->passed = true;
    return SubmitResult{SubmitOutcome::Id, "late", ""};
  };
  services.show_error = [&errors](const char* text) { errors.push_back(text); };
  {
    ResultsDialog dialog(in, ScoreServerAddress(), services);
    dialog.submit();
    EXPECT_TRUE(dialog.sending());
    EXPECT_FALSE(dialog.submitEnabled());                               // greyed while it sends
    // A zero timeout returns false at once while the worker is still waiting, so a frame never
    // blocks on it.
    EXPECT_FALSE(dialog.finishSubmission(std::chrono::milliseconds(0)));  // the frame goes on at once
    dialog.submit();                                                    // a second press sends nothing
    // The fields stay writable while a submission is in flight.
    std::strcpy(dialog.user_name, "Typed meanwhile");
    EXPECT_FALSE(dialog.finishSubmission(std::chrono::milliseconds(50)));
  }  // closed while the worker still waits: it is left to finish on its own
  // Released only after the dialog is destroyed, so the worker's result has no dialog left to
  // reach.
  gate->release();
  // Polls for up to 5 seconds for the abandoned worker to finish.
  for (int i = 0; i < 500 && !gate->passed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gate->passed);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its result lands in its own slot, not in the dialog
  // The late result shows nothing, because it no longer reaches any dialog.
  EXPECT_TRUE(errors.empty());

  // Finished in time: the result is taken and shown.
  auto quick = std::make_shared<Gate>();
  services.submit = [quick](BenchmarkRecord&, int32_t) {
    quick->wait();
    return SubmitResult{SubmitOutcome::Id, "abc", ""};
  };
  ResultsDialog dialog(in, ScoreServerAddress(), services);
  dialog.submit();
  // Released after submit(), so finishSubmission below has to wait for the worker rather than find
  // it already done.
  quick->release();
  ASSERT_TRUE(dialog.finishSubmission(std::chrono::seconds(5)));
  EXPECT_FALSE(dialog.sending());
  EXPECT_STREQ(dialog.validationId(), "abc");
}

TEST(ReportResults, ScriptedSubmissionSaysWhyARecordWasRefused) {
  swirl::server::ServerOptions limited;
  // A budget of one submission a minute: the first reportResults is accepted and the next is
  // refused by the server.
  limited.submit_per_minute = 1;
  testing_support::TestServer server(limited);
  ResultsInput in = timeBasedRun();
  ResultOptions options;
  std::snprintf(options.score_server, sizeof options.score_server, "127.0.0.1:%d", server.port());
  options.submit = 1;
  testing::internal::CaptureStdout();
  // Success returns 0. Its stdout is captured only so that it stays off the test log.
  EXPECT_EQ(reportResults(in, options, false), 0);
  testing::internal::GetCapturedStdout();

  struct Case {
    int32_t max_time;
    std::string stderr_text;
  } cases[] = {
      // The server's own reason: its budget for this address is spent.
      {59999, std::string("reportResults: ") + kRefusedMessage + "Too many requests from your address; try again later.\n"},
      // Refused here before sending: the server would not take a run of 0 whole seconds.
      {999, std::string("reportResults: ") + kNotSendableMessage +
                "the run length in seconds is 0, not 1 to 4294967 (runs shorter than 1000 ms are not scored)\n"},
  };
  // 59999 ms is refused by the server's limit. 999 ms is refused locally, before anything is sent,
  // because it rounds down to 0 whole seconds. Both return 1 and give their reason on stderr.
  for (const Case& c : cases) {
    in.settings.max_time = c.max_time;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(reportResults(in, options, false), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
  }
  // Only the first submission of this test was stored.
  EXPECT_EQ(server.store().count(), 1);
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
  // The dialog runner reports that there is no display. reportResults still submits and prints the
  // id, and returns 0.
  int status = reportResults(in, options, true, [](ResultsDialog&) { return os::kDialogNoDisplay; });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  auto rows = server.store().all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].record.user_name, "Script Runner");
  // rfind(..., 0) == 0 checks that the output starts with the score, the id and the title lines.
  EXPECT_EQ(out.rfind("SwirlBench Score: 777 tvMarks\nValidation ID: " + rows[0].id + "\nOrbitexHub PhysX SwirlBench\n", 0),
            0u)
      << out;
  EXPECT_NE(out.find("[ SCORE: 777 tvMarks ] - Time: 59999 ms\n"), std::string::npos);
  std::ifstream f(options.results_file);
  // The validation id is also written into the results file.
  EXPECT_EQ(nlohmann::json::parse(f)["validation_id"], rows[0].id);

  // A frame-based run or a bad e-mail submits nothing and says why; the file is still written.
  std::strcpy(options.email, "not an address");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // A bad e-mail prints only the score line, returns 1 and sends nothing.
  EXPECT_EQ(reportResults(in, options, false), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SwirlBench Score: 777 tvMarks\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("reportResults: ") + kEmailInvalidMessage + "\n");
  in.settings.time_based = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(reportResults(in, options, false), 1);
  // A frame-based run prints a time line instead of a score.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SwirlBench Time: 0 ms\n");
  EXPECT_EQ(server.store().count(), 1);
  std::ifstream g(options.results_file);
  // The results file is written again on each call. After these unsubmitted runs it holds a null
  // validation_id.
  EXPECT_TRUE(nlohmann::json::parse(g)["validation_id"].is_null());
  std::filesystem::remove_all(dir);
}
