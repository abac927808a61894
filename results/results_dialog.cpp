/*
 * Runs the dialog's submission in two halves. submit() reads and checks the edit fields, builds a
 * record and starts a worker thread that sends it and writes the outcome into a shared Job slot.
 * finishSubmission(), polled by the view, waits on that slot, joins the worker and turns the
 * outcome into the validation id or an error box. A non-null job_ marks a submission in flight;
 * the destructor joins or detaches whatever worker is left.
 */
#include "results/results_dialog.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "os/message_box.h"
#include "os/shell.h"
#include "report/product.h"

namespace swirl {

// The slot a worker hands its result over in.
struct ResultsDialog::Job {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  SubmitResult result;
};

ResultsDialog::ResultsDialog(const ResultsInput& input, const ScoreServerAddress& server,
                             ResultsDialogServices services)
    : input_(input), server_(server), services_(std::move(services)) {
  formatResultsTexts(input_, texts_);
  // Captures `server` by value, so the default submit never reads the dialog from the worker
  // thread.
  if (!services_.submit) {
    services_.submit = [server](BenchmarkRecord& r, int32_t time_based) { return submitScore(r, time_based, server); };
  }
  if (!services_.show_error)
    services_.show_error = [](const char* text) { os::showMessageBox(kProductName, text, os::BoxIcon::Error); };
  if (!services_.open_url) services_.open_url = [](const char* url) { os::shellOpen(url); };
}

ResultsDialog::~ResultsDialog() {
  // No submission was started, or finishSubmission has already joined it.
  if (!worker_.joinable()) return;
  bool done;
  {
    std::lock_guard<std::mutex> lock(job_->mutex);
    done = job_->done;
  }
  // A finished worker is only leaving its lambda, so joining is quick. A running one may still be
  // waiting on network time-outs, so it is detached, and its own shared_ptr keeps the slot alive.
  if (done)
    worker_.join();
  else
    worker_.detach();  // it holds its own copies and the shared slot; nothing of ours is left to touch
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
  auto record = std::make_unique<BenchmarkRecord>();
  fillBenchmarkRecord(input_, UserFields{mail, name, gpuz, cpuz}, *record);

  auto job = std::make_shared<Job>();
  try {
    worker_ = std::thread([job, send = services_.submit, record = std::move(record),
                           time_based = input_.settings.time_based] {
      SubmitResult result = send(*record, time_based);
      std::lock_guard<std::mutex> lock(job->mutex);
      job->result = std::move(result);
      job->done = true;
      job->done_cv.notify_all();
    });
  } catch (const std::system_error&) {
    services_.show_error(kConnectionFailedMessage);  // no thread to send with
    return;
  }
  // Set only once the thread exists; the worker uses its captured copy of the slot, never job_.
  job_ = std::move(job);
}

bool ResultsDialog::finishSubmission(std::chrono::milliseconds wait) {
  if (!job_) return true;
  SubmitResult result;
  {
    std::unique_lock<std::mutex> lock(job_->mutex);
    // With a zero wait this only checks done; on false job_ stays set, so the next call tries
    // again.
    if (!job_->done_cv.wait_for(lock, wait, [this] { return job_->done; })) return false;
    result = std::move(job_->result);
  }
  // The worker has already set done and only has to release the lock and return, so this join is
  // short.
  worker_.join();
  job_.reset();
  switch (result.outcome) {
    case SubmitOutcome::Id:
      // An id longer than 127 characters is cut to fit the buffer.
      std::snprintf(validation_id_, sizeof validation_id_, "%s", result.id.c_str());
      break;
    case SubmitOutcome::NoId:
      services_.show_error(kNoIdMessage);
      break;
    case SubmitOutcome::Refused:
      services_.show_error((kRefusedMessage + result.message).c_str());
      break;
    case SubmitOutcome::NotSendable:
      services_.show_error((kNotSendableMessage + result.message).c_str());
      break;
    case SubmitOutcome::Unreachable:
      services_.show_error(kConnectionFailedMessage);
      break;
  }
  return true;
}

std::string ResultsDialog::scoresPageUrl() const {
  char url[512];
  scoreServerUrl(server_, protocol::kScoresPagePath, url, sizeof url);
  return url;
}

void ResultsDialog::openScoresPage() { services_.open_url(scoresPageUrl().c_str()); }

}  // namespace swirl
