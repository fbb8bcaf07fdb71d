#include "viewer/batch_projection.h"

#include <algorithm>
#include <array>
#include <cmath>

// The packed double arithmetic below is the x86-64 baseline; a target
// without it has no fast path written for it.
#if !defined(__SSE2__)
#error "the batched projection needs SSE2"
#endif
#include <emmintrin.h>

#include "figure/figure.h"
#include "viewer/trunc16.h"

namespace viewer {

// --- The double-precision path ---
//
// Products of a 16-bit integer or a float with a float are exact in double
// as in extended precision, so only sums and quotients can round
// differently. Two facts make the double results provable:
// - Truncating a sum: while |s| < 2^52 every integer near s is a double,
//   and the truncations of the double sum s and of the extended sum can
//   only differ when s has been rounded onto an integer from the side
//   nearer zero. That case is recognised and left to extended precision.
// - Rounding to float: when the double result z is within B of the
//   extended one, and z - B and z + B round to the same float, the
//   extended result rounds to that float as well. The bounds allow 2^-48
//   relative, many times the few roundings of either computation.
// The packed arithmetic that applies them is in batch_lanes.h.

namespace {

// SSE2: two doubles a lane set; the floats and 32-bit integers of a lane
// set sit in the low half of their registers.
struct Sse2 {
  static constexpr std::size_t lanes = 2;
  using D = __m128d;
  using I = __m128i;
  using F = __m128;
  static D set(double value) { return _mm_set1_pd(value); }
  static D zero() { return _mm_setzero_pd(); }
  static D load(const double* from) { return _mm_load_pd(from); }
  static D add(D a, D b) { return _mm_add_pd(a, b); }
  static D sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D div(D a, D b) { return _mm_div_pd(a, b); }
  static D abs(D value) { return _mm_andnot_pd(_mm_set1_pd(-0.0), value); }
  static int equalMask(D a, D b) { return _mm_movemask_pd(_mm_cmpeq_pd(a, b)); }
  static int lessMask(D a, D b) { return _mm_movemask_pd(_mm_cmplt_pd(a, b)); }
  static I truncate(D value) { return _mm_cvttpd_epi32(value); }
  static D widen(I value) { return _mm_cvtepi32_pd(value); }
  static I setInt(std::int32_t value) { return _mm_set1_epi32(value); }
  static I addInt(I a, I b) { return _mm_add_epi32(a, b); }
  static I wrap16(I value) { return _mm_srai_epi32(_mm_slli_epi32(value, 16), 16); }
  static F narrow(D value) { return _mm_cvtpd_ps(value); }
  static D expand(F value) { return _mm_cvtps_pd(value); }
  static int equalFloatMask(F a, F b) { return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) & 3; }
  static int floatInRangeMask(F value) {
    const F magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0F), value);
    return _mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(0x1p31F))) & 3;
  }
  static I truncateFloat(F value) { return _mm_cvttps_epi32(value); }
  // x0 y0 x1 y1 as 16-bit integers; the values are already 16-bit ones.
  static void storePixels(unsigned char* to, I x, I y) {
    const I pairs = _mm_unpacklo_epi32(x, y);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packs_epi32(pairs, pairs));
  }
};

// Truncation toward zero as the hardware does it: NaN, infinity and values
// out of range give 8000000000000000h, whose low 16 bits are 0, as trunc16
// gives.
inline std::int64_t truncate64(double value) { return _mm_cvttsd_si64(_mm_set_sd(value)); }

inline std::int16_t low16(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value)));
}

// A relative move truncates the extended sum P + x, x the coordinate times
// the magnification (exact in double too). For an integer P and the exact
// sum that is P + floor(x) where P + floor(x) >= 0 and one more below; the
// extended sum can only differ by rounding onto an integer, which it cannot
// when x lies farther from every integer than the sum's half unit in the
// last place, at most |P + x| 2^-64. Then a move is integer arithmetic:
// `whole` = floor(x), `fraction` whether x is not an integer.
inline bool integerStep(double x, std::int64_t& whole, std::int64_t& fraction) {
  if (!(std::fabs(x) < 0x1p40)) return false;
  const std::int64_t truncated = truncate64(x);
  whole = truncated - (x < static_cast<double>(truncated) ? 1 : 0);
  const double rest = x - static_cast<double>(whole);  // exact, in [0, 1)
  fraction = rest != 0.0 ? 1 : 0;
  // |P| <= 2^15; four times the bound, for the rounding of this test.
  return rest == 0.0 || std::min(rest, 1.0 - rest) > (32768.0 + std::fabs(x)) * 0x1p-62;
}

inline std::int16_t stepPen(std::int16_t from, std::int64_t whole, std::int64_t fraction) {
  const std::int64_t sum = from + whole;
  return low16(sum < 0 ? sum + fraction : sum);
}

// With an element 0 or of a magnitude from 2^-13 to below 2, a partial sum
// (an integer below 2^15 plus the term, so below 2^17, in steps of at least
// 2^-36) needs at most 53 bits: the double sum is exact and needs no check.
bool termIsExact(float element) {
  const float magnitude = std::fabs(element);
  return element == 0.0F || (magnitude >= 0x1p-13F && magnitude < 2.0F);
}

}  // namespace

void projectLanesSse2(LaneWork& work) { projectLanes<Sse2>(work); }

bool lanesAvailable(Lanes lanes) {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return lanes == Lanes::sse2 || avx2;
}

Lanes bestLanes() { return lanesAvailable(Lanes::avx2) ? Lanes::avx2 : Lanes::sse2; }

