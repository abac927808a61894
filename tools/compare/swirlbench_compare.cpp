// swirlbench-compare: sets results files against the first one given, as a
// table on stdout and, with --html, as a page with their frame-time curves.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/file.h"
#include "results/results_compare.h"

namespace {

const char kUsage[] =
    "Usage: swirlbench-compare [--html OUT.html] A.json B.json [C.json ...]\n"
    "\n"
    "Sets the results files (written by swirlbench /results_file=PATH) against the\n"
    "first: score, mean/min/max FPS, p99 frame time, 1 % low FPS and fluid step\n"
    "time, each with its change against the first in %. Files of the same\n"
    "settings, machine and build are repeats: they show as one column with the\n"
    "mean and half the spread (highest less lowest), and a change smaller than\n"
    "the spread is marked \"noise\". A file from /repeat=N counts as N repeats.\n"
    "\n"
    "  --html OUT.html  also write the comparison as a self-contained page with\n"
    "                   the runs' frame-time curves overlaid\n"
    "  --help           show this text\n"
    "\n"
    "Exit status: 0 compared; 1 a file could not be read or is of another schema;\n"
    "2 wrong arguments.\n";

}  // namespace

// Reads options and file names in one pass, loads every file, groups repeats and prints the table,
// then writes the page if --html was given. --help or -h anywhere prints the usage and exits 0
// before any file is read.
int main(int argc, char** argv) {
  std::string html;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--html") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "swirlbench-compare: --html needs a file name\n");
        return 2;
      }
      html = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1]) {
      std::fprintf(stderr, "swirlbench-compare: unknown option %s (see --help)\n", argv[i]);
      return 2;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<swirl::ComparedRun> runs;
  for (const std::string& f : files) {
    std::string error;
    // The first file that fails to load stops the tool with status 1 before anything is printed to
    // stdout.
    if (!swirl::loadResultsFile(f, runs, error)) {
      std::fprintf(stderr, "swirlbench-compare: %s\n", error.c_str());
      return 1;
    }
  }
  std::vector<swirl::RunGroup> groups = swirl::groupRuns(runs);
  std::fputs(swirl::compareTable(groups).c_str(), stdout);
  // The table is already printed when the page is written, so a failed page still leaves the table
  // on stdout and exits 1.
  if (!html.empty()) {
    std::string error;
    if (!os::replaceFile(html, swirl::compareHtml(groups), error)) {
      std::fprintf(stderr, "swirlbench-compare: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
