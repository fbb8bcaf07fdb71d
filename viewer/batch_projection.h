// The frame's fast path: the points of one eye pass projected straight to
// pixels in double precision, each result kept only where it is proved to
// equal the extended-precision one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "viewer/frame.h"
#include "viewer/projection.h"
#include "viewer/view_state.h"

namespace figure {
struct FigurePoint;
}

namespace viewer {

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

}  // namespace viewer
