#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_listener.h"
#include "common/screenshot.h"
#include "common/dialog_status.h"
#include "common/xvfb.h"
#include "os/dialog_host.h"
#include "os/message_box.h"
#include "os/video.h"
#include "results/results_dialog.h"
#include "results/support/sample_run.h"
#include "server/support/test_server.h"

using namespace swirl;

namespace {

// Runs an xdotool command against the test's X server; true when it succeeded.
bool xdo(const testing_support::Xvfb& x, const std::string& args) { return x.run("xdotool " + args + " >/dev/null 2>&1") == 0; }

constexpr const char* kTitle = "OrbitexHub PhysX SwirlBench";

// The user's acts on the dialog, each done only once the dialog has settled
// after the one before (taken and drawn), so none lands on a dialog still busy.
class DialogUser {
public:
  DialogUser(const testing_support::Xvfb& x, const std::string& window, const testing_support::DialogStatusFile& status)
      : x_(x), window_(window), status_(status) {}
  // Waits for the dialog to settle with `clicks` and `keys` more since the last act; false when it did not in time.
  bool settled(long clicks = 0, long keys = 0) {
    const bool ok = status_.waitSettled(kTitle, since_, clicks, keys, 60);
    since_ = status_.read();
    return ok;
  }
  // Clicks at a point given in dialog units (the dialog's own layout).
  bool clickAt(float du_x, float du_y) {
    char args[160];
    std::snprintf(args, sizeof args, "mousemove --window %s %d %d click 1", window_.c_str(),
                  static_cast<int>(du_x * kResultsDialogUnitX), static_cast<int>(du_y * kResultsDialogUnitY));
    xdo(x_, args);
    return settled(1, 0);
  }
  bool type(const std::string& text) {
    xdo(x_, "type --delay 5 '" + text + "'");
    return settled(0, static_cast<long>(text.size()));
  }

private:
  const testing_support::Xvfb& x_;
  std::string window_;
  const testing_support::DialogStatusFile& status_;
  testing_support::DialogStatus since_;
};

}  // namespace