ScreenProjector::ScreenProjector(const ViewState& view, std::int16_t eyeOffset, const ScreenGeometry& geometry,
                                 Lanes lanes)
    : ScreenProjector(view, eyeOffset, eyeOffset, geometry, lanes) {}

ScreenProjector::ScreenProjector(const ViewState& view, std::int16_t eyeOffset, std::int16_t secondEyeOffset,
                                 const ScreenGeometry& geometry, Lanes lanes)
    : view_(view), geometry_(geometry), eyeOffset_{eyeOffset, secondEyeOffset} {
  using ld = long double;
  lanes_ = lanes == Lanes::avx2 && lanesAvailable(Lanes::avx2) ? projectLanesAvx2 : projectLanesSse2;
  LaneConstants& c = constants_;
  largestRowSum_ = 0.0;
  c.exactRotation = true;
  for (std::size_t i = 0; i < 3; ++i) {
    double rowSum = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      c.termChecked[i][k] = !termIsExact(view.orientation[i][k]);
      c.exactRotation = c.exactRotation && !c.termChecked[i][k];
      c.orientation[i][k] = view.orientation[i][k];
      rowSum += std::fabs(c.orientation[i][k]);
    }
    // A little more than the sum, to cover its own rounding.
    largestRowSum_ = std::max(largestRowSum_, rowSum * (1.0 + 0x1p-40));
  }
  magnification_ = view.magnification;
  for (std::size_t e = 0; e < 2; ++e) {
    c.eyeOffset[e] = eyeOffset_[e];
    c.shiftTerm[e] = static_cast<double>(static_cast<ld>(eyeOffset_[e]) * static_cast<ld>(view.pictureShift) /
                                         static_cast<ld>(view.distance));
  }
  c.distance = view.distance;
  c.scale = view.projectionScale;
  c.xScale = static_cast<double>(geometry.yAspect) / static_cast<double>(screenDivisor);
  c.yScale = static_cast<double>(geometry.xAspect) / static_cast<double>(screenDivisor);
  c.centreX = geometry.centreX;
  c.centreY = geometry.centreY;
}

const figure::FigurePoint* ScreenProjector::projectBatch(const figure::FigurePoint* first, PenPosition& pen,
                                                         Batch& batch, const figure::FigurePoint* stop) const {
  return project(first, stop, pen, batch, 1);
}

const figure::FigurePoint* ScreenProjector::projectBatchForBothEyes(const figure::FigurePoint* first, PenPosition& pen,
                                                                    Batch& batch) const {
  return project(first, nullptr, pen, batch, 2);
}

const figure::FigurePoint* ScreenProjector::project(const figure::FigurePoint* first, const figure::FigurePoint* stop,
                                                    PenPosition& pen, Batch& batch, int eyes) const {
  static_assert(batchSize == LaneWork::size);
  LaneWork work;
  // The pen, point by point: a relative point moves on from the one before.
  std::array<std::int16_t, 3> at = pen.p;
  int largestPen = 0;
  std::size_t count = 0;
  const figure::FigurePoint* point = first;
  for (; count < batchSize && point != stop && point != nullptr; ++count, point = point->next) {
    const double coordinate[3] = {point->x, point->y, point->z};
    if (isRelative(point->command)) {
      bool proved = true;
      std::array<std::int16_t, 3> moved;
      for (std::size_t i = 0; i < 3; ++i) {
        std::int64_t whole = 0;
        std::int64_t fraction = 0;
        proved &= integerStep(coordinate[i] * magnification_, whole, fraction);
        moved[i] = stepPen(at[i], whole, fraction);
      }
      if (!proved) {
        PenPosition extended{at};
        movePen(*point, view_, extended);
        moved = extended.p;
        ++batch.recomputed;
      }
      at = moved;
    } else {
      for (std::size_t i = 0; i < 3; ++i) at[i] = low16(truncate64(coordinate[i] * magnification_));
    }
    for (const std::int16_t value : at) largestPen = std::max(largestPen, std::abs(static_cast<int>(value)));
    work.penX[count] = at[0];
    work.penY[count] = at[1];
    work.penZ[count] = at[2];
    batch.command[count] = point->command;
  }
  pen.p = at;
  batch.count = count;
  if (count == 0) return point;

  // The last lane set's spare lanes are computed and thrown away.
  work.count = (count + 3) / 4 * 4;
  for (std::size_t n = count; n < work.count; ++n) {
    work.penX[n] = work.penX[count - 1];
    work.penY[n] = work.penY[count - 1];
    work.penZ[n] = work.penZ[count - 1];
  }
  // Below this bound no partial sum can leave 16 bits, so none needs wrapping.
  work.wraps = largestPen * largestRowSum_ >= 32767.0;
  work.eyes = eyes;
  work.constants = &constants_;
  // The spare lanes' pixels land in the batch beyond `count`.
  std::array<ScreenPoint, batchSize>* const results[2] = {&batch.screen, &batch.secondScreen};
  work.screen[0] = results[0]->data();
  work.screen[1] = results[1]->data();
  lanes_(work);

  for (int e = 0; e < eyes; ++e) {
    std::array<ScreenPoint, batchSize>& result = *results[e];
    for (std::size_t n = 0; n < count; ++n) {
      if (work.proved[e][n] != 0) continue;
      const PenPosition extended{{static_cast<std::int16_t>(work.penX[n]), static_cast<std::int16_t>(work.penY[n]),
                                  static_cast<std::int16_t>(work.penZ[n])}};
      result[n] = mapToScreen(projectPen(extended, eyeOffset_[e], view_), geometry_);
      ++batch.recomputed;
    }
  }
  return point;
}

}  // namespace viewer
