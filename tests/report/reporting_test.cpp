/*
 * Tests the reporting helpers: printf-style message boxes and log writers. The fixture swaps box
 * display for a hook that records each box and returns 1. It points the log at a folder named
 * after the process id, sets trace level 4 and starts the log. TearDown removes the hook and shuts
 * the log down so the next test starts clean.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/reporting.h"
#include "engine/tv_trace_mgr.h"
#include "os/message_box.h"

namespace {

struct Box {
  std::string caption, text;
  os::BoxIcon icon;
};

class Reporting : public ::testing::Test {
protected:
  void SetUp() override {
    os::setMessageBoxHook([this](const char* caption, const char* text, os::BoxIcon icon) {
      boxes.push_back({caption, text, icon});
      return 1;
    });
    dir = std::filesystem::temp_directory_path() / ("swirl_reporting_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("SWIRLBENCH_LOG_DIR", dir.c_str(), 1);
    auto* log = Tarvos_nsp::tvTraceMgr::getInstance();
    log->shutdown();
    log->setTraceLevel(4);
    log->setLogFileName("PhysX-SwirlBench-");
    log->startup();
  }
  void TearDown() override {
    os::setMessageBoxHook(nullptr);
    Tarvos_nsp::tvTraceMgr::getInstance()->shutdown();
    std::filesystem::remove_all(dir);
  }
  std::string logText() {
    // Reads the whole current log file as text.
    std::ifstream in(Tarvos_nsp::tvTraceMgr::getInstance()->getLogFilePath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<Box> boxes;
  std::filesystem::path dir;
};

}  // namespace

TEST_F(Reporting, BoxesFormatTheirTextUnderTheProductCaptionAndDoNotLog) {
  swirl::showErrorBox("Could not initialize %s. Bye!", "PhysX SwirlBench");
  swirl::showInfoBox("%s v%d.%d.%d", "PhysX SwirlBench", 1, 0, 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "PhysX SwirlBench");
  EXPECT_EQ(boxes[0].text, "Could not initialize PhysX SwirlBench. Bye!");
  EXPECT_EQ(boxes[0].icon, os::BoxIcon::Error);
  EXPECT_EQ(boxes[1].text, "PhysX SwirlBench v1.0.0");
  EXPECT_EQ(boxes[1].icon, os::BoxIcon::Information);
  // Boxes are only shown, never written to the log.
  EXPECT_EQ(logText().find("Bye"), std::string::npos);
}

TEST_F(Reporting, LogWritersPassTheirTextOnUnchangedAtTheirLevels) {
  // The argument contains "%d", yet it must appear literally: the text is formatted once and not
  // run through formatting again.
  swirl::logInfo("%s", "rate 100%d");
  swirl::logError("failed %d", 3);
  // At level 1 the info line below is dropped; the lines written before the change stay in the
  // file.
  Tarvos_nsp::tvTraceMgr::getInstance()->setTraceLevel(1);
  swirl::logInfo("hidden");
  std::string text = logText();
  EXPECT_NE(text.find("[INFO] rate 100%d"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] failed 3"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Reporting, TextLongerThanTheBufferIsCutNotOverrun) {
  std::string big(5000, 'y');
  swirl::showErrorBox("%s", big.c_str());
  swirl::logInfo("%s%s", big.c_str(), "tail");
  ASSERT_EQ(boxes.size(), 1u);
  // Formatted text is cut to 4095 bytes, both in the box and in the log, where "tail" past the cut
  // is lost.
  EXPECT_EQ(boxes[0].text, std::string(4095, 'y'));
  std::string text = logText();
  EXPECT_NE(text.find(std::string(4095, 'y')), std::string::npos);
  EXPECT_EQ(text.find("tail"), std::string::npos);
}

// Headless mode shows no window: the box becomes one stderr line with a lower-case icon word and
// returns 1 at once. Headless is global, so the test switches it back off.
TEST(MessageBox, HeadlessBoxesGoToStderrAndReturnAtOnce) {
  os::setHeadless(true);
  ::testing::internal::CaptureStderr();
  int result = os::showMessageBox("PhysX SwirlBench", "Could not startup the renderer.", os::BoxIcon::Error);
  std::string err = ::testing::internal::GetCapturedStderr();
  os::setHeadless(false);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(err, "[error] PhysX SwirlBench: Could not startup the renderer.\n");
}
