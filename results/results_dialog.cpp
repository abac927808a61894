#include "results/results_dialog.h"

#include <cstdio>
#include <cstring>

#include "os/message_box.h"
#include "os/shell.h"
#include "report/product.h"

namespace swirl {

ResultsDialog::ResultsDialog(const ResultsInput& input, const ScoreServerAddress& server,
                             ResultsDialogServices services)
    : input_(input), server_(server), services_(std::move(services)) {
  formatResultsTexts(input_, texts_);
  if (!services_.submit) {
    services_.submit = [server](BenchmarkRecord& r, int32_t time_based, char* id, int max_length) {
      return submitScore(r, time_based, server, id, max_length);
    };
  }
  if (!services_.show_error)
    services_.show_error = [](const char* text) { os::showMessageBox(kProductName, text, os::BoxIcon::Error); };
  if (!services_.open_url) services_.open_url = [](const char* url) { os::shellOpen(url); };
}

void ResultsDialog::submit() {
  if (!submitEnabled()) return;
  // Each field is read as an edit control hands it over: at most 127 bytes into a zero-filled buffer.
  auto read = [](char (&out)[128], const char* field) { std::snprintf(out, sizeof out, "%.127s", field); };
  char mail[128] = {};
  read(mail, email);
  if (!emailFormatValid(mail)) {
    services_.show_error(kEmailInvalidMessage);
    return;
  }
  char gpuz[128] = {}, cpuz[128] = {}, name[128] = {};
  read(gpuz, gpuz_id);
  read(cpuz, cpuz_id);
  read(name, user_name);
  BenchmarkRecord record;
  fillBenchmarkRecord(input_, UserFields{mail, name, gpuz, cpuz}, record);
  char id[128] = {};
  int result = services_.submit(record, input_.settings.time_based, id, 127);
  if (result != 0) {
    services_.show_error(kConnectionFailedMessage);
  } else if (id[0] == 0) {
    services_.show_error(kNoIdMessage);
  } else {
    std::memcpy(validation_id_, id, sizeof id);
  }
}

std::string ResultsDialog::scoresPageUrl() const {
  char url[512];
  scoreServerUrl(server_, kScoresPagePath, url, sizeof url);
  return url;
}

void ResultsDialog::openScoresPage() { services_.open_url(scoresPageUrl().c_str()); }

}  // namespace swirl
