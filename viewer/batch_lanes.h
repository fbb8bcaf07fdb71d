// The packed part of the batched projection, written once over a lane set
// V (two doubles with SSE2, four with AVX2, eight with AVX-512) and compiled once per
// instruction set. The proofs are numbered in batch_projection.h; every
// lane here only computes and records whether its result is proved.
//
// The kernel has internal linkage on purpose: each including file compiles
// it for its own instruction set, and no copy may stand in for another.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace viewer {

// What stays the same for every batch of a pass.
struct LaneConstants {
  double orientation[3][3];
  bool termChecked[3][3];  // the rotation terms whose double sums must be proved
  bool exactRotation;      // no term needs proving
  double largestRowSum;    // of the magnitudes of a row's elements, a bound on |view| / |pen|
  std::int32_t eyeOffset[2];
  double largestEyeOffset;  // of the magnitudes of both
  double shiftTerm[2];  // (eyeOffset x pictureShift) / distance, the extended result rounded to double
  double distance;
  double scale;   // projectionScale
  double xScale;  // yAspect / screenDivisor, rounded to double
  double yScale;  // xAspect / screenDivisor, rounded to double
  double centreX;
  double centreY;
};

// One batch's input and output, laid out for packed loads.
struct LaneWork {
  static constexpr std::size_t size = 64;  // points a batch, one bit each in a 64-bit mask
  static constexpr std::size_t widestLanes = 8;  // every lane count divides it, and it divides size

  // The points' coordinates as read; `count` of them, then copies of the
  // last up to a multiple of widestLanes.
  alignas(32) float coordinate[3][size];
  std::size_t count = 0;
  double magnification = 0.0;
  bool anyRelative = true;  // false: only the absolute pens are needed

  // From preparePens, per coordinate: the absolute pen, the low 16 bits of
  // the truncated product, where `absoluteMask` has the point's bit (the
  // product within 32 bits); the relative move's floor and whether it has a
  // fraction, where `stepMask` has the point's bit (the integer step is
  // proved).
  alignas(32) std::int32_t absolute[3][size];
  alignas(32) std::int32_t whole[3][size];
  alignas(32) std::int32_t fraction[3][size];
  std::uint64_t absoluteMask = 0;
  std::uint64_t stepMask = 0;

  // The pens the rotation turns, up to the padded count, and the or of
  // their magnitude bits (fact 6), or -1 until projectLanes has found it.
  alignas(32) std::int32_t pen[3][size];
  // The rows the kernel reads the pens from: `pen`, or pens kept from last
  // frame where they are (aligned as `pen` is).
  const std::int32_t (*pens)[size] = pen;
  std::int32_t penBits = -1;
  int eyes = 1;  // 1 or 2
  const LaneConstants* constants = nullptr;

  // Pixels as 16-bit x, y pairs (four bytes a point), one array per eye,
  // written up to the padded count; `provedMask[eye]` has bit n where point
  // n's pixel is proved.
  void* screen[2] = {nullptr, nullptr};
  std::uint64_t provedMask[2] = {0, 0};
};

// The two stages of a batch on one instruction set.
struct LaneKernels {
  void (*preparePens)(LaneWork& work);
  void (*projectLanes)(LaneWork& work);
};

extern const LaneKernels sse2Kernels;
extern const LaneKernels avx2Kernels;
extern const LaneKernels avx512Kernels;
extern const LaneKernels wasmKernels;  // WebAssembly SIMD128, in the browser build

