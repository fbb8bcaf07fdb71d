// What each step shows, as data: instructions that fit their rows, and a
// pattern that lies below them, inside the screen, in the picture planes.
#include "duocal/pages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace duocal {
namespace {

TEST(Pages, InstructionsFitTheirRowsAndNameTheColoursAsTheyStand) {
  const Palette palette{{1, 2, 3}, {60, 0, 4}, {0, 50, 63}, {60, 50, 63}, {42, 42, 42}};
  for (int i = 0; i < stepCount; ++i) {
    const auto step = static_cast<Step>(i);
    SCOPED_TRACE(i);
    const std::string text = instructionsOf(step, palette);
    ASSERT_TRUE(text.ends_with("\n"));
    std::istringstream lines(text);
    int rows = 0;
    for (std::string line; std::getline(lines, line); ++rows) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_LE(rows, textRows);
    EXPECT_TRUE(text.starts_with("Step " + std::to_string(i + 1) + " of 5"));
    EXPECT_NE(text.find("Background  1  2  3"), std::string::npos);
    EXPECT_NE(text.find("Left 60  0  4"), std::string::npos);
    EXPECT_NE(text.find("Right  0 50 63"), std::string::npos);
    EXPECT_NE(text.find("Esc leaves without writing"), std::string::npos);
  }
}

TEST(Pages, PatternsLieBelowTheTextInsideTheScreenInThePicturePlanes) {
  for (int i = 0; i < stepCount; ++i) {
    SCOPED_TRACE(i);
    const auto patches = patternOf(static_cast<Step>(i));
    ASSERT_FALSE(patches.empty());
    for (const Patch& patch : patches) {
      EXPECT_GE(patch.y, patternTop);
      EXPECT_GE(patch.x, 0);
      EXPECT_LE(patch.x + patch.width, screenWidth);
      EXPECT_LE(patch.y + patch.height, screenHeight);
      EXPECT_GE(patch.width, 2);  // thick enough to see through a filter
      EXPECT_GE(patch.height, 2);
      EXPECT_TRUE(patch.planes == 4 || patch.planes == 1 || patch.planes == 5) << int(patch.planes);
    }
  }
}

}  // namespace
}  // namespace duocal
