/*
 * Starts the engine log, retrying in the per-user state folder when the usual folder fails. The
 * folder setting is emptied before the first attempt and again after the retry, and the outcome is
 * reported on stderr.
 */
#include "report/log_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/tv_trace_mgr.h"

namespace swirl {

namespace fs = std::filesystem;

std::string stateLogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only absolute paths are used; a relative $XDG_STATE_HOME such as "state" falls through to
  // $HOME.
  if (state && state[0] == '/') return (fs::path(state) / "swirlbench").string();
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return (fs::path(home) / ".local" / "state" / "swirlbench").string();
  return {};
}

bool startLogWithFallback() {
  Tarvos_nsp::tvTraceMgr* trace = Tarvos_nsp::tvTraceMgr::getInstance();
  trace->setLogFolder("");
  if (trace->startup() == 0) return true;
  const char* dir = std::getenv("SWIRLBENCH_LOG_DIR");
  std::error_code ec;
  // `usual` only names the folder in messages; if the working directory cannot be read,
  // current_path yields an empty path and the message shows nothing there.
  const std::string usual = dir && *dir ? std::string(dir) : fs::current_path(ec).string();
  const std::string folder = stateLogFolder();
  if (!folder.empty()) {
    // A folder made here is the user's alone; one that exists is left as it is.
    if (fs::create_directories(folder, ec)) fs::permissions(folder, fs::perms::owner_all, ec);
    trace->setLogFolder(folder);
    const bool opened = trace->startup() == 0;
    trace->setLogFolder("");
    if (opened) {
      std::fprintf(stderr, "log: %s is not writable; the log is %s\n", usual.c_str(),
                   trace->getLogFilePath().c_str());
      return true;
    }
  }
  // When neither variable gives a folder, the message names the variables instead of a path.
  std::fprintf(stderr, "log: neither %s nor %s is writable; there is no log, errors are shown here only\n",
               usual.c_str(), folder.empty() ? "a state folder ($XDG_STATE_HOME, $HOME unset)" : folder.c_str());
  return false;
}

}  // namespace swirl
