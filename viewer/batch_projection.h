// The frame's fast path: the points of one eye pass projected straight to
// pixels in double precision, each result kept only where it is proved to
// equal the extended-precision one.
//
// The proof, cited by number where each fact is used. One double operation
// rounds by at most 2^-53 of its result, one extended operation by at most
// 2^-64 of its own; "the reference" is projectPoint and mapToScreen.
//
// 1. Exact products. A 16-bit integer times a float needs at most 16 + 24 =
//    40 significant bits, a float times a float 48: both are exact in double
//    as in extended precision. The pens' coordinate x magnification, the
//    rotation's pen x element and the screen's aspect x picture float are
//    the same numbers on both paths; only sums and quotients can differ.
// 2. Absolute pens. trunc16 of x (the same x, fact 1) is the low 16 bits of
//    x truncated toward zero. Below 2^31 in magnitude the packed 32-bit
//    truncation gives it; beyond, the scalar 64-bit one, whose answer for
//    NaN and values out of range, 8000000000000000h, has the low 16 bits 0,
//    as trunc16 gives.
// 3. Relative pens. A pen P (|P| <= 2^15) moves to trunc(P + x), the sum
//    rounded once in extended precision. For the exact sum that is
//    P + floor(x) where P + floor(x) >= 0 and one more below. The extended
//    sum differs only by rounding onto an integer, which it cannot when x
//    lies farther from every integer than the sum's half unit in the last
//    place, at most (2^15 + |x|) 2^-64. The test asks for more than
//    (32768 + |x|) 2^-62, four times that: the rest of x above its floor
//    (|x| < 2^30) is computed within 2^-54, under 2^-7 of any distance that
//    passes, and the test's own product rounds by 2^-53. An integer x
//    makes the sum exact.
// 4. Truncated sums. While |s| < 2^31 (the packed conversions' range) every
//    integer near s is a double, so rounding the exact sum a + b to either
//    precision cannot cross an integer, only land on one; the truncation
//    then differs from the exact sum's only where the rounding lands on an
//    integer from the side nearer zero. An extended sum landing so is within
//    2^-64 |s| of that integer, and the double sum rounds to it too. So
//    where the double sum is not an integer reached from inside, both
//    truncations are the exact sum's. With a an integer (0 or a truncated
//    partial sum) s - a is exact, and the error b - (s - a) has the sign of
//    the exact one: from inside is error x s < 0.
// 5. Exact terms. With an element 0 or of a magnitude in [2^-13, 2), a
//    partial sum (an integer of at most 2^15 plus a term below 2^16, so
//    below 2^17, in steps of at least 2^(-13-23) = 2^-36) needs at most 53
//    bits: its double sum is exact and fact 4 needs no check; a rotation of
//    only such elements needs none at all.
// 6. No wrap. Each partial sum of a row, and its truncation, is at most
//    max|pen| x (the row's sum of |element|) in magnitude. The row sums are
//    taken 1 + 2^-40 above their computed values (two roundings of 2^-53),
//    the pens' bound from their sign-flipped bits plus one; while that
//    product plus the larger eye offset's magnitude (rounded twice more) is
//    below 32767, no sum leaves 16 bits, the reference's wrap after every
//    term changes nothing and the sums may be kept unwrapped; nor does the
//    first row's sum plus an eye's offset (add16), so that sum is the exact
//    double sum of the two integers. Unwrapped, rounding toward zero in
//    doubles (AVX2) is the 32-bit truncation.
// 7. Floats by a bound. If the double result z is within E of the extended
//    one y, and B >= E + 2^-53 (|z| + B), then the doubles z - B and z + B,
//    each rounded, still lie on either side of y; rounding to float is
//    monotone, so where they round to the same float, y rounds to it too.
// 8. Why 2^-48 bounds the error. Each checked value z is the end of one
//    chain of roundings, and S is the sum of magnitudes the check names:
//    - picture y = v2 (1 / (v1 + d)) (-scale): four double roundings, three
//      extended (the reference divides), S = |picture y|;
//    - picture x = (shifted / (v1 + d) - shift) scale, the shift being
//      eyeOffset x pictureShift / distance, its extended value rounded to
//      double: six double roundings (the shift's among them), five
//      extended, S = |scale| (|shifted / (v1 + d)| + |shift| +
//      |difference|);
//    - screen = picture float x (aspect / 38100) + centre: three double
//      roundings (the scale's own among them), two extended, S = |mapped| +
//      |screen|.
//    Every rounding's error reaches z unscaled relative to S (no value here
//    comes near the double's underflow), so E < 6.01 x 2^-53 S, and with
//    the 2^-53 (|z| + B) of fact 7 under 2^-50 S. B = 2^-48 S (computed in
//    double, a few more roundings of B alone) gives fact 7 with four times
//    room, and any B of at least 2^-48 (1 - 2^-50) S nearly as much (fact
//    11). A division by zero or an overflow gives an infinity or NaN, which
//    no float range check passes.
// 9. Pixels. A float screen value below 2^31 in magnitude truncates in 32
//    bits as trunc16 does in 64 (fact 2): the pixel is the low 16 bits of
//    that 32-bit truncation. Larger ones are left to the reference. The
//    packed truncation gives 80000000h for every float it cannot convert
//    (2^31 or more in magnitude, NaN) and, of the others, for -2^31 alone,
//    so a lane whose truncation is not 80000000h was below 2^31.
// 10. Kept pens. From an absolute point on the pens depend only on the
//    points and the magnification, not on the eye or the rotation: both
//    eyes share them, and a batch whose points and magnification match last
//    frame's, after a run of matching batches from an absolute point, has
//    last frame's pens.
// 11. Cheaper sums of magnitudes. A rounded sum or difference is at most
//    (1 + 2^-53) times the sum of its operands' magnitudes. So for picture
//    x, |difference| <= (1 + 2^-53)(|shifted / (v1 + d)| + |shift|), and
//    S' = 2 |scale| (|shifted / (v1 + d)| + |shift|) has S' >= (1 - 2^-53) S;
//    for the screen, |screen| <= (1 + 2^-53)(|mapped| + |centre|), and
//    S' = 2 |mapped| + |centre| likewise. The bounds are computed as
//    (2^-47 |scale|) (|quotient| + |shift|) and 2^-47 |mapped| + 2^-48
//    |centre|: the products by powers of two are exact, and the one or two
//    roundings left lose at most 2^-52 of B, so B >= 2^-48 (1 - 2^-52) S'
//    >= 2^-48 (1 - 2^-50) S.
// Anything not proved is recomputed the reference's way.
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

