// The viewer built with its extended steps in figure::SoftExtended (the
// browser build's type) against the viewer on the native long double:
// random figures (absolute and relative moves, coordinates up to the
// 16-bit limits, odd magnifications and distances), random turn, zoom and
// distance keys, prompt answers up to the 16-bit wrap and beyond. Every
// snapshot, the prompts' texts and the exit code must be the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::TempDir;

// A figure's text, the bytes of the key file, and the standard input that answers the prompts.
// Keys and answers belong together: for each prompt key in keys, answers holds one line.
struct Session {
  std::string figure;
  std::string keys;
  std::string answers;
};

Session randomSession(std::mt19937_64& random) {
  const auto pick = [&random](const std::vector<std::string>& choices) { return choices[random() % choices.size()]; };
  // Small, middling and full 16-bit coordinates are equally likely. The remainder is cast to int
  // before the subtraction, because the generator's values are unsigned: a remainder of 0 gives
  // -200, not a huge number.
  const auto coordinate = [&random]() -> int {
    switch (random() % 3) {
      case 0:
        return static_cast<int>(random() % 401) - 200;
      case 1:
        return static_cast<int>(random() % 4001) - 2000;
      default:
        return static_cast<int>(random() % 65536) - 32768;
    }
  };
  Session s;
  const int points = 1 + static_cast<int>(random() % 300);
  s.figure = pick({"5000", "500", "1", "-3000", "20000", "32767", "9000"}) + "\n" +
             pick({"1", "1.5", "0.3", "1e-3", "37.25", "-2", "0.999", "3.3e2", "1e30", "0"}) + "\n" +
             std::to_string(points) + "\n";
  for (int n = 0; n < points; ++n) {
    // The first point is a move, so no line starts without a point before it. L and l stand twice
    // in the list, so two thirds of the later points draw.
    const std::string command = n == 0 ? pick({"M", "m"}) : pick({"L", "L", "l", "l", "M", "m"});
    s.figure += std::to_string(coordinate()) + " " + std::to_string(coordinate()) + " " + std::to_string(coordinate()) +
                " " + command + "\n";
  }
  // A key listed twice is drawn twice as often. There is no q among them, so a session cannot end
  // before the one added last.
  const std::string viewKeys = "2468932468937+-*/*/0.0.";
  const int keys = 10 + static_cast<int>(random() % 25);
  for (int n = 0; n < keys; ++n) {
    switch (random() % 12) {
      case 0:
        s.keys += ' ';
        // Each prompt key adds exactly one line, which keeps later answers in step with their
        // prompts. The empty choice gives a bare line end, an empty answer.
        s.answers += pick({"", "620", "-310", "65537", "0.37", "123456789012", "40000.5", "-0", "7", "1e9"}) + "\n";
        break;
      case 1:
        s.keys += 'j';
        s.answers += pick({"", "0.9", "-4.5", "100", "32768", "0.001", "-65536.25", "3"}) + "\n";
        break;
      default:
        s.keys += viewKeys[random() % viewKeys.size()];
        break;
    }
  }
  s.keys += 'q';
  return s;
}

struct Run {
  testing_support::ViewerOutcome outcome;
  std::vector<std::string> snapshots;
};

Run runSession(const TempDir& dir, const std::string& program, const std::string& figurePath, const Session& s) {
  testing_support::ViewerInput input;
  input.figurePath = figurePath;
  input.keys = s.keys;
  input.answers = s.answers;
  input.program = program;
  auto outcome = testing_support::runViewer(dir.path(), input);
  // The snapshots must be read before outcome is moved away. Holding their bytes also frees the
  // comparison from the directory that both programs run in.
  auto snapshots = testing_support::snapshotBytes(outcome);
  return {std::move(outcome), std::move(snapshots)};
}

void expectSameSessions(const TempDir& dir, const std::string& figurePath, const Session& s, const std::string& what) {
  const Run native = runSession(dir, "duoview", figurePath, s);
  const Run soft = runSession(dir, "duoview_soft_extended", figurePath, s);
  // Without this, two programs that both drew nothing would count as equal.
  ASSERT_FALSE(native.snapshots.empty()) << what;
  EXPECT_EQ(soft.outcome.process.exitCode, native.outcome.process.exitCode) << what;
  EXPECT_EQ(soft.outcome.process.out, native.outcome.process.out) << what;
  ASSERT_EQ(soft.snapshots.size(), native.snapshots.size()) << what;
  // Equal sizes were asserted above, so n is valid in both lists. Comparing with == inside
  // EXPECT_TRUE keeps a failure from printing whole images.
  for (std::size_t n = 0; n < native.snapshots.size(); ++n)
    EXPECT_TRUE(soft.snapshots[n] == native.snapshots[n]) << what << ": snapshot " << n + 1 << " differs";
}

class SoftExtendedViewer : public testing::TestWithParam<int> {};

TEST_P(SoftExtendedViewer, RandomSessionsGiveTheNativeSnapshots) {
  // Each parameter gives its own sequence. The six sessions share one generator, so each depends
  // on the draws before it.
  std::mt19937_64 random(0xF16E00U + static_cast<unsigned>(GetParam()));
  for (int n = 0; n < 6; ++n) {
    const TempDir dir;
    const Session s = randomSession(random);
    const std::string figurePath = dir.file("random.fig");
    testing_support::writeFile(figurePath, s.figure);
    expectSameSessions(dir, figurePath, s, "session " + std::to_string(n) + " keys " + s.keys);
  }
}

// The end of the range is excluded: seeds 0 to 7, 48 sessions in all.
INSTANTIATE_TEST_SUITE_P(Seeds, SoftExtendedViewer, testing::Range(0, 8));

// The shipped figures, the largest curves among them, with every view key.
TEST(SoftExtendedViewerFigures, ShippedFiguresGiveTheNativeSnapshots) {
  for (const char* name : {"knot.fig", "torus-knot.fig", "icosphere.fig", "loop.fig"}) {
    const TempDir dir;
    // The figure text stays empty since the path names a shipped file. The space takes the answer
    // 700 and the j takes 2.5.
    const Session s{"", "6622*9 3.+4-8/0j7q", "700\n2.5\n"};
    expectSameSessions(dir, std::string(DUOVIEW_SOURCE_DIR) + "/figures/" + name, s, name);
  }
}

}  // namespace
