/*
 * Tests parsing of the two option sets taken from a slash-prefixed command line.
 * ResultOptions::parseCommandLine fills fixed-size char fields. parseOutputOptions fills an
 * OutputOptions and returns an error text, empty on success. The cases cover repeated and unknown
 * options, wrong case, empty values, over-long values and quoting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "results/result_options.h"

TEST(ResultOptions, ScriptOptionsAndTheirValues) {
  swirl::ResultOptions o;
  o.parseCommandLine(
      "/nogui /score_server=127.0.0.1:8080 /results_file=/tmp/out.json /submit /email=me@example.org "
      "/user_name=\"Jane Doe\" /gpuz_id=ABC /score_server=ignored:1");
  // The second /score_server is ignored, so the first occurrence of an option is the one kept.
  EXPECT_STREQ(o.score_server, "127.0.0.1:8080");
  EXPECT_STREQ(o.results_file, "/tmp/out.json");
  EXPECT_EQ(o.submit, 1);
  EXPECT_STREQ(o.email, "me@example.org");
  EXPECT_STREQ(o.user_name, "Jane Doe");
  EXPECT_STREQ(o.gpuz_id, "ABC");
  // Options absent from the line stay empty strings.
  EXPECT_STREQ(o.cpuz_id, "");

  swirl::ResultOptions none;
  // A null line is accepted and changes nothing, so the next call still starts from the defaults.
  none.parseCommandLine(nullptr);
  none.parseCommandLine("/nogui /max_time=1000 /Submit /user_name=");
  // Option names match case-sensitively: /Submit with a capital does not set submit.
  EXPECT_EQ(none.submit, 0);
  EXPECT_STREQ(none.score_server, "");
  EXPECT_STREQ(none.user_name, "");

  swirl::ResultOptions edge;
  std::string long_path = "/results_file=" + std::string(3000, 'p');
  edge.parseCommandLine((long_path + " /user_name=\"unterminated name").c_str());
  // 3000 characters are cut to the field's capacity, one byte short of its size for the
  // terminator.
  EXPECT_EQ(std::strlen(edge.results_file), sizeof edge.results_file - 1);
  // A quote left open takes the rest of the line as the value.
  EXPECT_STREQ(edge.user_name, "unterminated name");

  swirl::ResultOptions quoted;
  // Quotes may also wrap the whole option, not just its value.
  quoted.parseCommandLine("/nogui \"/user_name=Jane Doe\" /submit");
  EXPECT_STREQ(quoted.user_name, "Jane Doe");
}

TEST(OutputOptions, PathsAndRepeatCountAndTheirErrors) {
  swirl::OutputOptions o;
  EXPECT_EQ(swirl::parseOutputOptions("/nogui /frame_log=/tmp/f.csv /report=\"/tmp/my report.html\" /repeat=3", o), "");
  EXPECT_EQ(o.frame_log, "/tmp/f.csv");
  EXPECT_EQ(o.report, "/tmp/my report.html");
  EXPECT_EQ(o.repeat, 3);

  swirl::OutputOptions none;
  EXPECT_EQ(swirl::parseOutputOptions("/nogui /max_time=1000", none), "");
  EXPECT_EQ(swirl::parseOutputOptions(nullptr, none), "");
  EXPECT_TRUE(none.frame_log.empty());
  EXPECT_TRUE(none.report.empty());
  // repeat defaults to 1 when /repeat= is absent.
  EXPECT_EQ(none.repeat, 1);

  const struct {
    std::string line;
    const char* message;
  } bad[] = {
      {"/repeat=0", "/repeat= needs a count from 1 to 1000"},
      {"/repeat=1001", "/repeat= needs a count from 1 to 1000"},
      {"/repeat=3x", "not \"3x\""},
      {"/repeat=", "/repeat= needs a count"},
      {"/frame_log= /nogui", "/frame_log= needs a file path"},
      {"/report=", "/report= needs a file path"},
      {"/report=/" + std::string(5000, 'p'), "longer than 4096"},
  };
  // Only a key phrase of each message is matched. The /frame_log= case shows that an empty value
  // before a space is an error; the next option is not taken as the value.
  for (const auto& c : bad) {
    swirl::OutputOptions x;
    std::string error = swirl::parseOutputOptions(c.line.c_str(), x);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.line.substr(0, 40) << ": " << error;
  }
}
