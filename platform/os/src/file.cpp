/*
 * Replaces a file's contents whole. replaceFile writes them to a hidden temporary beside the
 * target, then flushes it to disk, renames it over the target and flushes the folder, so a reader
 * finds either the old file or the complete new one. On failure it returns false, puts a one-line
 * message in error and removes the temporary once one exists.
 */
#include "os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace os {

namespace {

// The umask without changing it (umask() would, for every thread at once).
mode_t currentUmask() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    std::fclose(f);
  }
  return mask;
}

// Loops over partial writes and retries on EINTR; a zero-byte write sets EIO so the caller's
// strerror still has a reason.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool replaceFile(const std::string& path, std::string_view contents, std::string& error) {
  const size_t slash = path.rfind('/');
  // Example: "/a/b.txt" gives folder "/a", name "b.txt" and temp "/a/.b.txt.XXXXXX"; "b.txt" gives
  // folder "." and temp ".b.txt.XXXXXX"; "/b.txt" gives folder "/".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." + name + ".XXXXXX";
  auto fail = [&](const char* step, const std::string& file, int fd) {
    // errno is saved before close and unlink can change it; no temporary exists before "create"
    // succeeds, so that step unlinks nothing.
    const int reason = errno;
    if (fd >= 0) ::close(fd);
    if (step != std::string_view("create")) ::unlink(temp.c_str());
    error = std::string("cannot ") + step + " " + file + ": " + std::strerror(reason);
    return false;
  };
  if (name.empty()) {
    errno = EISDIR;
    return fail("create", path, -1);
  }
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail("create", path, -1);
  // mkostemp makes the file 0600; this gives it the mode a plain create would, e.g. umask 022
  // gives 0644.
  if (::fchmod(fd, 0666 & ~currentUmask()) != 0) return fail("set the mode of", temp, fd);
  if (!writeAll(fd, contents)) return fail("write", temp, fd);
  if (::fsync(fd) != 0) return fail("flush", temp, fd);
  if (::close(fd) != 0) return fail("write", temp, -1);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename to", path, -1);
  // The new name is on the disk once the folder is.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The target is already replaced here, so a failure leaves the new contents in place and unlinks
  // nothing.
  if (dir < 0 || ::fsync(dir) != 0) {
    const int reason = errno;
    if (dir >= 0) ::close(dir);
    error = "cannot flush the folder " + folder + ": " + std::strerror(reason);
    return false;
  }
  ::close(dir);
  return true;
}

}  // namespace os
