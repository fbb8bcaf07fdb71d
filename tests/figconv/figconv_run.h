// figconv run as a process on a file the test has written.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace figconv_tests {

// Runs figconv in `workDir` with `args`; standard input from `input` when given.
testing_support::ProcessResult runFigconv(const std::string& workDir, const std::vector<std::string>& args,
                                          std::optional<std::string> input = std::nullopt,
                                          const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace figconv_tests
