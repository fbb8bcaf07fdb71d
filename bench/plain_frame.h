// The frame's non-exact limit, for the benchmarks only: the same stereo
// frame of the same figure into the same screen through the same line
// kit, projected as a plain frame would be, in floats eight points at a
// time with AVX2 and FMA, with no proof that any pixel equals the
// extended-precision one and no fallback. The exact frame is measured
// against it (frame_bench.cpp); the viewer never draws with it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen/graphics.h"
#include "viewer/display_setup.h"
#include "viewer/projection.h"
#include "viewer/view_state.h"

namespace figure {
struct Figure;
}

namespace bench {

// What the packed kernel reads and writes for a batch of 64 points.
struct PlainBatch {
  static constexpr std::size_t size = 64;
  alignas(32) float input[3][size];  // coordinates, or pens where `pensGiven`
  bool pensGiven = false;
  std::size_t count = 0;  // rounded up to a multiple of 8, the spare lanes copies of the last point
  alignas(32) platform::KitPoint screen[2][size];  // both eyes' pixels
};

struct PlainConstants {
  float orientation[3][3];
  float magnification;
  float distance;
  float eyeOffset[2];
  float shift[2];   // eye offset x picture shift / distance
  float xScale;     // projection scale x the x aspect's pixels a unit
  float yScale;     // the same for y, negated (y goes down)
  float centreX;
  float centreY;
};

// The kernel, in its own AVX2 + FMA file.
void plainProjectAvx2(const PlainConstants& constants, PlainBatch& batch);

// True where the processor has AVX2 and FMA.
bool plainFrameAvailable();

// Clears the screen and draws both passes as drawFrame does (the left eye
// in colour 4, the right in colour 1, runs of lines handed to
// GraphicsKit::linesTo, which skips a line to where the pen already is and
// writes one-step lines as their end pixel). Both eyes take the first
// pass's pens, which only changes figures that start with relative moves.
class PlainFrame {
 public:
  void draw(const figure::Figure& figure, const viewer::ViewState& view, viewer::PenPosition& pen,
            const viewer::ScreenGeometry& geometry, std::int16_t& currentColour, platform::GraphicsKit& kit);

 private:
  std::vector<platform::KitPoint> screen_[2];
  std::vector<std::int8_t> command_;
};

}  // namespace bench
