#include "tests/support/desktop.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace desktop_testing {

std::string sourcePath(const std::string& relative) { return std::string(DUOVIEW_SOURCE_DIR) + "/" + relative; }

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

testing_support::ProcessResult runTool(const std::string& name, const testing_support::ProcessOptions& options) {
  const auto program = findProgram(name);
  if (!program) {
    testing_support::ProcessResult missing;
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
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace desktop_testing
