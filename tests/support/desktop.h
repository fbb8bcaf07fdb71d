// What the desktop tests share: the source tree, the system's tools, and
// reading small files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace desktop_testing {

// A path inside the source tree.
std::string sourcePath(const std::string& relative);

// Runs a tool found on PATH; a result with exit code 127 and the reason in
// `err` when there is no such tool.
testing_support::ProcessResult runTool(const std::string& name, const testing_support::ProcessOptions& options);

// The names of the files in a directory of the source tree, sorted.
std::vector<std::string> filesIn(const std::string& relativeDirectory);

}  // namespace desktop_testing
