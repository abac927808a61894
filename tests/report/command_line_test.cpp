/*
 * Tests CommandLine, which builds words from one text or from a nullptr-ended argument array, and
 * its lookups. Double quotes group white space and are dropped, and an unclosed quote runs to the
 * end. flag matches a whole word only. value returns what follows a prefix in the first word that
 * starts with it.
 */
#include "report/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using swirl::CommandLine;
using Words = std::vector<std::string>;

TEST(CommandLine, TextSplitsAtWhiteSpaceOutsideDoubleQuotes) {
  const struct {
    const char* text;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"/nogui  /width=800\t/height=600", {"/nogui", "/width=800", "/height=600"}},
      {"/user_name=\"Jane Doe\" /submit", {"/user_name=Jane Doe", "/submit"}},
      {"\"/user_name=Jane Doe\" /submit", {"/user_name=Jane Doe", "/submit"}},
      {"/results_file=\"/home/u/My Results/run.json\"", {"/results_file=/home/u/My Results/run.json"}},
      {"/user_name=\"open to the end", {"/user_name=open to the end"}},
      {"/email=\"\" /x", {"/email=", "/x"}},
      {"\"\"", {""}},
  };
  // "\"\"" yields one empty word, while white space alone yields none: quotes make a word even
  // with nothing inside.
  for (const auto& c : cases) EXPECT_EQ(CommandLine::fromText(c.text).words(), c.words) << c.text;
}

TEST(CommandLine, EachArgumentIsOneWordWithItsQuotesDropped) {
  const char* arguments[] = {"/results_file=/home/u/My Results/run.json", "/user_name=\"Jane Doe\"", "",
                             "/email=\"open to the end", nullptr};
  // Each array element stays one word even with spaces, and an empty element is kept as an empty
  // word.
  EXPECT_EQ(CommandLine::fromArguments(arguments).words(),
            (Words{"/results_file=/home/u/My Results/run.json", "/user_name=Jane Doe", "", "/email=open to the end"}));
}

TEST(CommandLine, OptionsMatchOnlyAtTheStartOfAWord) {
  const CommandLine line = CommandLine::fromText("/results_file=/srv/submits/run.json /width=800 /width=1024 /nogui2");
  EXPECT_FALSE(line.flag("/submit"));
  EXPECT_FALSE(line.flag("/nogui"));  // a word that only begins with a flag is another word
  EXPECT_FALSE(line.value("/submits/run.json").has_value());
  EXPECT_EQ(line.value("/results_file="), "/srv/submits/run.json");
  EXPECT_EQ(line.value("/width="), "800");  // the first word wins
  EXPECT_FALSE(line.value("/height=").has_value());
  // value can return an empty string; has_value tells that apart from an option that is absent.
  EXPECT_EQ(CommandLine::fromText("/width=").value("/width="), "");
}
