#include "results/results_output.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/message_box.h"
#include "report/product.h"

namespace swirl {

int reportResults(const ResultsInput& in, const ResultOptions& options, bool show_results,
                  const ShowResultsDialog& show, ResultsDialogServices services) {
  int status = 0;
  std::printf("%s\n", scoreLine(in).c_str());
  std::fflush(stdout);

  // Scripted and dialog submissions share the dialog's steps, so both check and say the same.
  // A scripted submission's messages go to stderr; the dialog's to its error box.
  bool scripted = true;
  services.show_error = [&scripted, box = services.show_error](const char* text) {
    if (scripted)
      std::fprintf(stderr, "reportResults: %s\n", text);
    else if (box)
      box(text);
    else
      os::showMessageBox(kProductName, text, os::BoxIcon::Error);
  };
  ResultsDialog dialog(in, chooseScoreServer(options.score_server), services);
  std::snprintf(dialog.email, sizeof dialog.email, "%.126s", options.email);
  if (options.user_name[0]) std::snprintf(dialog.user_name, sizeof dialog.user_name, "%.126s", options.user_name);
  std::snprintf(dialog.gpuz_id, sizeof dialog.gpuz_id, "%.126s", options.gpuz_id);
  std::snprintf(dialog.cpuz_id, sizeof dialog.cpuz_id, "%.126s", options.cpuz_id);

  if (options.submit) {
    if (!dialog.submissionAllowed()) {
      std::fprintf(stderr, "reportResults: only time-based scores can be submitted\n");
      status = 1;
    } else {
      dialog.submit();
      // The worker ends by its own time-outs; the wait is one more bound on top of them.
      const SubmitTimeouts t;
      if (!dialog.finishSubmission(std::chrono::milliseconds(t.connect_ms + t.send_ms + t.receive_ms + 1000)))
        std::fprintf(stderr, "reportResults: the submission did not end in time\n");
      if (dialog.validationId()[0]) {
        std::printf("Validation ID: %s\n", dialog.validationId());
        std::fflush(stdout);
      } else {
        status = 1;
      }
    }
  }

  ShowResultsDialog show_dialog = show ? show : ShowResultsDialog(runResultsDialog);
  scripted = false;
  // Like the message boxes, the dialog never waits for a person in an unattended run (CI set).
  const char* ci = std::getenv("CI");
  bool unattended = ci && *ci;
  if (show_results && (unattended || show_dialog(dialog) < 0)) {
    for (const std::string& line : resultsTextLines(in)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  if (options.results_file[0]) {
    std::string error;
    if (!writeResultsFile(options.results_file, in, dialog.validationId(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace swirl