namespace {

constexpr double laneInt32Limit = 0x1p31;  // the packed conversions give 32-bit integers
constexpr double laneErrorFactor = 0x1p-48;  // fact 8

// The truncations of s = a + b for every lane, wrapped to 16 bits unless
// no partial sum can leave them (fact 6). When checked, a lane whose
// truncation may not be the extended one loses its bit in `proved` (fact 4).
template <class V, bool checked, bool wrapped>
inline typename V::I truncateLaneSums(typename V::D a, typename V::D b, typename V::D s, int& proved) {
  const typename V::I whole = V::truncate(s);
  if constexpr (checked) {
    const typename V::D error = V::sub(b, V::sub(s, a));
    const int onInteger = V::equalMask(V::widen(whole), s);
    const int inward = V::lessMask(V::mul(error, s), V::zero());
    const int inRange = V::lessMask(V::abs(s), V::set(laneInt32Limit));
    proved &= inRange & ~(onInteger & inward);
  }
  if constexpr (wrapped) return V::wrap16(whole);
  return whole;
}

// The same kept in doubles, for lane sets that truncate in place, while no
// partial sum is wrapped (each then lies within 16 bits, or is unproved).
template <class V, bool checked>
inline typename V::D truncateLaneSumsInPlace(typename V::D a, typename V::D b, typename V::D s, int& proved) {
  const typename V::D whole = V::truncateInPlace(s);
  if constexpr (checked) {
    const typename V::D error = V::sub(b, V::sub(s, a));
    const int onInteger = V::equalMask(whole, s);
    const int inward = V::lessMask(V::mul(error, s), V::zero());
    const int inRange = V::lessMask(V::abs(s), V::set(laneInt32Limit));
    proved &= inRange & ~(onInteger & inward);
  }
  return whole;
}

// The floats of every lane where all values within the bound round alike
// (fact 7).
template <class V>
inline typename V::F certainFloats(typename V::D x, typename V::D bound, int& proved) {
  const typename V::F low = V::narrow(V::sub(x, bound));
  const typename V::F high = V::narrow(V::add(x, bound));
  proved &= V::equalFloatMask(low, high);
  return high;
}

// The pixel coordinate of picture values, proved or not (facts 8, 9 and
// 11), as a 32-bit truncation whose low 16 bits are the pixel; `centreBound`
// is 2^-48 |centre|.
template <class V>
inline typename V::I pixelLanes(typename V::D picture, typename V::D bound, typename V::D screenScale,
                                typename V::D centre, typename V::D centreBound, int& proved) {
  const typename V::F pictureFloat = certainFloats<V>(picture, bound, proved);
  const typename V::D mapped = V::mul(V::expand(pictureFloat), screenScale);
  const typename V::D screen = V::add(mapped, centre);
  const typename V::D screenBound = V::add(V::mul(V::set(2 * laneErrorFactor), V::abs(mapped)), centreBound);
  const typename V::F screenFloat = certainFloats<V>(screen, screenBound, proved);
  const typename V::I pixel = V::truncateFloat(screenFloat);
  proved &= V::convertedMask(screenFloat, pixel);
  return pixel;
}

template <class V, bool checked, bool wrapped, int eyes>
void runLanes(LaneWork& work) {
  const LaneConstants& c = *work.constants;
  work.provedMask[0] = 0;
  work.provedMask[1] = 0;
  constexpr std::size_t n = V::lanes;
  constexpr int all = (1 << V::lanes) - 1;
  typename V::D row[3][3];
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) row[i][k] = V::set(c.orientation[i][k]);
  typename V::I eyeOffset[2];
  typename V::D eyeOffsetValue[2];
  typename V::D shiftTerm[2];
  typename V::D shiftMagnitude[2];
  for (int e = 0; e < eyes; ++e) {
    eyeOffset[e] = V::setInt(c.eyeOffset[e]);
    eyeOffsetValue[e] = V::set(c.eyeOffset[e]);
    shiftTerm[e] = V::set(c.shiftTerm[e]);
    shiftMagnitude[e] = V::abs(shiftTerm[e]);
  }
  const typename V::D one = V::set(1.0);
  const typename V::D distance = V::set(c.distance);
  const typename V::D scale = V::set(c.scale);
  const typename V::D negatedScale = V::set(-c.scale);
  const typename V::D factor = V::set(laneErrorFactor);
  const typename V::D doubledScaledFactor = V::set(2 * laneErrorFactor * std::fabs(c.scale));  // fact 11
  const typename V::D xScale = V::set(c.xScale);
  const typename V::D yScale = V::set(c.yScale);
  const typename V::D centreX = V::set(c.centreX);
  const typename V::D centreY = V::set(c.centreY);
  const typename V::D centreXBound = V::set(laneErrorFactor * std::fabs(c.centreX));
  const typename V::D centreYBound = V::set(laneErrorFactor * std::fabs(c.centreY));

