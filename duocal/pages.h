// What each step of the calibration shows: its instructions at the top of
// the 640 x 480 screen and, below them, its test pattern of thick lines and
// patches in the picture colours, drawn as the viewer draws its pictures
// (the left picture into plane 2, the right into plane 0, so that where
// both draw the overlap colour shows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "duocal/calibration.h"
#include "platform/screen/graphics.h"

namespace duocal {

inline constexpr int screenWidth = 640;
inline constexpr int screenHeight = 480;
inline constexpr int textRows = 7;  // the instructions, 16 pixels a row
inline constexpr int patternTop = 128;

// A rectangle drawn into the planes of `planes` (4 the left picture, 1 the
// right, 5 both): pixels it covers get those bits, and keep their others.
struct Patch {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::uint8_t planes = 0;
};

// The step's test pattern, in drawing order.
std::vector<Patch> patternOf(Step step);

// The step's instructions and the colours as they stand: at most
// textRows lines of at most 79 characters, each ending in "\n".
std::string instructionsOf(Step step, const Palette& palette);

// Shows `palette` in the DAC registers of pixel values 0, 4, 1, 5 and 7,
// the way the viewer loads a colour file.
void showPalette(platform::GraphicsKit& kit, const Palette& palette);

// Clears the screen and draws the step: palette, instructions, pattern.
void drawPage(platform::GraphicsKit& kit, Step step, const Palette& palette);

}  // namespace duocal
