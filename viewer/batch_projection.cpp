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

namespace {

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

constexpr double exactIntegerLimit = 0x1p52;
constexpr double int32Limit = 0x1p31;  // the packed conversions give 32-bit integers
constexpr double errorFactor = 0x1p-48;

// Truncation toward zero as the hardware does it: NaN, infinity and values
// out of range give 8000000000000000h, whose low 16 bits are 0, as trunc16
// gives.
inline std::int64_t truncate64(double value) { return _mm_cvttsd_si64(_mm_set_sd(value)); }

inline std::int16_t low16(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value)));
}

// Whether truncating the double sum s = a + b gives what truncating the
// extended sum gives; a is an integer.
inline bool truncatesAlike(double a, double b, double s) {
  // The rounding error of s; exact in the one case where it is used, s an
  // integer below 2^52.
  const double error = b - (s - a);
  const bool onInteger = static_cast<double>(truncate64(s)) == s;
  return std::fabs(s) < exactIntegerLimit && !(onInteger && error * s < 0.0);
}

// With an element 0 or of a magnitude from 2^-13 to below 2, a partial sum
// (an integer below 2^15 plus the term, so below 2^17, in steps of at least
// 2^-36) needs at most 53 bits: the double sum is exact and needs no check.
bool termIsExact(float element) {
  const float magnitude = std::fabs(element);
  return element == 0.0F || (magnitude >= 0x1p-13F && magnitude < 2.0F);
}

// Two 32-bit lanes reduced to their low 16 bits, sign-extended.
inline __m128i wrap16(__m128i value) { return _mm_srai_epi32(_mm_slli_epi32(value, 16), 16); }

inline __m128d absolute(__m128d value) { return _mm_andnot_pd(_mm_set1_pd(-0.0), value); }

// Both lanes' truncations of s = a + b, wrapped to 16 bits unless the
// caller has shown that no partial sum leaves 16 bits. When checked, a
// lane whose truncation may not be the extended one loses its bit in
// `proved`.
template <bool checked, bool wrapped>
inline __m128i truncateSum(__m128d a, __m128d b, __m128d s, int& proved) {
  const __m128i whole = _mm_cvttpd_epi32(s);
  if constexpr (checked) {
    const __m128d error = _mm_sub_pd(b, _mm_sub_pd(s, a));
    const __m128d onInteger = _mm_cmpeq_pd(_mm_cvtepi32_pd(whole), s);
    const __m128d inward = _mm_cmplt_pd(_mm_mul_pd(error, s), _mm_setzero_pd());
    const __m128d inRange = _mm_cmplt_pd(absolute(s), _mm_set1_pd(int32Limit));
    proved &= _mm_movemask_pd(_mm_andnot_pd(_mm_and_pd(onInteger, inward), inRange));
  }
  if constexpr (wrapped) return wrap16(whole);
  return whole;
}

// The view coordinates of `count` points (rounded up to pairs) from their
// pens, the rotation truncated after every term. When `checked`, the terms
// marked in `termChecked` are proved, the others being exact.
template <bool checked, bool wrapped>
void rotatePairs(std::size_t count, const double* penX, const double* penY, const double* penZ,
                 const __m128d (&row)[3][3], const bool (&termChecked)[3][3], std::int32_t* viewX, double* viewY,
                 double* viewZ, int* provedPair) {
  for (std::size_t n = 0; n < count; n += 2) {
    int proved = 3;  // one bit per lane
    const __m128d pen[3] = {_mm_load_pd(penX + n), _mm_load_pd(penY + n), _mm_load_pd(penZ + n)};
    __m128i view[3];
    __m128d viewValue[3];
    for (std::size_t i = 0; i < 3; ++i) {
      const auto truncate = [&](std::size_t k, __m128d a, __m128d b, __m128d s) {
        if constexpr (checked) {
          if (termChecked[i][k]) return truncateSum<true, wrapped>(a, b, s, proved);
        }
        return truncateSum<false, wrapped>(a, b, s, proved);
      };
      // The first term is a product alone: exact, and only its range matters.
      const __m128d product = _mm_mul_pd(pen[0], row[i][0]);
      __m128i sum = truncate(0, _mm_setzero_pd(), product, product);
      __m128d sumValue = _mm_cvtepi32_pd(sum);
      for (std::size_t k = 1; k < 3; ++k) {
        const __m128d term = _mm_mul_pd(pen[k], row[i][k]);
        const __m128d total = _mm_add_pd(sumValue, term);
        sum = truncate(k, sumValue, term, total);
        sumValue = _mm_cvtepi32_pd(sum);
      }
      view[i] = sum;
      viewValue[i] = sumValue;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(viewX + n), view[0]);
    _mm_store_pd(viewY + n, viewValue[1]);
    _mm_store_pd(viewZ + n, viewValue[2]);
    provedPair[n / 2] = proved;
  }
}