  for (std::size_t first = 0; first < work.count; first += n) {
    int proved = all;
    // The rotation, truncated after every term; the first term is a
    // product alone, exact (fact 1), and only its range matters.
    const typename V::D pen[3] = {V::widen(V::loadInt(work.pens[0] + first)),
                                  V::widen(V::loadInt(work.pens[1] + first)),
                                  V::widen(V::loadInt(work.pens[2] + first))};
    typename V::I view0;  // the first row's sum as an integer, where the eye's offset wraps with it
    typename V::D viewValue[3];
    if constexpr (!wrapped && V::truncatesInPlace) {
      // Kept in doubles, unwrapped (fact 6).
      for (std::size_t i = 0; i < 3; ++i) {
        const auto truncate = [&](std::size_t k, typename V::D a, typename V::D b, typename V::D s) {
          if constexpr (checked) {
            if (c.termChecked[i][k]) return truncateLaneSumsInPlace<V, true>(a, b, s, proved);
          }
          return truncateLaneSumsInPlace<V, false>(a, b, s, proved);
        };
        const typename V::D product = V::mul(pen[0], row[i][0]);
        typename V::D sum = truncate(0, V::zero(), product, product);
        for (std::size_t k = 1; k < 3; ++k) {
          const typename V::D term = V::mul(pen[k], row[i][k]);
          sum = truncate(k, sum, term, V::add(sum, term));
        }
        viewValue[i] = sum;
      }
    } else {
      for (std::size_t i = 0; i < 3; ++i) {
        const auto truncate = [&](std::size_t k, typename V::D a, typename V::D b, typename V::D s) {
          if constexpr (checked) {
            if (c.termChecked[i][k]) return truncateLaneSums<V, true, wrapped>(a, b, s, proved);
          }
          return truncateLaneSums<V, false, wrapped>(a, b, s, proved);
        };
        const typename V::D product = V::mul(pen[0], row[i][0]);
        typename V::I sum = truncate(0, V::zero(), product, product);
        typename V::D sumValue = V::widen(sum);
        for (std::size_t k = 1; k < 3; ++k) {
          const typename V::D term = V::mul(pen[k], row[i][k]);
          sum = truncate(k, sumValue, term, V::add(sumValue, term));
          sumValue = V::widen(sum);
        }
        if (i == 0) view0 = sum;
        viewValue[i] = sumValue;
      }
    }

    // The screen's y and the depth's reciprocal do not depend on the eye.
    const typename V::D reciprocalDepth = V::div(one, V::add(viewValue[1], distance));
    const typename V::D pictureY = V::mul(V::mul(viewValue[2], reciprocalDepth), negatedScale);
    const typename V::I pixelY =
        pixelLanes<V>(pictureY, V::mul(factor, V::abs(pictureY)), yScale, centreY, centreYBound, proved);
    for (int e = 0; e < eyes; ++e) {
      int provedEye = proved;
      // Unwrapped, the eye's offset cannot wrap either (fact 6), and the
      // sum of the two integers is exact.
      typename V::D shifted;
      if constexpr (wrapped)
        shifted = V::widen(V::wrap16(V::addInt(view0, eyeOffset[e])));
      else
        shifted = V::add(viewValue[0], eyeOffsetValue[e]);
      const typename V::D quotientX = V::mul(shifted, reciprocalDepth);
      const typename V::D difference = V::sub(quotientX, shiftTerm[e]);
      const typename V::D pictureX = V::mul(difference, scale);
      const typename V::D boundX = V::mul(doubledScaledFactor, V::add(V::abs(quotientX), shiftMagnitude[e]));
      const typename V::I pixelX = pixelLanes<V>(pictureX, boundX, xScale, centreX, centreXBound, provedEye);
      V::storePixels(static_cast<unsigned char*>(work.screen[e]) + 4 * first, pixelX, pixelY);
      work.provedMask[e] |= static_cast<std::uint64_t>(provedEye) << first;
    }
  }
}

