// The frame's fast path: the points of one eye pass projected straight to
// pixels in double precision, each result kept only where it is proved to
// equal the extended-precision one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "viewer/batch_lanes.h"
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
// precision, several points at once, and keeps a result only where it is
// proved to equal the extended-precision one; any other point is
// recomputed the extended-precision way.
//
// Both eyes see the same pens once they are set by an absolute point, so
// the projector can also give a second eye's pixels from the same pens and
// rotation.
class ScreenProjector {
 public:
  static constexpr std::size_t batchSize = 64;

  struct Batch {
    std::array<ScreenPoint, batchSize> screen;
    std::array<ScreenPoint, batchSize> secondScreen;  // the second eye's, from projectBatchForBothEyes
    std::array<std::int8_t, batchSize> command;
    std::size_t count = 0;
    std::size_t recomputed = 0;  // pens and pixels that needed extended precision, counted since the batch was made
  };

  ScreenProjector(const ViewState& view, std::int16_t eyeOffset, const ScreenGeometry& geometry,
                  Lanes lanes = bestLanes());
  ScreenProjector(const ViewState& view, std::int16_t eyeOffset, std::int16_t secondEyeOffset,
                  const ScreenGeometry& geometry, Lanes lanes = bestLanes());

  // Projects up to batchSize points from `first` on, and not `stop` or any
  // after it, moving the pen through them; returns the point after the last
  // one taken.
  const figure::FigurePoint* projectBatch(const figure::FigurePoint* first, PenPosition& pen, Batch& batch,
                                          const figure::FigurePoint* stop = nullptr) const;
  // The same, giving the second eye's pixels as well.
  const figure::FigurePoint* projectBatchForBothEyes(const figure::FigurePoint* first, PenPosition& pen,
                                                     Batch& batch) const;

 private:
  const figure::FigurePoint* project(const figure::FigurePoint* first, const figure::FigurePoint* stop,
                                     PenPosition& pen, Batch& batch, int eyes) const;

  const ViewState& view_;
  const ScreenGeometry& geometry_;
  std::int16_t eyeOffset_[2];
  const LaneKernels* kernels_;
  LaneConstants constants_;
  double magnification_;
};

}  // namespace viewer