// The floats of two lanes of x and two of y, where every value within
// the bound rounds alike: x in the low half, y in the high half.
inline __m128 certainFloats(__m128d x, __m128d boundX, __m128d y, __m128d boundY, int& proved) {
  const __m128 low = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(x, boundX)), _mm_cvtpd_ps(_mm_sub_pd(y, boundY)));
  const __m128 high = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(x, boundX)), _mm_cvtpd_ps(_mm_add_pd(y, boundY)));
  const int same = _mm_movemask_ps(_mm_cmpeq_ps(low, high));
  proved &= same & (same >> 2);
  return high;
}

// trunc16 of four floats; a lane pair loses its bit when either value is
// 2^31 or more.
inline __m128i truncateFloats(__m128 value, int& proved) {
  const __m128 inRange = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0F), value), _mm_set1_ps(0x1p31F));
  const int same = _mm_movemask_ps(inRange);
  proved &= same & (same >> 2);
  return wrap16(_mm_cvttps_epi32(value));
}

}  // namespace

ScreenProjector::ScreenProjector(const ViewState& view, std::int16_t eyeOffset, const ScreenGeometry& geometry)
    : view_(view), geometry_(geometry), eyeOffset_(eyeOffset) {
  using ld = long double;
  largestRowSum_ = 0.0;
  exactRotation_ = true;
  for (std::size_t i = 0; i < 3; ++i) {
    double rowSum = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      termChecked_[i][k] = !termIsExact(view.orientation[i][k]);
      exactRotation_ = exactRotation_ && !termChecked_[i][k];
      orientation_[i][k] = view.orientation[i][k];
      rowSum += std::fabs(orientation_[i][k]);
    }
    // A little more than the sum, to cover its own rounding.
    largestRowSum_ = std::max(largestRowSum_, rowSum * (1.0 + 0x1p-40));
  }
  magnification_ = view.magnification;
  distance_ = view.distance;
  shiftTerm_ = static_cast<double>(static_cast<ld>(eyeOffset) * static_cast<ld>(view.pictureShift) /
                                   static_cast<ld>(view.distance));
  scale_ = view.projectionScale;
  xScale_ = static_cast<double>(geometry.yAspect) / static_cast<double>(screenDivisor);
  yScale_ = static_cast<double>(geometry.xAspect) / static_cast<double>(screenDivisor);
  centreX_ = geometry.centreX;
  centreY_ = geometry.centreY;
}

