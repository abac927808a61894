/*
 * Tests how RunSettings turns a command line into benchmark settings, mostly through startUp,
 * which runs the start-up steps in a fixed order: defaults for a processor count, parsing, extreme
 * load, run-length derivation, then the window clamp. Boxes records every message box the code
 * under test raises, so a test can check that none appeared or that exactly the version box did.
 * ResultOptions parses the same line on its own, which shows that quoted values, and values full
 * of slashes or option names, set only the field their word begins with. problem() is checked for
 * refusing a negative benchmark length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "os/message_box.h"
#include "os/thread.h"

using swirl::RunSettings;

namespace {

// Each box is recorded as "caption|text|info", or "|other" for any other icon, and the hook
// answers 1 to every box.
struct Boxes {
  std::vector<std::string> texts;
  Boxes() {
    os::setMessageBoxHook([this](const char* caption, const char* text, os::BoxIcon icon) {
      texts.push_back(std::string(caption) + "|" + text + "|" + (icon == os::BoxIcon::Information ? "info" : "other"));
      return 1;
    });
  }
  // Clearing the hook matters because the lambda captures this; a hook left set would write into a
  // destroyed object in a later test.
  ~Boxes() { os::setMessageBoxHook(nullptr); }
};

// Defaults, command line, extreme load, run length and clamp, in start-up order.
RunSettings startUp(const char* line, int processors = 2) {
  RunSettings s;
  s.setDefaults(processors);
  s.parseCommandLine(line);
  // Extreme load runs after parsing, so it overrides counts given on the line: "/xtreme_burning
  // /num_max_particles=20000 /particles_rate=500" ends at 60000 and 3000.
  s.applyExtremeLoad();
  // Run length is derived after parsing, so "/max_time=0 /nogui" still ends at the default 60000.
  s.deriveRunLength();
  // The clamp comes last, so the values a test sees are already in range: "/width=-7" is read as
  // -7 and ends at 640.
  s.clampWindowSize();
  return s;
}

}  // namespace

TEST(RunSettings, DefaultsDescribeAWindowedMinuteLongBenchmark) {
  Boxes boxes;
  // An empty line and a null line must both leave every default untouched.
  for (const char* line : {"", static_cast<const char*>(nullptr)}) {
    RunSettings s = startUp(line);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 1024);
    EXPECT_EQ(s.fullscreen, 0);
    EXPECT_EQ(s.msaa, 0);
    EXPECT_EQ(s.run_mode, 1);
    EXPECT_EQ(s.time_based, 1);
    EXPECT_EQ(s.max_time, 60000);
    EXPECT_EQ(s.max_frames, 0);
    EXPECT_EQ(s.show_startup_dialog, 1);
    EXPECT_EQ(s.show_menubar, 1);
    EXPECT_EQ(s.show_results, 1);
    EXPECT_EQ(s.app_process_priority, 32);
    EXPECT_EQ(s.app_cpu_affinity, 1);
    EXPECT_EQ(s.num_max_particles, 60000);
    EXPECT_EQ(s.particles_rate, 2000);
  }
  EXPECT_TRUE(boxes.texts.empty());
  // The rendering affinity defaults to 2 with two or more processors and to 1 otherwise, including
  // a count of 0.
  EXPECT_EQ(startUp("", 1).rendering_cpu_affinity, 1);
  EXPECT_EQ(startUp("", 2).rendering_cpu_affinity, 2);
  EXPECT_EQ(startUp("", 0).rendering_cpu_affinity, 1);
  RunSettings machine;
  // Without an argument, setDefaults uses the machine's own os::processorCount().
  machine.setDefaults();
  EXPECT_EQ(machine.rendering_cpu_affinity, os::processorCount() > 1 ? 2 : 1);
}

TEST(RunSettings, CommandLineOptions) {
  Boxes boxes;
  struct Case {
    const char* line;
    // A pointer to member lets one table check a different field per case; it is read with .* in
    // the loop below.
    int32_t RunSettings::*field;
    int32_t expected;
  } cases[] = {
      {"/widthfoo", &RunSettings::width, 1280},
      {"/width=abc", &RunSettings::width, 1280},
      {"/width=800 /width=1024", &RunSettings::width, 800},
      {"/width= 900", &RunSettings::width, 1280},  // the value is a word of its own
      {"/width=-7", &RunSettings::width, 640},  // read, then clamped
      {"/width=+1600x", &RunSettings::width, 1600},
      {"/height=10000", &RunSettings::height, 8192},
      {"/height=8192", &RunSettings::height, 8192},
      {"/nogui /width=0 /height=0", &RunSettings::width, 640},
      {"/nogui /width=0 /height=0", &RunSettings::height, 480},
      {"/nogui /fullscreen /width=10000", &RunSettings::width, 8192},
      {"/width=99999999999999999999", &RunSettings::width, 8192},
      {"/msaa=4", &RunSettings::msaa, 4},
      {"/run_mode=2", &RunSettings::run_mode, 2},
      {"/max_time=-5", &RunSettings::max_time, -5},
      {"/max_time=0 /nogui", &RunSettings::max_time, 60000},
      {"/max_frames=500 /nogui", &RunSettings::time_based, 1},
      {"/max_frames=500 /nogui", &RunSettings::max_frames, 500},
      {"/max_frames=500 /nogui", &RunSettings::max_time, 60000},
      {"/app_thread_priority=2", &RunSettings::app_thread_priority, 2},
      {"/rendering_thread_priority=-1", &RunSettings::rendering_thread_priority, -1},
      {"/app_process_priority=128", &RunSettings::app_process_priority, 128},
      {"/app_cpu_affinity=3", &RunSettings::app_cpu_affinity, 3},
      {"/rendering_cpu_affinity=4", &RunSettings::rendering_cpu_affinity, 4},
      {"/num_max_particles=500", &RunSettings::num_max_particles, 1000},
      {"/num_max_particles=200000", &RunSettings::num_max_particles, 100000},
      {"/num_max_particles", &RunSettings::num_max_particles, 60000},
      {"/num_max_particles=30000", &RunSettings::num_max_particles, 30000},
      {"/particles_rate=50", &RunSettings::particles_rate, 100},
      {"/particles_rate=9000", &RunSettings::particles_rate, 5000},
      {"/particles_rate=x", &RunSettings::particles_rate, 2000},
      {"/xtreme_burning /num_max_particles=20000 /particles_rate=500", &RunSettings::num_max_particles, 60000},
      {"/xtreme_burning /num_max_particles=20000 /particles_rate=500", &RunSettings::particles_rate, 3000},
      {"/nogui", &RunSettings::show_startup_dialog, 0},
      {"/nomenubar", &RunSettings::show_menubar, 0},
      {"/noscore", &RunSettings::show_results, 0},
      {"c:/fullscreen/x", &RunSettings::fullscreen, 0},
      {"/fullscreen2", &RunSettings::fullscreen, 0},
      {"\"/width=900\"", &RunSettings::width, 900},
      {"/NOGUI", &RunSettings::show_startup_dialog, 1},
  };
  // Expected values are those after the full startUp. When a width is given twice, the first one
  // wins. Options are case-sensitive, so "/NOGUI" changes nothing. A word only counts as an option
  // when it starts with the option's name and ends there or at "=", so "/fullscreen2" and
  // "c:/fullscreen/x" set nothing.
  for (const Case& c : cases) EXPECT_EQ(startUp(c.line).*c.field, c.expected) << c.line;
  EXPECT_TRUE(boxes.texts.empty());
}

TEST(RunSettings, ClampRunsWithoutAValueOnTheValueAlreadyHeld) {
  RunSettings s;
  s.setDefaults(2);
  s.num_max_particles = 500000;
  s.particles_rate = 1;
  // A bare option with no value still clamps the value already held: 500000 drops to 100000 and 1
  // rises to 100.
  s.parseCommandLine("/num_max_particles /particles_rate");
  EXPECT_EQ(s.num_max_particles, 100000);
  EXPECT_EQ(s.particles_rate, 100);
}

TEST(RunSettings, VersionShowsItsBoxAndParsingGoesOn) {
  Boxes boxes;
  // /version sets version_only and shows its box, but parsing goes on, so the options after it
  // still apply.
  RunSettings s = startUp("/version /nogui /width=800");
  EXPECT_EQ(s.version_only, 1);
  EXPECT_EQ(s.show_startup_dialog, 0);
  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"PhysX SwirlBench|PhysX SwirlBench v1.0.0|info"});
}

TEST(RunSettings, RunLengthDerivation) {
  struct Case {
    int32_t time_based, max_time, max_frames;
    int32_t want_time_based, want_max_time;
  } cases[] = {
      {0, 0, 0, 1, 60000},      // no frame count: time-based, default length
      {0, 0, 500, 0, 0},        // frame-based keeps a zero time
      {0, 0, -3, 0, 0},         // negative frame counts leave the mode alone
      {1, -1, 500, 1, -1},      // negative time is kept
      {1, 1234, 0, 1, 1234},
  };
  // Each case starts from a fresh RunSettings without setDefaults, so only the three fields set
  // here feed deriveRunLength. A time mode is chosen only when there is no positive frame count.
  for (const Case& c : cases) {
    RunSettings s;
    s.time_based = c.time_based;
    s.max_time = c.max_time;
    s.max_frames = c.max_frames;
    s.deriveRunLength();
    EXPECT_EQ(s.time_based, c.want_time_based) << c.max_time << " " << c.max_frames;
    EXPECT_EQ(s.max_time, c.want_max_time) << c.max_time << " " << c.max_frames;
  }
}

// Text inside a value never reads as an option: each line sets only what its words begin with.
TEST(RunSettings, OptionsInsideValuesTurnNothingOn) {
  Boxes boxes;
  const struct {
    const char* line;
    const char* results_file;
  } cases[] = {
      {"/nogui /results_file=/srv/submits/run.json", "/srv/submits/run.json"},
      {"/nogui \"/results_file=/home/u/My Results/run.json\"", "/home/u/My Results/run.json"},
      {"/nogui /results_file=\"/home/u/My Results/run.json\"", "/home/u/My Results/run.json"},
      {"/nogui /results_file=/runs/max_time=5/r.json", "/runs/max_time=5/r.json"},
      {"/nogui /results_file=/runs/nogui/width=1/fullscreen/xtreme_burning", "/runs/nogui/width=1/fullscreen/xtreme_burning"},
  };
  // With SCOPED_TRACE, a failure names the line that caused it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RunSettings s = startUp(c.line);
    swirl::ResultOptions o;
    // ResultOptions parses the raw line apart from RunSettings. Quotes, whether around the whole
    // word or after "=", keep the space in the value and are dropped from it.
    o.parseCommandLine(c.line);
    EXPECT_STREQ(o.results_file, c.results_file);
    EXPECT_EQ(o.submit, 0);
    // These four fields keep their defaults because text inside a value, such as "max_time=5" or
    // "/fullscreen", is never read as an option.
    EXPECT_EQ(s.max_time, 60000);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.fullscreen, 0);
    EXPECT_EQ(s.xtreme_burning, 0);
  }
}

// Every option as the README spells it, given as arguments in reverse order, still reaches its field.
TEST(RunSettings, EveryDocumentedOptionWorksAsArgumentsInAnyOrder) {
  Boxes boxes;
  std::vector<const char*> arguments = {
      "/nogui", "/fullscreen", "/width=800", "/height=600", "/msaa=4", "/run_mode=2", "/max_time=20000",
      "/max_frames=300", "/num_max_particles=30000", "/particles_rate=400", "/nomenubar", "/noscore",
      "/app_cpu_affinity=3", "/rendering_cpu_affinity=2", "/app_process_priority=64", "/app_thread_priority=-1",
      "/rendering_thread_priority=1", "/score_server=127.0.0.1:8080", "/submit", "/email=me@example.org",
      "/user_name=\"Jane Doe\"", "/gpuz_id=G1", "/cpuz_id=C1", "/results_file=/tmp/My Runs/r.json"};
  // The second pass reverses the same vector, so each option must reach its field wherever it
  // stands.
  for (bool reversed : {false, true}) {
    if (reversed) std::reverse(arguments.begin(), arguments.end());
    // fromArguments takes each argument as one word, so "/results_file=/tmp/My Runs/r.json" keeps
    // its space without any quotes.
    const swirl::CommandLine line = swirl::CommandLine::fromArguments(arguments);
    RunSettings s;
    s.setDefaults(2);
    s.parseCommandLine(line);
    EXPECT_EQ(s.show_startup_dialog, 0);
    EXPECT_EQ(s.fullscreen, 1);
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);
    EXPECT_EQ(s.msaa, 4);
    EXPECT_EQ(s.run_mode, 2);
    EXPECT_EQ(s.max_time, 20000);
    EXPECT_EQ(s.max_frames, 300);
    EXPECT_EQ(s.num_max_particles, 30000);
    EXPECT_EQ(s.particles_rate, 400);
    EXPECT_EQ(s.show_menubar, 0);
    EXPECT_EQ(s.show_results, 0);
    EXPECT_EQ(s.app_cpu_affinity, 3);
    EXPECT_EQ(s.rendering_cpu_affinity, 2);
    EXPECT_EQ(s.app_process_priority, 64);
    EXPECT_EQ(s.app_thread_priority, -1);
    EXPECT_EQ(s.rendering_thread_priority, 1);
    swirl::ResultOptions o;
    o.parseCommandLine(line);
    EXPECT_STREQ(o.score_server, "127.0.0.1:8080");
    EXPECT_EQ(o.submit, 1);
    EXPECT_STREQ(o.email, "me@example.org");
    // The quotes given around the argument are stripped from the stored name.
    EXPECT_STREQ(o.user_name, "Jane Doe");
    EXPECT_STREQ(o.gpuz_id, "G1");
    EXPECT_STREQ(o.cpuz_id, "C1");
    EXPECT_STREQ(o.results_file, "/tmp/My Runs/r.json");
  }
  RunSettings x;
  x.setDefaults(2);
  // /xtreme_burning is left out of the list above, so it is checked here on its own.
  x.parseCommandLine("/xtreme_burning");
  EXPECT_EQ(x.xtreme_burning, 1);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST(RunSettings, ABenchmarkOfNegativeLengthIsRefused) {
  const struct {
    const char* line;
    bool refused;
  } cases[] = {
      {"/max_time=-5", true},
      {"/max_time=-2147483648", true},
      {"/max_time=0", false},  // the default length
      {"/max_time=1", false},
      {"/max_time=-5 /run_mode=2", false},  // a stability test has no length
  };
  // Only setDefaults and parsing run here, with no run-length derivation, so problem() judges
  // max_time just as it was parsed. A zero passes as the default length, and run_mode=2 passes
  // even with -5.
  for (const auto& c : cases) {
    RunSettings s;
    s.setDefaults(2);
    s.parseCommandLine(c.line);
    const std::string problem = s.problem();
    EXPECT_EQ(!problem.empty(), c.refused) << c.line << ": " << problem;
    if (c.refused) {
      // A refusal must say the length has to be at least 1 ms, for example for -2147483648.
      EXPECT_NE(problem.find("at least 1 ms"), std::string::npos) << problem;
    }
  }
}
