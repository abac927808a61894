/*
 * Writes a file through a temporary sibling named from the target plus ".XXXXXX", then flushes,
 * closes and renames it over the target, removing the temporary on each failure after it is
 * created.
 */
#include "results/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace swirl {

bool writeFileAtomically(const std::string& path, std::string_view text, std::string& error) {
  std::vector<char> temp(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  // sizeof suffix counts its terminating null, so `temp` becomes a C string such as
  // "out.txt.XXXXXX" that mkstemp rewrites in place.
  temp.insert(temp.end(), suffix, suffix + sizeof suffix);
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const char* what) {
    error = std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
    ::close(fd);
    std::remove(temp.data());
    return false;
  };
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried; a write of zero bytes counts as failure so the loop cannot
    // spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write");
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file readable by its owner alone; a report is an ordinary file others may read.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail("write");
  if (::close(fd) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.data());
    return false;
  }
  // The temporary sits in the target's own folder, so rename replaces the target in one step.
  if (std::rename(temp.data(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(temp.data());
    return false;
  }
  return true;
}

}  // namespace swirl
