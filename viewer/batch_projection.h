// The frame's fast path: the points of one eye pass projected straight to
// pixels in double precision, each result kept only where it is proved to
// equal the extended-precision one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/batch_lanes.h"
#include "viewer/frame.h"
#include "viewer/projection.h"
#include "viewer/view_state.h"

namespace figure {
struct FigurePoint;
}

namespace viewer {

// The pens of a run of batches, kept from one frame for the next. From an
// absolute point on the pens depend only on the points and the
// magnification, so a batch whose points (compared bit for bit, commands
// included) and magnification are those of the same batch last time, all
// batches before it having matched too, has last time's pens.
class PenMemory {
 public:
  // The next batch is the first of the run; its first point is absolute.
  void restart() { next_ = 0; }

 private:
  friend class ScreenProjector;
  struct Record {
    double magnification;
    std::size_t count;
    float coordinate[3][LaneWork::size];
    std::int8_t command[LaneWork::size];
    std::int32_t pen[3][LaneWork::size];
  };
  std::vector<Record> records_;
  std::size_t next_ = 0;   // the record the next batch is compared with
  std::size_t valid_ = 0;  // records that follow on from the run's start
};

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
  // The same, giving the second eye's pixels as well; with `memory`, a
  // batch's pens are taken from it where they are known and kept in it
  // otherwise.
  const figure::FigurePoint* projectBatchForBothEyes(const figure::FigurePoint* first, PenPosition& pen, Batch& batch,
                                                     PenMemory* memory = nullptr) const;

 private:
  const figure::FigurePoint* project(const figure::FigurePoint* first, const figure::FigurePoint* stop,
                                     PenPosition& pen, Batch& batch, int eyes, PenMemory* memory) const;
  void walkPens(LaneWork& work, Batch& batch, PenPosition& pen) const;

  const ViewState& view_;
  const ScreenGeometry& geometry_;
  std::int16_t eyeOffset_[2];
  const LaneKernels* kernels_;
  LaneConstants constants_;
  double magnification_;
};

}  // namespace viewer
