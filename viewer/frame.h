// One stereo frame: the left eye's picture in colour 4 into bit plane 2,
// then the right eye's in colour 1 into bit plane 0, over a cleared screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/graphics.h"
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
struct ScreenPoint {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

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

// Projects the points of one eye pass straight to pixels, a batch of
// consecutive points at a time, giving the same pixels and pen as
// projectPoint followed by mapToScreen, bit for bit. It computes in double
// precision, two points at once, and keeps a result only where it is
// proved to equal the extended-precision one; any other point is
// recomputed the extended-precision way.
class ScreenProjector {
 public:
  static constexpr std::size_t batchSize = 64;

  struct Batch {
    std::array<ScreenPoint, batchSize> screen;
    std::array<std::int8_t, batchSize> command;
    std::size_t count = 0;
    std::size_t recomputed = 0;  // points that needed extended precision, counted since the batch was made
  };

  ScreenProjector(const ViewState& view, std::int16_t eyeOffset, const ScreenGeometry& geometry);

  // Projects up to batchSize points from `first` on, moving the pen through
  // them; returns the point after the last one taken.
  const figure::FigurePoint* projectBatch(const figure::FigurePoint* first, PenPosition& pen, Batch& batch) const;

 private:
  const ViewState& view_;
  const ScreenGeometry& geometry_;
  std::int16_t eyeOffset_;
  double orientation_[3][3];
  bool termChecked_[3][3];  // the rotation terms whose double sums must be proved
  bool exactRotation_;      // no term needs proving: every partial sum is exact in double
  double largestRowSum_;    // of the magnitudes of a row's elements, a bound on |view| / |pen|
  double magnification_;
  double distance_;
  double shiftTerm_;  // (eyeOffset x pictureShift) / distance, the extended result rounded to double
  double scale_;      // projectionScale
  double xScale_;     // yAspect / screenDivisor, rounded to double
  double yScale_;     // xAspect / screenDivisor, rounded to double
  double centreX_;
  double centreY_;
};

// Clears the screen and draws both eye passes. Allocates nothing.
void drawFrame(const figure::Figure& figure, const ViewState& view, PenPosition& pen, const ScreenGeometry& geometry,
               std::int16_t& currentColour, platform::GraphicsKit& kit);

// Every point of the figure in list order for one eye (pass 1: left, 2: right).
void drawPass(FrameTarget& target, const figure::Figure& figure, std::int16_t eyeOffset, int pass);

// Projects one point the extended-precision way and moves or draws to it;
// returns its `next` link. drawPass gives the same result faster.
const figure::FigurePoint* drawPoint(FrameTarget& target, const figure::FigurePoint& point, std::int16_t eyeOffset,
                                     int pass);

// Maps a picture-plane position to a pixel. The horizontal scale uses the
// second aspect value and the vertical the first.
ScreenPoint mapToScreen(PicturePoint p, const ScreenGeometry& geometry);

// "L"/"l" draws a line into the pass's plane, "M"/"m" moves; any other
// command leaves the kit's current position where it is.
void plotPicturePoint(FrameTarget& target, PicturePoint p, std::int8_t command, int pass);
void plotScreenPoint(FrameTarget& target, ScreenPoint screen, std::int8_t command, int pass);

}  // namespace viewer
