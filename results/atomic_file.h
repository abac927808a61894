#pragma once
// Writing a whole file so that a reader finds either the old file or the
// complete new one: the text goes to a uniquely named temporary file beside
// the target, is flushed to the disk, and is renamed over the target.

#include <string>
#include <string_view>

namespace swirl {

/// Replaces `path` with `text`; false with `error` naming the file and the system's reason on failure
/// (nothing is left behind then). Any thread.
bool writeFileAtomically(const std::string& path, std::string_view text, std::string& error);

}  // namespace swirl
