#pragma once
// The results dialog's state and behaviour, apart from how it is drawn: the
// texts it shows, the four edit fields, the Submit steps with their checks
// and messages, the validation id and which controls are enabled. The Dear
// ImGui view (runResultsDialog) draws this state and calls into it, and tests
// drive it directly.
//
// A submission runs on a worker thread so the dialog keeps drawing (and can
// be closed) while it waits for the server. The worker gets its own copy of
// the record and of the submit service and hands its result over through a
// small shared slot; it never touches the dialog. A dialog that goes away
// while its worker still runs abandons it: the worker ends by its own
// time-outs and drops its result.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "results/benchmark_record.h"
#include "results/results_report.h"
#include "results/submission.h"

namespace swirl {

/// Messages the dialog shows in an error box.
inline constexpr const char kEmailInvalidMessage[] = "Email format not valid!";
inline constexpr const char kConnectionFailedMessage[] = "Connection to TarvosNet server failed.";
inline constexpr const char kNoIdMessage[] = "Could not retrieve validation ID. Sorry...";
/// Opening of the message for a record the server refused; its reason follows.
inline constexpr const char kRefusedMessage[] = "The score server refused the score: ";
/// Opening of the message for a record that can't be sent; the reason follows.
inline constexpr const char kNotSendableMessage[] = "This score can't be submitted: ";

/// How the dialog reaches the world; tests replace any of these.
struct ResultsDialogServices {
  /// Sends a record; as submitScore. Runs on the submission's worker thread.
  std::function<SubmitResult(BenchmarkRecord&, int32_t time_based)> submit;
  /// Shows an error box with this text (default: the platform's box, caption "PhysX SwirlBench").
  std::function<void(const char* text)> show_error;
  /// Opens a web address in the user's browser (default: the shell's open).
  std::function<void(const char* url)> open_url;
};

/// One results dialog. Main thread.
class ResultsDialog {
public:
  /// `input` must outlive the dialog. Empty services get their defaults (submission to `server`).
  ResultsDialog(const ResultsInput& input, const ScoreServerAddress& server, ResultsDialogServices services = {});
  /// Abandons a submission still running (see above).
  ~ResultsDialog();
  ResultsDialog(const ResultsDialog&) = delete;
  ResultsDialog& operator=(const ResultsDialog&) = delete;

  /// The texts shown.
  const ResultsTexts& texts() const { return texts_; }
  const ResultsInput& input() const { return input_; }
  /// False for a frame-based run: e-mail, Submit and validation id are disabled.
  bool submissionAllowed() const { return input_.settings.time_based == 1; }
  /// True while Submit can be pressed: a time-based run, no id yet, nothing being sent.
  bool submitEnabled() const { return submissionAllowed() && validation_id_[0] == 0 && !sending(); }
  /// True from Submit until its result has been taken by finishSubmission.
  bool sending() const { return job_ != nullptr; }
  /// The id the server returned; empty before.
  const char* validationId() const { return validation_id_; }

  /// The Submit button: checks the e-mail, builds the record and starts
  /// sending it on a worker thread. Ignored while disabled.
  void submit();
  /// Takes a finished submission's result, if there is one, waiting at most
  /// `wait` for it: shows the id or the matching message. True when a
  /// submission ended (or none was running). The view calls it every frame
  /// with no wait.
  bool finishSubmission(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  /// The scores-page button.
  void openScoresPage();
  /// The address of the scores page.
  std::string scoresPageUrl() const;

  char email[128] = {};          ///< edit buffers, NUL-terminated (at most 126 characters typed)
  char user_name[128] = "Anonymous";
  char gpuz_id[128] = {};
  char cpuz_id[128] = {};

private:
  struct Job;

  const ResultsInput& input_;
  ScoreServerAddress server_;
  ResultsDialogServices services_;
  ResultsTexts texts_;
  char validation_id_[128] = {};
  std::shared_ptr<Job> job_;  ///< the running submission's slot, null when none runs
  std::thread worker_;
};

/// Pixels per dialog unit of the dialog's layout, across and down.
inline constexpr float kResultsDialogUnitX = 1.8f;
inline constexpr float kResultsDialogUnitY = 1.75f;

/// Shows the dialog modally in its own window until OK (1), Esc (2) or the
/// close box (0); os::kDialogNoDisplay when no display can show it. Main thread.
int runResultsDialog(ResultsDialog& dialog);

}  // namespace swirl
