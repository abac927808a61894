/*
 * Turns process arguments or one text into words through addWords, which drops double quotes and,
 * for text only, splits at white space outside them. flag and value then scan the words in order,
 * matching only whole words or word beginnings.
 */
#include "report/command_line.h"

namespace swirl {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Appends the words of `text` to `words`; with `split` false the whole text is one word.
void addWords(std::string_view text, bool split, std::vector<std::string>& words) {
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // A quote pair with nothing inside still yields a word, so the text `a "" b` gives "a", ""
      // and "b".
      in_word = true;  // "" is an empty word of its own
    } else if (split && !quoted && isSpace(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // Without splitting, each argument always yields exactly one word, even when it is empty.
  if (in_word || !split) words.push_back(std::move(word));
}

}  // namespace

CommandLine CommandLine::fromArguments(std::span<const char* const> arguments) {
  CommandLine line;
  for (const char* argument : arguments)
    if (argument) addWords(argument, false, line.words_);
  return line;
}

CommandLine CommandLine::fromText(std::string_view text) {
  CommandLine line;
  addWords(text, true, line.words_);
  return line;
}

bool CommandLine::flag(std::string_view option) const {
  for (const std::string& word : words_)
    if (word == option) return true;
  return false;
}

std::optional<std::string> CommandLine::value(std::string_view prefix) const {
  for (const std::string& word : words_)
    if (word.starts_with(prefix)) return word.substr(prefix.size());
  return std::nullopt;
}

}  // namespace swirl