const figure::FigurePoint* ScreenProjector::projectBatch(const figure::FigurePoint* first, PenPosition& pen,
                                                         Batch& batch) const {
  // The pen, point by point: a relative point moves on from the one before.
  alignas(16) std::array<double, batchSize> penX;
  alignas(16) std::array<double, batchSize> penY;
  alignas(16) std::array<double, batchSize> penZ;
  std::array<std::int16_t, 3> at = pen.p;
  std::size_t count = 0;
  const figure::FigurePoint* point = first;
  for (; count < batchSize && point != nullptr; ++count, point = point->next) {
    const double coordinate[3] = {point->x, point->y, point->z};
    if (isRelative(point->command)) {
      bool proved = true;
      std::array<std::int16_t, 3> moved;
      for (std::size_t i = 0; i < 3; ++i) {
        const double from = at[i];
        const double step = coordinate[i] * magnification_;
        const double sum = from + step;
        proved &= truncatesAlike(from, step, sum);
        moved[i] = low16(truncate64(sum));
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
    penX[count] = at[0];
    penY[count] = at[1];
    penZ[count] = at[2];
    batch.command[count] = point->command;
  }
  pen.p = at;
  batch.count = count;

  if (count % 2 != 0) {  // the pair's second lane is computed and thrown away
    penX[count] = penX[count - 1];
    penY[count] = penY[count - 1];
    penZ[count] = penZ[count - 1];
  }
  __m128d largest = _mm_setzero_pd();
  for (std::size_t n = 0; n < count; n += 2) {
    largest = _mm_max_pd(largest, absolute(_mm_load_pd(&penX[n])));
    largest = _mm_max_pd(largest, absolute(_mm_load_pd(&penY[n])));
    largest = _mm_max_pd(largest, absolute(_mm_load_pd(&penZ[n])));
  }
  const double largestPen = std::max(_mm_cvtsd_f64(largest), _mm_cvtsd_f64(_mm_unpackhi_pd(largest, largest)));
  __m128d row[3][3];
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) row[i][k] = _mm_set1_pd(orientation_[i][k]);
  alignas(16) std::array<std::int32_t, batchSize> viewX;
  alignas(16) std::array<double, batchSize> viewY;
  alignas(16) std::array<double, batchSize> viewZ;
  std::array<int, batchSize / 2> provedPair;
  // Below this bound no partial sum can leave 16 bits, so none needs wrapping.
  const bool wraps = largestPen * largestRowSum_ >= 32767.0;
  if (!exactRotation_ && wraps) {
    rotatePairs<true, true>(count, penX.data(), penY.data(), penZ.data(), row, termChecked_, viewX.data(), viewY.data(),
                            viewZ.data(), provedPair.data());
  } else if (!exactRotation_) {
    rotatePairs<true, false>(count, penX.data(), penY.data(), penZ.data(), row, termChecked_, viewX.data(),
                             viewY.data(), viewZ.data(), provedPair.data());
  } else if (wraps) {
    rotatePairs<false, true>(count, penX.data(), penY.data(), penZ.data(), row, termChecked_, viewX.data(),
                             viewY.data(), viewZ.data(), provedPair.data());
  } else {
    rotatePairs<false, false>(count, penX.data(), penY.data(), penZ.data(), row, termChecked_, viewX.data(),
                              viewY.data(), viewZ.data(), provedPair.data());
  }

  const __m128i eyeOffset = _mm_set1_epi32(eyeOffset_);
  const __m128d distance = _mm_set1_pd(distance_);
  const __m128d shiftTerm = _mm_set1_pd(shiftTerm_);
  const __m128d scale = _mm_set1_pd(scale_);
  const __m128d negatedScale = _mm_set1_pd(-scale_);
  const __m128d scaledFactor = _mm_set1_pd(errorFactor * std::fabs(scale_));
  const __m128d shiftMagnitude = _mm_set1_pd(std::fabs(shiftTerm_));
  const __m128d factor = _mm_set1_pd(errorFactor);
  const __m128d xScale = _mm_set1_pd(xScale_);
  const __m128d yScale = _mm_set1_pd(yScale_);
  const __m128d centreX = _mm_set1_pd(centreX_);
  const __m128d centreY = _mm_set1_pd(centreY_);
  for (std::size_t n = 0; n < count; n += 2) {
    int proved = provedPair[n / 2];
    const __m128i view0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&viewX[n]));
    const __m128d view1 = _mm_load_pd(&viewY[n]);
    const __m128d view2 = _mm_load_pd(&viewZ[n]);

    const __m128d shifted = _mm_cvtepi32_pd(wrap16(_mm_add_epi32(view0, eyeOffset)));
    const __m128d reciprocalDepth = _mm_div_pd(_mm_set1_pd(1.0), _mm_add_pd(view1, distance));
    const __m128d quotientX = _mm_mul_pd(shifted, reciprocalDepth);
    const __m128d difference = _mm_sub_pd(quotientX, shiftTerm);
    const __m128d pictureX = _mm_mul_pd(difference, scale);
    const __m128d boundX =
        _mm_mul_pd(scaledFactor, _mm_add_pd(_mm_add_pd(absolute(quotientX), shiftMagnitude), absolute(difference)));
    const __m128d pictureY = _mm_mul_pd(_mm_mul_pd(view2, reciprocalDepth), negatedScale);
    const __m128d boundY = _mm_mul_pd(factor, absolute(pictureY));
    const __m128 picture = certainFloats(pictureX, boundX, pictureY, boundY, proved);

    const __m128d mappedX = _mm_mul_pd(_mm_cvtps_pd(picture), xScale);
    const __m128d screenX = _mm_add_pd(mappedX, centreX);
    const __m128d mappedY = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(picture, picture)), yScale);
    const __m128d screenY = _mm_add_pd(mappedY, centreY);
    const __m128 onScreen =
        certainFloats(screenX, _mm_mul_pd(factor, _mm_add_pd(absolute(mappedX), absolute(screenX))), screenY,
                      _mm_mul_pd(factor, _mm_add_pd(absolute(mappedY), absolute(screenY))), proved);
    // x0 x1 y0 y1 as 32-bit integers, then x0 y0 x1 y1 as 16-bit ones: two
    // ScreenPoints. An odd batch's last pair writes one point too many,
    // which stays unused.
    const __m128i pixels = truncateFloats(onScreen, proved);
    const __m128i interleaved = _mm_unpacklo_epi32(pixels, _mm_unpackhi_epi64(pixels, pixels));
    const __m128i packed = _mm_packs_epi32(interleaved, interleaved);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&batch.screen[n]), packed);

    if (proved != 3) {
      for (std::size_t lane = 0; lane < 2 && n + lane < count; ++lane) {
        if ((proved >> lane & 1) != 0) continue;
        const PenPosition extended{{static_cast<std::int16_t>(penX[n + lane]),
                                    static_cast<std::int16_t>(penY[n + lane]),
                                    static_cast<std::int16_t>(penZ[n + lane])}};
        batch.screen[n + lane] = mapToScreen(projectPen(extended, eyeOffset_, view_), geometry_);
        ++batch.recomputed;
      }
    }
  }
  return point;
}

}  // namespace viewer
