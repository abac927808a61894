/*
 * Finds the folder whose data/ subfolder holds the program's shaders and textures. The working
 * directory is tried first, then the share/swirlbench folder one level above the executable's
 * folder. A folder qualifies when at least one listed file is a regular file in its data/. The
 * process-level findDataRoot gathers the working directory and executable path, asks the
 * path-based overload, and on failure fills the error from noDataMessage.
 */
#include "app/data_folder.h"

#include <system_error>

#include "os/executable.h"

namespace swirl {

namespace fs = std::filesystem;

namespace {

// The files the scene and the dialogs read from data/.
constexpr const char* kDataFiles[] = {"bump_mapping.vp", "bump_mapping.fp", "amb_pass.vp", "amb_pass.fp",
                                      "effect.vp",       "effect.fp",       "cement.dds",  "cementDOT3.jpg",
                                      "stones_512x512.jpg", "stones_NM_512x512.jpg", "stones_NM.jpg",
                                      "missf.jpg",       "banner.png",      "physics_logo_small.png"};

bool holdsData(const fs::path& root) {
  // The error_code overload makes an unreadable entry count as absent rather than throw, so the
  // loop goes on to the next name.
  std::error_code ec;
  for (const char* name : kDataFiles)
    if (fs::is_regular_file(root / "data" / name, ec)) return true;
  return false;
}

fs::path installedRoot(const fs::path& executable) {
  if (executable.empty()) return {};
  // Example: /opt/x/bin/swirl gives /opt/x/share/swirlbench; lexically_normal folds the ".."
  // textually, without reading the disk.
  return (executable.parent_path() / ".." / "share" / "swirlbench").lexically_normal();
}

}  // namespace

std::string findDataRoot(const fs::path& working_dir, const fs::path& executable) {
  if (holdsData(working_dir)) return "./";
  const fs::path installed = installedRoot(executable);
  if (!installed.empty() && holdsData(installed)) return installed.string() + "/";
  return {};
}

std::string noDataMessage(const fs::path& working_dir, const fs::path& executable) {
  std::string text = "Could not find the shaders and textures: neither " + (working_dir / "data").string();
  const fs::path installed = installedRoot(executable);
  if (!installed.empty()) text += " nor " + (installed / "data").string();
  return text + " holds them.";
}

std::string findDataRoot(std::string& error) {
  std::error_code ec;
  fs::path working_dir = fs::current_path(ec);
  // An unreadable working directory still gets searched relative to ".", and the message can still
  // name it.
  if (ec) working_dir = ".";
  const fs::path executable = os::executablePath();
  std::string root = findDataRoot(working_dir, executable);
  if (root.empty()) error = noDataMessage(working_dir, executable);
  return root;
}

}  // namespace swirl
