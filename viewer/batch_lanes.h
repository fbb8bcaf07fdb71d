// The packed part of the batched projection, written once over a lane set
// V (two doubles with SSE2, four with AVX2) and compiled once per
// instruction set. The proofs are in batch_projection.cpp; every lane here
// only computes and records whether its result is proved.
//
// The kernel has internal linkage on purpose: each including file compiles
// it for its own instruction set, and no copy may stand in for another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace viewer {

// What stays the same for every batch of a pass.
struct LaneConstants {
  double orientation[3][3];
  bool termChecked[3][3];  // the rotation terms whose double sums must be proved
  bool exactRotation;      // no term needs proving
  std::int32_t eyeOffset[2];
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
  static constexpr std::size_t size = 64;  // a multiple of every lane count

  // Pens as doubles; `count` of them, then copies of the last up to a
  // multiple of four.
  alignas(32) double penX[size];
  alignas(32) double penY[size];
  alignas(32) double penZ[size];
  std::size_t count = 0;
  bool wraps = true;  // a partial sum may leave 16 bits
  int eyes = 1;       // 1 or 2
  const LaneConstants* constants = nullptr;

  // Pixels as 16-bit x, y pairs (four bytes a point), one array per eye,
  // written up to the padded count; `proved[eye][n]` is 1 where point n's
  // pixel is proved.
  void* screen[2] = {nullptr, nullptr};
  std::uint8_t proved[2][size];
};

void projectLanesSse2(LaneWork& work);
void projectLanesAvx2(LaneWork& work);

namespace {

constexpr double laneInt32Limit = 0x1p31;  // the packed conversions give 32-bit integers
constexpr double laneErrorFactor = 0x1p-48;

// The truncations of s = a + b for every lane, wrapped to 16 bits unless
// no partial sum can leave them. When checked, a lane whose truncation may
// not be the extended one loses its bit in `proved`.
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

// The floats of every lane where all values within the bound round alike.
template <class V>
inline typename V::F certainFloats(typename V::D x, typename V::D bound, int& proved) {
  const typename V::F low = V::narrow(V::sub(x, bound));
  const typename V::F high = V::narrow(V::add(x, bound));
  proved &= V::equalFloatMask(low, high);
  return high;
}

// The pixel coordinate of picture values, proved or not.
template <class V>
inline typename V::I pixelLanes(typename V::D picture, typename V::D bound, typename V::D screenScale,
                                typename V::D centre, int& proved) {
  const typename V::F pictureFloat = certainFloats<V>(picture, bound, proved);
  const typename V::D mapped = V::mul(V::expand(pictureFloat), screenScale);
  const typename V::D screen = V::add(mapped, centre);
  const typename V::D screenBound = V::mul(V::set(laneErrorFactor), V::add(V::abs(mapped), V::abs(screen)));
  const typename V::F screenFloat = certainFloats<V>(screen, screenBound, proved);
  proved &= V::floatInRangeMask(screenFloat);
  return V::wrap16(V::truncateFloat(screenFloat));
}

template <class V, bool checked, bool wrapped, int eyes>
void runLanes(LaneWork& work) {
  const LaneConstants& c = *work.constants;
  constexpr std::size_t n = V::lanes;
  constexpr int all = (1 << V::lanes) - 1;
  typename V::D row[3][3];
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) row[i][k] = V::set(c.orientation[i][k]);
  typename V::I eyeOffset[2];
  typename V::D shiftTerm[2];
  typename V::D shiftMagnitude[2];
  for (int e = 0; e < eyes; ++e) {
    eyeOffset[e] = V::setInt(c.eyeOffset[e]);
    shiftTerm[e] = V::set(c.shiftTerm[e]);
    shiftMagnitude[e] = V::abs(shiftTerm[e]);
  }
  const typename V::D one = V::set(1.0);
  const typename V::D distance = V::set(c.distance);
  const typename V::D scale = V::set(c.scale);
  const typename V::D negatedScale = V::set(-c.scale);
  const typename V::D factor = V::set(laneErrorFactor);
  const typename V::D scaledFactor = V::mul(factor, V::abs(scale));
  const typename V::D xScale = V::set(c.xScale);
  const typename V::D yScale = V::set(c.yScale);
  const typename V::D centreX = V::set(c.centreX);
  const typename V::D centreY = V::set(c.centreY);

  for (std::size_t first = 0; first < work.count; first += n) {
    int proved = all;
    // The rotation, truncated after every term; the first term is a
    // product alone, exact, and only its range matters.
    const typename V::D pen[3] = {V::load(work.penX + first), V::load(work.penY + first), V::load(work.penZ + first)};
    typename V::I view[3];
    typename V::D viewValue[3];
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
      view[i] = sum;
      viewValue[i] = sumValue;
    }

    // The screen's y and the depth's reciprocal do not depend on the eye.
    const typename V::D reciprocalDepth = V::div(one, V::add(viewValue[1], distance));
    const typename V::D pictureY = V::mul(V::mul(viewValue[2], reciprocalDepth), negatedScale);
    const typename V::I pixelY = pixelLanes<V>(pictureY, V::mul(factor, V::abs(pictureY)), yScale, centreY, proved);
    for (int e = 0; e < eyes; ++e) {
      int provedEye = proved;
      const typename V::D shifted = V::widen(V::wrap16(V::addInt(view[0], eyeOffset[e])));
      const typename V::D quotientX = V::mul(shifted, reciprocalDepth);
      const typename V::D difference = V::sub(quotientX, shiftTerm[e]);
      const typename V::D pictureX = V::mul(difference, scale);
      const typename V::D boundX =
          V::mul(scaledFactor, V::add(V::add(V::abs(quotientX), shiftMagnitude[e]), V::abs(difference)));
      const typename V::I pixelX = pixelLanes<V>(pictureX, boundX, xScale, centreX, provedEye);
      V::storePixels(static_cast<unsigned char*>(work.screen[e]) + 4 * first, pixelX, pixelY);
      for (std::size_t lane = 0; lane < n; ++lane)
        work.proved[e][first + lane] = static_cast<std::uint8_t>(provedEye >> lane & 1);
    }
  }
}

// The variant for the batch's rotation and range.
template <class V>
void projectLanes(LaneWork& work) {
  const bool checked = !work.constants->exactRotation;
  if (work.eyes == 2) {
    if (checked && work.wraps) return runLanes<V, true, true, 2>(work);
    if (checked) return runLanes<V, true, false, 2>(work);
    if (work.wraps) return runLanes<V, false, true, 2>(work);
    return runLanes<V, false, false, 2>(work);
  }
  if (checked && work.wraps) return runLanes<V, true, true, 1>(work);
  if (checked) return runLanes<V, true, false, 1>(work);
  if (work.wraps) return runLanes<V, false, true, 1>(work);
  return runLanes<V, false, false, 1>(work);
}

}  // namespace
}  // namespace viewer
