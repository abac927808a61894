#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/message_box.h"

// A hook may itself show a box (a test hook that reports, a logger that warns):
// the nested box reaches the hook again instead of waiting on the hook's lock.
TEST(MessageBox, AHookThatShowsABoxDoesNotDeadlock) {
  struct Shared {
    std::vector<std::string> texts;
    std::atomic<bool> finished{false};
  };
  auto shared = std::make_shared<Shared>();
  os::setMessageBoxHook([shared](const char*, const char* text, os::BoxIcon) {
    shared->texts.push_back(text);
    if (shared->texts.size() == 1) os::showMessageBox("nested", "from the hook", os::BoxIcon::Warning);
    return 1;
  });
  // On a thread of its own, so that a deadlock fails the test instead of hanging it.
  std::thread caller([shared] {
    os::showMessageBox("outer", "first", os::BoxIcon::Information);
    shared->finished = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!shared->finished && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!shared->finished) {
    caller.detach();
    FAIL() << "showMessageBox did not return";
  }
  caller.join();
  os::setMessageBoxHook(nullptr);
  EXPECT_EQ(shared->texts, (std::vector<std::string>{"first", "from the hook"}));
}
