// Every program that writes a named file, killed at random moments of its
// run by the signals that end a program from outside, leaves no temporary
// file behind. A short run with a fixed seed; bench/random_kills.sh makes
// the long one.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace {

class RandomKills : public testing::TestWithParam<const char*> {};

TEST_P(RandomKills, LeaveNoTemporaryFile) {
  testing_support::ProcessOptions options;
  options.args = {GetParam(), DUOVIEW_BIN_DIR, "18", "24"};
  options.timeout = std::chrono::seconds(120);
  const auto result = testing_support::runProcess(RANDOM_KILLS_PATH, options);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(", 0 files left behind"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, RandomKills,
                         testing::Values("loopgen", "figconv", "duokeys", "thumbnailer", "viewer"));

}  // namespace