// The packed instruction sets the fast path can run on.
enum class Lanes {
  sse2,  // two doubles at a time; every x86-64 processor has it
  avx2,    // four at a time, where the processor has it
  avx512,  // eight at a time, where the processor has AVX-512F
};

bool lanesAvailable(Lanes lanes);
Lanes bestLanes();

// The pens of a run of batches, kept from one frame for the next (fact
// 10): a batch whose points (compared bit for bit, commands included) and
// magnification are those of the same batch last time, all batches before
// it having matched too, has last time's pens.
class PenMemory {
 public:
  // The next batch is the first of the run; its first point is absolute.
  // `batches`, how many the run may have, lets the records be made at
  // once rather than moved as they grow. Records are written from the
  // second run on: a lone frame (a snapshot run, a thumbnail) would never
  // read them, and writing them touched a page for every 2.5 batches.
  void restart(std::size_t batches = 0) {
    next_ = 0;
    keeping_ = runs_ > 0;
    ++runs_;
    if (records_.capacity() < batches) records_.reserve(batches);
  }

 private:
  friend class ScreenProjector;
  struct Record {
    double magnification;
    std::size_t count;
    float coordinate[3][LaneWork::size];
    std::int8_t command[LaneWork::size];
    alignas(32) std::int32_t pen[3][LaneWork::size];  // read by the kernels where it is
    std::int32_t penBits;  // LaneWork::penBits of those pens
  };
  std::vector<Record> records_;
  std::size_t next_ = 0;   // the record the next batch is compared with
  std::size_t valid_ = 0;  // records that follow on from the run's start
  std::size_t runs_ = 0;
  bool keeping_ = false;
};

// Projects the points of one eye pass straight to pixels, a batch of
// consecutive points at a time, giving the same pixels and pen as
// projectPoint followed by mapToScreen, bit for bit. It computes in double
// precision, several points at once, and keeps a result only where it is
// proved to equal the extended-precision one; any other point is
// recomputed the extended-precision way.
//
// Both eyes see the same pens once they are set by an absolute point (fact
// 10), so the projector can also give a second eye's pixels from the same pens and
// rotation.
class ScreenProjector {
 public:
  static constexpr std::size_t batchSize = LaneWork::size;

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
