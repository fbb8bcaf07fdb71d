/*
 * Helpers that resolve names against the source directory fixed at build time and launch installed
 * programs, turning a missing tool into an ordinary failed result.
 */
#include "tests/support/desktop.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace desktop_testing {

std::string sourcePath(const std::string& relative) { return std::string(DUOVIEW_SOURCE_DIR) + "/" + relative; }

testing_support::ProcessResult runTool(const std::string& name, const testing_support::ProcessOptions& options) {
  const auto program = testing_support::findProgram(name);
  if (!program) {
    testing_support::ProcessResult missing;
    // The code a shell gives for a command not found, so callers can handle both cases by exit
    // code.
    missing.exitCode = 127;
    missing.err = name + " is not installed";
    return missing;
  }
  return testing_support::runProcess(*program, options);
}

std::vector<std::string> filesIn(const std::string& relativeDirectory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(sourcePath(relativeDirectory)))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  // directory_iterator gives its entries in an unspecified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace desktop_testing
