#pragma once
// Files the program leaves for people and scripts. A file is replaced whole
// or not at all: the new text goes to a temporary of a unique name in the
// same folder (so no other run, and no link someone placed at a fixed name,
// meets it), is flushed to the disk with the folder's entry, and only then
// takes the file's name. Any failure on the way removes the temporary and
// leaves the old file as it was.

#include <string>
#include <string_view>

namespace os {

/// Replaces (or creates) the file at `path` with `contents` as described
/// above; the new file's mode is 0666 less the process's umask. False with
/// `error` set ("cannot <step> <file>: <reason>") on failure. Any thread.
bool replaceFile(const std::string& path, std::string_view contents, std::string& error);

}  // namespace os
