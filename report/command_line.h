#pragma once
// The program's command line as words. An option counts only where a word
// begins with it, so text inside another option's value (a path holding
// "/submit" or "max_time=5") never turns anything on.
//
// Words come either as the process's arguments, one word each, or as one
// text split at white space. Double quotes group: white space between them
// belongs to the word, and the quotes themselves are dropped, so
// `/user_name="Jane Doe"`, `"/user_name=Jane Doe"` and the shell's
// '/user_name="Jane Doe"' all give the word `/user_name=Jane Doe`. A quote
// left open runs to the end of its argument or text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace swirl {

/// Words of a command line, without the program's name. Plain data; any thread.
class CommandLine {
public:
  /// No words.
  CommandLine() = default;
  /// Each argument is one word (quotes inside it are dropped as described above).
  static CommandLine fromArguments(std::span<const char* const> arguments);
  /// `text` split into words at white space outside double quotes.
  static CommandLine fromText(std::string_view text);

  /// True when a word is exactly `option` (e.g. "/nogui").
  bool flag(std::string_view option) const;
  /// What follows `prefix` (e.g. "/width=") in the first word that begins with it; nullopt when none does.
  std::optional<std::string> value(std::string_view prefix) const;
  /// The words, in order.
  const std::vector<std::string>& words() const { return words_; }

private:
  std::vector<std::string> words_;
};

}  // namespace swirl
