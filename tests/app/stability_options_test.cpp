// The stability options on the command line: lengths in minutes or seconds,
// the check interval, and values refused with a message while the option
// keeps what it had.

#include <gtest/gtest.h>

#include <string>

#include "app/stability_options.h"

namespace {

// One command line and what the options must hold once it is parsed; message is true when parsing
// wrote anything at all to stderr.
struct OptionCase {
  const char* line;
  double length_seconds, check_seconds;
  bool message;  // something refused on stderr
};

class StabilityOptionsCase : public ::testing::TestWithParam<OptionCase> {};

TEST_P(StabilityOptionsCase, Parses) {
  const OptionCase& c = GetParam();
  swirl::StabilityOptions o;
  // Preset to 7 so that cases which omit or refuse the length show the value is kept; the check
  // interval starts at its default of 10.
  o.length_seconds = 7;  // what an earlier source set
  ::testing::internal::CaptureStderr();
  swirl::parseStabilityOptions(c.line, o);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(o.length_seconds, c.length_seconds) << c.line;
  EXPECT_DOUBLE_EQ(o.check_interval_seconds, c.check_seconds) << c.line;
  EXPECT_EQ(!err.empty(), c.message) << c.line << ": " << err;
}

// Minutes are scaled by 60 (30 gives 1800, 0.5 gives 30), zero is accepted, and with both minutes
// and seconds given the result is the seconds value. Negative, non-numeric, unit-suffixed, too
// large and NaN lengths and a zero check interval are refused with a message, leaving 7 and 10 as
// they were.
INSTANTIATE_TEST_SUITE_P(
    Lines, StabilityOptionsCase,
    ::testing::Values(OptionCase{"", 7, 10, false}, OptionCase{"/run_mode=2 /stability_minutes=30", 1800, 10, false},
                      OptionCase{"/stability_minutes=0.5 /nogui", 30, 10, false},
                      OptionCase{"/stability_minutes=0", 0, 10, false},
                      OptionCase{"/stability_minutes=30 /stability_seconds=8", 8, 10, false},
                      OptionCase{"/stability_seconds=8 /stability_check_seconds=1.5", 8, 1.5, false},
                      OptionCase{"/stability_minutes=-3", 7, 10, true},
                      OptionCase{"/stability_minutes=ten", 7, 10, true},
                      OptionCase{"/stability_minutes=5min", 7, 10, true},
                      OptionCase{"/stability_minutes=100000", 7, 10, true},
                      OptionCase{"/stability_seconds=nan", 7, 10, true},
                      OptionCase{"/stability_check_seconds=0", 7, 10, true}));

// With no line at all the options keep their defaults: a length of 0 and a check interval of 10.
TEST(StabilityOptions, NullChangesNothing) {
  swirl::StabilityOptions o;
  swirl::parseStabilityOptions(nullptr, o);
  EXPECT_EQ(o.length_seconds, 0);
  EXPECT_EQ(o.check_interval_seconds, 10);
}

}  // namespace
