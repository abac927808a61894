#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "results/result_options.h"

TEST(ResultOptions, ScriptOptionsAndTheirValues) {
  swirl::ResultOptions o;
  o.parseCommandLine(
      "/nogui /score_server=127.0.0.1:8080 /results_file=/tmp/out.json /submit /email=me@example.org "
      "/user_name=\"Jane Doe\" /gpuz_id=ABC /score_server=ignored:1");
  EXPECT_STREQ(o.score_server, "127.0.0.1:8080");
  EXPECT_STREQ(o.results_file, "/tmp/out.json");
  EXPECT_EQ(o.submit, 1);
  EXPECT_STREQ(o.email, "me@example.org");
  EXPECT_STREQ(o.user_name, "Jane Doe");
  EXPECT_STREQ(o.gpuz_id, "ABC");
  EXPECT_STREQ(o.cpuz_id, "");

  swirl::ResultOptions none;
  none.parseCommandLine(nullptr);
  none.parseCommandLine("/nogui /max_time=1000 /Submit /user_name=");
  EXPECT_EQ(none.submit, 0);
  EXPECT_STREQ(none.score_server, "");
  EXPECT_STREQ(none.user_name, "");

  swirl::ResultOptions edge;
  std::string long_path = "/results_file=" + std::string(3000, 'p');
  edge.parseCommandLine((long_path + " /user_name=\"unterminated name").c_str());
  EXPECT_EQ(std::strlen(edge.results_file), sizeof edge.results_file - 1);
  EXPECT_STREQ(edge.user_name, "unterminated name");

  swirl::ResultOptions quoted;
  quoted.parseCommandLine("/nogui \"/user_name=Jane Doe\" /submit");
  EXPECT_STREQ(quoted.user_name, "Jane Doe");
}
