/*
 * Starts figconv as a separate process for a test and hands its result back unchecked, so the
 * caller judges exit code and output.
 */
#include "tests/figconv/figconv_run.h"

namespace figconv_tests {

testing_support::ProcessResult runFigconv(const std::string& workDir, const std::vector<std::string>& args,
                                          std::optional<std::string> input,
                                          const std::vector<std::pair<std::string, std::string>>& env) {
  testing_support::ProcessOptions options;
  options.args = args;
  options.stdinData = std::move(input);
  // Tests the optional, not its text: an empty string still counts as input, and only nullopt sets
  // this.
  options.stdinClosed = !options.stdinData;
  options.workDir = workDir;
  options.env = env;
  options.timeout = std::chrono::seconds(120);  // ten million rows under the sanitizers
  return testing_support::runProcess(testing_support::programPath("figconv"), options);
}

}  // namespace figconv_tests