// The pens' inputs for every point, absolute or relative, the command
// deciding later which is used: an absolute pen (fact 2) and a relative
// move's floor and fraction, proved where x = coordinate x magnification
// (exact, fact 1) lies far enough from every integer (fact 3).
template <class V, bool relative>
void preparePensFor(LaneWork& work) {
  constexpr std::size_t n = V::lanes;
  const typename V::D magnification = V::set(work.magnification);
  const typename V::D one = V::set(1.0);
  const typename V::D int32Limit = V::set(laneInt32Limit);
  const typename V::D stepLimit = V::set(0x1p30);
  const typename V::D penLimit = V::set(32768.0);
  const typename V::D roundingFactor = V::set(0x1p-62);
  std::uint64_t absoluteMask = 0;
  std::uint64_t stepMask = 0;
  for (std::size_t first = 0; first < work.count; first += n) {
    int absoluteBits = (1 << V::lanes) - 1;
    int stepBits = absoluteBits;
    for (std::size_t k = 0; k < 3; ++k) {
      const typename V::D x = V::mul(V::expand(V::loadFloats(work.coordinate[k] + first)), magnification);
      const typename V::D magnitude = V::abs(x);
      const typename V::I truncated = V::truncate(x);
      absoluteBits &= V::lessMask(magnitude, int32Limit);
      V::storeInt(work.absolute[k] + first, V::wrap16(truncated));
      if constexpr (!relative) continue;
      const typename V::D towardZero = V::widen(truncated);
      const typename V::D floor = V::sub(towardZero, V::andBits(V::lessThan(x, towardZero), one));
      const typename V::D rest = V::sub(x, floor);  // in [0, 1], within 2^-54 (fact 3)
      const typename V::D fraction = V::andBits(V::notEqual(rest, V::zero()), one);
      V::storeInt(work.whole[k] + first, V::truncate(floor));
      V::storeInt(work.fraction[k] + first, V::truncate(fraction));
      const typename V::D distance = V::min(rest, V::sub(one, rest));
      const typename V::D rounding = V::mul(V::add(penLimit, magnitude), roundingFactor);
      stepBits &= V::lessMask(magnitude, stepLimit) & (V::equalMask(rest, V::zero()) | V::lessMask(rounding, distance));
    }
    absoluteMask |= static_cast<std::uint64_t>(absoluteBits) << first;
    stepMask |= static_cast<std::uint64_t>(stepBits) << first;
  }
  work.absoluteMask = absoluteMask;
  work.stepMask = relative ? stepMask : 0;
}

template <class V>
void preparePens(LaneWork& work) {
  if (work.anyRelative) return preparePensFor<V, true>(work);
  preparePensFor<V, false>(work);
}

// The variant for the batch's rotation and range.
template <class V>
void projectLanes(LaneWork& work) {
  // Below this bound no partial sum can leave 16 bits, so none needs
  // wrapping (fact 6). The sign bits flipped give a bound on each pen's
  // magnitude less one, and or-ing them a bound on the largest.
  if (work.penBits < 0) {
    typename V::I magnitudes = V::setInt(0);
    for (std::size_t first = 0; first < work.count; first += V::lanes)
      for (std::size_t k = 0; k < 3; ++k)
        magnitudes = V::orInt(magnitudes, V::magnitudeBits(V::loadInt(work.pens[k] + first)));
    work.penBits = V::orLanes(magnitudes);
  }
  const bool wraps =
      (work.penBits + 1.0) * work.constants->largestRowSum + work.constants->largestEyeOffset >= 32767.0;
  const bool checked = !work.constants->exactRotation;
  if (work.eyes == 2) {
    if (checked && wraps) return runLanes<V, true, true, 2>(work);
    if (checked) return runLanes<V, true, false, 2>(work);
    if (wraps) return runLanes<V, false, true, 2>(work);
    return runLanes<V, false, false, 2>(work);
  }
  if (checked && wraps) return runLanes<V, true, true, 1>(work);
  if (checked) return runLanes<V, true, false, 1>(work);
  if (wraps) return runLanes<V, false, true, 1>(work);
  return runLanes<V, false, false, 1>(work);
}

}  // namespace
}  // namespace viewer
