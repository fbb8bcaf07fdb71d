// One stereo frame: the left eye's picture in colour 4 into bit plane 2,
// then the right eye's in colour 1 into bit plane 0, over a cleared screen.
#pragma once

#include <cstdint>

#include "platform/screen/graphics.h"
#include "viewer/display_setup.h"
#include "viewer/projection.h"
#include "viewer/view_state.h"

namespace figure {
struct Figure;
struct FigurePoint;
}  // namespace figure

namespace viewer {

// 3.81 picture-plane units (tenths of a millimetre) per pixel at an aspect
// value of 10000.
inline constexpr float screenDivisor = 38100.0F;

// A pixel position in the kit's convention: origin top left, y downwards.
using ScreenPoint = platform::KitPoint;

// What one frame reads and writes. `currentColour` is the colour last
// handed to setcolor: 0 at program start and never reset, so setcolor is
// called only when a pass's colour differs from it.
struct FrameTarget {
  const ViewState& view;
  PenPosition& pen;
  const ScreenGeometry& geometry;
  std::int16_t& currentColour;
  platform::GraphicsKit& kit;
};

// The packed instruction sets the frame's fast path can run on
// (batch_projection.h).
enum class Lanes;

// Clears the screen and draws both eye passes. Allocates nothing once it
// has drawn a figure of as many points.
void drawFrame(const figure::Figure& figure, const ViewState& view, PenPosition& pen, const ScreenGeometry& geometry,
               std::int16_t& currentColour, platform::GraphicsKit& kit);
// The same on the given instruction set (where it is not available, SSE2).
void drawFrame(const figure::Figure& figure, const ViewState& view, PenPosition& pen, const ScreenGeometry& geometry,
               std::int16_t& currentColour, platform::GraphicsKit& kit, Lanes lanes);

// Test seam, not used by the viewer: one eye's pass (1: left, 2: right)
// drawn point by point through projectPoint and mapToScreen, in extended
// precision, without clearing the screen. drawFrame must give the same
// frame as clearing and drawing both passes so.
namespace seam {
void drawReferencePass(FrameTarget& target, const figure::Figure& figure, std::int16_t eyeOffset, int pass);
}

// Maps a picture-plane position to a pixel. The horizontal scale uses the
// second aspect value and the vertical the first.
ScreenPoint mapToScreen(PicturePoint p, const ScreenGeometry& geometry);

// "L"/"l" draws a line into the pass's plane, "M"/"m" moves; any other
// command leaves the kit's current position where it is.
void plotPicturePoint(FrameTarget& target, PicturePoint p, std::int8_t command, int pass);
void plotScreenPoint(FrameTarget& target, ScreenPoint screen, std::int8_t command, int pass);

}  // namespace viewer
