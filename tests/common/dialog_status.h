#pragma once
// What a running dialog says about its picture (SWIRLBENCH_DIALOG_STATUS, see
// os/dialog_host.h), read by windowed tests before they judge a dialog by its
// pixels: a picture grabbed before the dialog has drawn, or while it is still
// taking a click, belongs to another moment than the one the test means. So
// a test reads the status, acts, waits until the dialog has settled after the
// action, and only then grabs. Header-only.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/screenshot.h"
#include "common/xvfb.h"

namespace testing_support {

/// One line of the status file; all zero before the dialog first settles.
struct DialogStatus {
  long settled = 0, clicks = 0, keys = 0;
  std::string title;
};

/// A status file of this test's own, removed with it.
class DialogStatusFile {
public:
  DialogStatusFile() {
    char path[] = "/tmp/swirl_dialog_status_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    path_ = path;
    std::remove(path_.c_str());
  }
  ~DialogStatusFile() {
    std::remove(path_.c_str());
    std::remove((path_ + ".new").c_str());
  }
  DialogStatusFile(const DialogStatusFile&) = delete;
  DialogStatusFile& operator=(const DialogStatusFile&) = delete;

  /// Argument for env(1) that points a program run at this file.
  std::string env() const { return "SWIRLBENCH_DIALOG_STATUS=" + path_; }
  /// Points dialogs run by this process at this file.
  void useHere() const { setenv("SWIRLBENCH_DIALOG_STATUS", path_.c_str(), 1); }

  /// The last line the dialog wrote.
  DialogStatus read() const {
    DialogStatus s;
    if (std::FILE* f = std::fopen(path_.c_str(), "r")) {
      char title[256] = {};
      if (std::fscanf(f, "settled=%ld clicks=%ld keys=%ld title=%255[^\n]", &s.settled, &s.clicks, &s.keys, title) >= 3)
        s.title = title;
      else
        s = DialogStatus();
      std::fclose(f);
    }
    return s;
  }

  /// Waits up to `seconds` until the dialog titled `title` has settled after
  /// `since` (read before the test acted) with at least `clicks` more mouse
  /// button releases and `keys` more key presses; a dialog of another title
  /// starts from zero. Ends early when `ended` turns true. True when it did.
  bool waitSettled(const std::string& title, const DialogStatus& since, long clicks, long keys, double seconds,
                   const std::atomic<bool>* ended = nullptr) const {
    const DialogStatus base = since.title == title ? since : DialogStatus();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      const DialogStatus now = read();
      if (now.title == title && now.settled > base.settled && now.clicks >= base.clicks + clicks &&
          now.keys >= base.keys + keys)
        return true;
      if ((ended && *ended) || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

private:
  std::string path_;
};

/// The picture of dialog window `id` (titled `title`) once it has settled as
/// waitSettled says; empty when it did not within `seconds` or the grab failed.
inline Picture settledPicture(const Xvfb& x, const std::string& id, const DialogStatusFile& status,
                              const std::string& title, const DialogStatus& since, long clicks, long keys,
                              double seconds, const std::atomic<bool>* ended = nullptr) {
  if (!status.waitSettled(title, since, clicks, keys, seconds, ended)) return Picture();
  return grabWindow(x, id);
}

}  // namespace testing_support
