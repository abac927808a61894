#pragma once
// Where the program's shaders and textures are read from. A source tree or an
// unpacked copy runs with data/ in its working directory; an installed
// program finds them in share/swirlbench/data beside its bin/ folder,
// wherever the package was installed or extracted. A data/ folder counts
// only when it holds one of the program's files, so a user's own ~/data
// does not hide the installed one when the menu starts the program in $HOME.

#include <filesystem>
#include <string>

namespace swirl {

/// The folder that holds data/, as the engine's data path: "./" for `working_dir`,
/// else `executable`'s ../share/swirlbench/ (absolute, ending in '/'), else "" when neither holds the files.
std::string findDataRoot(const std::filesystem::path& working_dir, const std::filesystem::path& executable);

/// The error text for a run that found no data: names both places looked in.
std::string noDataMessage(const std::filesystem::path& working_dir, const std::filesystem::path& executable);

/// findDataRoot for this process (its working directory and executable); on "" `error` says why. Main thread.
std::string findDataRoot(std::string& error);

}  // namespace swirl
