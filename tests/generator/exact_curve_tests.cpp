// Exact results of loopgen seen from outside: curve coordinates where the
// order and precision of the arithmetic decide the last digit.
// The expected coordinates were worked out independently with 300-bit
// arithmetic, rounding to 64-bit significands at each extended step and to
// doubles at each stored value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::ProcessResult;
using testing_support::TempDir;

const std::string allPrompts = "file name: Radius: Div: n1:  of1: n2:  of2: n3:  of3: ";

using testing_support::runLoopgen;

std::vector<std::string> crLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// Non-trivial phases, a negative radius, a negative distance and a
// magnification that is not exact in binary, whole file byte for byte.
TEST(LoopgenExactCurve, PhasesParametersAndNegativeRadius) {
  const ProcessResult result = runLoopgen("\n-1234\n5\n3\n12.5\n-2\n-30\n7\n1000.25\n", {"-250", "0.1"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, allPrompts +
                            "-250\r\n"
                            " 1.00000000000000E-0001\r\n"
                            "6\r\n"
                            "-267 617 1214 M\r\n"
                            "924 129 -1111 L\r\n"
                            "-1228 -826 584 L\r\n"
                            "1063 1207 166 L\r\n"
                            "-492 -1127 -853 L\r\n"
                            "-267 617 1214 L\r\n");
}

// With frequencies near 32767 the rounding of every t = t + step shows in
// the coordinates. In each of the first four lines below one coordinate
// comes out one less or one more when t is taken as i * step instead.
TEST(LoopgenExactCurve, TIsAdvancedByRepeatedAddition) {
  TempDir dir;
  const std::string name = dir.file("dense.fig");
  const ProcessResult result = runLoopgen(name + "\n32767\n32000\n32739\n4.37\n-32052\n-44.7\n31004\n104.1\n");
  ASSERT_EQ(result.exitCode, 0) << result.out;
  const std::vector<std::string> lines = crLfLines(testing_support::readFile(name));
  ASSERT_EQ(lines.size(), 3U + 32001U);
  EXPECT_EQ(lines[2], "32001");
  const struct {
    std::size_t point;
    const char* line;
  } expected[] = {
      {2020, "-27832 -18133 16384 L"},  // i * step gives z 16383
      {6020, "7452 18133 -16383 L"},    // i * step gives z -16384
      {8513, "-20765 8588 29467 L"},    // i * step gives x -20764
      {10670, "15341 -7566 30106 L"},   // i * step gives x 15342
      {32000, "2497 -23048 31780 L"},
  };
  for (const auto& e : expected) EXPECT_EQ(lines[3 + e.point], e.line) << "point " << e.point;
}

}  // namespace