TEST(ResultsDialogWindow, BadEmailShowsTheMessageAndASubmissionShowsTheId) {
  testing_support::Xvfb x("800x700x24");
  if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
  x.useHere();
  testing_support::DialogStatusFile status;
  status.useHere();
  os::setHeadless(false);
  testing_support::TestServer server;

  ResultsInput in = testing_support::sampleRun();
  ScoreServerAddress address;
  std::snprintf(address.host, sizeof address.host, "127.0.0.1");
  address.port = server.port();
  // The dialog lives on this (the main) thread; the driver thread sees it only
  // through these atomics, each set after the dialog has done what it says.
  std::vector<std::string> errors;
  std::atomic<int> error_count{0}, replies{0};
  ResultsDialogServices services;
  services.show_error = [&](const char* text) {
    errors.push_back(text);
    ++error_count;
  };
  services.submit = [&](BenchmarkRecord& r, int32_t time_based) {
    SubmitResult result = submitScore(r, time_based, address);
    ++replies;
    return result;
  };
  ResultsDialog dialog(in, address, services);

  std::atomic<bool> bad_email_seen{false}, submit_disabled{false}, dialog_closed{false};
  std::string screenshot = "/tmp/swirl-results-dialog-" + std::to_string(getpid()) + ".png";
  std::atomic<bool> acts_settled{false};
  std::thread driver([&] {
    std::string w = x.findWindow(std::string("'^") + kTitle + "$'", 100);
    if (w.empty()) {
      while (!dialog_closed) {  // never shown in time: close it as soon as it is, so nothing waits
        x.closeWindow(kTitle);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      return;
    }
    DialogUser user(x, w, status);
    bool ok = user.settled();
    ok = user.clickAt(128, 205) && ok;  // the e-mail field
    ok = user.type("not an address") && ok;
    ok = user.clickAt(232, 205) && ok;  // Submit
    bad_email_seen = error_count > 0;
    ok = user.clickAt(128, 205) && ok;
    // Keys held across a few frames, as a person's are (ImGui reads key state once a frame).
    xdo(x, "keydown ctrl keydown a sleep 0.3 keyup a keyup ctrl keydown BackSpace sleep 0.3 keyup BackSpace");
    ok = user.settled(0, 3) && ok;
    ok = user.type("me@example.org") && ok;
    ok = user.clickAt(232, 205) && ok;
    // The reply reaches the dialog within a frame of its arrival (the dialog
    // draws at least every 100 ms), so a click after that finds Submit disabled.
    for (int i = 0; i < 600 && replies == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ok = user.clickAt(232, 205) && ok;  // a second press does nothing: Submit is disabled
    submit_disabled = replies == 1 && server.store().count() == 1;
    acts_settled = ok;
    x.run("sh -c 'xwd -root -silent | convert xwd:- " + screenshot + "' 2>/dev/null");
    // Escape until the dialog has gone, then the close box, so a lost key
    // can't leave the test waiting.
    for (int i = 0; i < 50 && !dialog_closed; ++i) {
      xdo(x, "key --window " + w + " Escape");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (int i = 0; i < 50 && !dialog_closed; ++i) {
      x.closeWindow(kTitle);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  int result = runResultsDialog(dialog);
  dialog_closed = true;
  driver.join();
  os::shutdownVideo();  // video binds to the first display it meets

  EXPECT_TRUE(acts_settled) << "the dialog settled after each act";
  EXPECT_TRUE(bad_email_seen);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], kEmailInvalidMessage);
  EXPECT_NE(dialog.validationId()[0], 0);
  EXPECT_TRUE(submit_disabled);
  EXPECT_FALSE(dialog.submitEnabled());
  auto rows = server.store().all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, dialog.validationId());
  EXPECT_EQ(rows[0].record.email, "me@example.org");
  EXPECT_EQ(rows[0].record.user_name, "Anonymous");
  EXPECT_EQ(result, 2);
}

TEST(ResultsDialogWindow, StaysLiveWhileASilentServerHoldsTheSubmission) {
  testing_support::Xvfb x("800x700x24");
  if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
  x.useHere();
  testing_support::DialogStatusFile status;
  status.useHere();
  os::setHeadless(false);
  // A silent server: it listens but never accepts, so the connection is made, the request is
  // sent into the queue and no answer ever comes.
  auto silent = std::make_unique<testing_support::LoopbackListener>();
  ScoreServerAddress address;
  std::snprintf(address.host, sizeof address.host, "127.0.0.1");
  address.port = silent->port();

  ResultsInput in = testing_support::sampleRun();
  std::atomic<int> error_count{0};
  ResultsDialogServices services;
  services.show_error = [&](const char*) { ++error_count; };
  services.submit = [address](BenchmarkRecord& r, int32_t time_based) {
    return submitScore(r, time_based, address, SubmitTimeouts{5000, 5000, 30000});
  };
  ResultsDialog dialog(in, address, services);

  // The Submit button and the validation-id box, pixels.
  const testing_support::Region submit{static_cast<int>(200 * kResultsDialogUnitX), static_cast<int>(198 * kResultsDialogUnitY),
                                       static_cast<int>(64 * kResultsDialogUnitX), static_cast<int>(14 * kResultsDialogUnitY)};
  const testing_support::Region id_box{static_cast<int>(56 * kResultsDialogUnitX), static_cast<int>(280 * kResultsDialogUnitY),
                                       static_cast<int>(158 * kResultsDialogUnitX), static_cast<int>(12 * kResultsDialogUnitY)};
  std::atomic<bool> dialog_closed{false}, shown_sending{false};
  std::atomic<double> submit_change{0}, id_change{0};
  std::atomic<int64_t> close_ms{-1};
  const std::string shot = "/tmp/swirl-results-sending-" + std::to_string(getpid()) + ".png";
  std::thread driver([&] {
    std::string w = x.findWindow(std::string("'^") + kTitle + "$'", 100);
    if (!w.empty()) {
      DialogUser user(x, w, status);
      user.settled();
      testing_support::Picture before = testing_support::grabWindow(x, w);
      user.clickAt(232, 205);  // Submit: the silent server holds it from here on
      // Wait (bounded) for the sending state to reach the screen: the id box gains its text.
      testing_support::Picture during;
      // The sending state comes from the worker, not from input, so no settled report marks it:
      // look again every 150 ms (the dialog draws at least every 100 ms).
      for (int i = 0; i < 40 && !before.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        during = testing_support::grabWindow(x, w);
        if (during.empty() || during.width != before.width || during.height != before.height) continue;
        id_change = testing_support::meanDifference(before, during, id_box);
        submit_change = testing_support::meanDifference(before, during, submit);
        if (id_change > 2 && submit_change > 2) break;
      }
      x.run("timeout 20 import -window " + w + " png:" + shot + " 2>/dev/null");
      user.clickAt(100, 219);  // the name field: typing still reaches the dialog
      user.type("Zed");
      user.clickAt(20, 259);  // off the field (Escape in a field would undo the typing)
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 50 && !dialog_closed; ++i) {
        xdo(x, "key --window " + w + " Escape");
        for (int j = 0; j < 4 && !dialog_closed; ++j) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (dialog_closed)
        close_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
    while (!dialog_closed) {  // never shown, or Escape lost: close it so nothing waits
      x.closeWindow(kTitle);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  int result = runResultsDialog(dialog);
  shown_sending = dialog.sending();
  dialog_closed = true;
  driver.join();
  os::shutdownVideo();

  EXPECT_EQ(result, 2);                         // closed by Escape ...
  EXPECT_TRUE(shown_sending);                   // ... while the submission was still held
  EXPECT_GE(close_ms, 0);
  EXPECT_LT(close_ms, 2000);
  EXPECT_GT(id_change, 2.0) << "the id box shows no sign of sending; see " << shot;
  EXPECT_GT(submit_change, 2.0) << "Submit did not change while sending; see " << shot;
  EXPECT_NE(std::strstr(dialog.user_name, "Zed"), nullptr) << dialog.user_name;
  EXPECT_EQ(error_count, 0);
  silent.reset();  // the held connection is reset; the abandoned worker ends at once
}
