#include "viewer/batch_projection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

// The packed double arithmetic below is the x86-64 baseline; a target
// without it has no fast path written for it.
#if !defined(__SSE2__)
#error "the batched projection needs SSE2"
#endif
#include <emmintrin.h>

#include "figure/exact_arithmetic.h"
#include "figure/figure.h"
#include "figure/wrap16.h"
#include "viewer/trunc16.h"

namespace viewer {

// The double-precision path; its proof is numbered in batch_projection.h,
// the packed arithmetic that applies it in batch_lanes.h.

namespace {

// SSE2: two doubles a lane set; the floats and 32-bit integers of a lane
// set sit in the low half of their registers.
struct Sse2 {
  static constexpr std::size_t lanes = 2;
  static constexpr bool truncatesInPlace = false;  // no rounding instruction before SSE4.1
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
  static D min(D a, D b) { return _mm_min_pd(a, b); }
  static D andBits(D a, D b) { return _mm_and_pd(a, b); }
  static D lessThan(D a, D b) { return _mm_cmplt_pd(a, b); }
  static D notEqual(D a, D b) { return _mm_cmpneq_pd(a, b); }
  static int equalMask(D a, D b) { return _mm_movemask_pd(_mm_cmpeq_pd(a, b)); }
  static int lessMask(D a, D b) { return _mm_movemask_pd(_mm_cmplt_pd(a, b)); }
  static I truncate(D value) { return _mm_cvttpd_epi32(value); }
  static D widen(I value) { return _mm_cvtepi32_pd(value); }
  static I setInt(std::int32_t value) { return _mm_set1_epi32(value); }
  static I loadInt(const std::int32_t* from) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)); }
  static void storeInt(std::int32_t* to, I value) { _mm_storel_epi64(reinterpret_cast<__m128i*>(to), value); }
  static F loadFloats(const float* from) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
  }
  static I addInt(I a, I b) { return _mm_add_epi32(a, b); }
  static I orInt(I a, I b) { return _mm_or_si128(a, b); }
  // The magnitude for a value of 0 or more, one less below: what the sign
  // bits flip.
  static I magnitudeBits(I value) { return _mm_xor_si128(value, _mm_srai_epi32(value, 31)); }
  static std::int32_t orLanes(I value) { return _mm_cvtsi128_si32(_mm_or_si128(value, _mm_shuffle_epi32(value, 1))); }
  static I wrap16(I value) { return _mm_srai_epi32(_mm_slli_epi32(value, 16), 16); }
  static F narrow(D value) { return _mm_cvtpd_ps(value); }
  static D expand(F value) { return _mm_cvtps_pd(value); }
  static int equalFloatMask(F a, F b) { return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) & 3; }
  static I truncateFloat(F value) { return _mm_cvttps_epi32(value); }
  // The lanes whose float truncateFloat converted: all but those it gave
  // 80000000h, as it does for every float of 2^31 or more in magnitude and
  // for NaN.
  static int convertedMask(F, I truncated) {
    return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(truncated, _mm_set1_epi32(INT32_MIN)))) & 3;
  }
  // x0 y0 x1 y1, the low 16 bits of each: each point's 32 bits hold its x
  // below its y.
  static void storePixels(unsigned char* to, I x, I y) {
    const I points = _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(y, 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), points);
  }
};

// Truncation toward zero as the hardware does it: NaN, infinity and values
// out of range give 8000000000000000h, whose low 16 bits are 0, as trunc16
// gives (fact 2).
#ifdef __EMSCRIPTEN__
// Emscripten's emulation of the instruction is not exact near -2^32.
inline std::int64_t truncate64(double value) {
  if (!(std::fabs(value) < 0x1p63)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}
#else
inline std::int64_t truncate64(double value) { return _mm_cvttsd_si64(_mm_set_sd(value)); }
#endif

// The mask of a batch's first `count` points.
std::uint64_t firstPoints(std::size_t count) {
  static_assert(ScreenProjector::batchSize == 64, "one bit a point in a 64-bit mask");
  return count == ScreenProjector::batchSize ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Point n of a batch, for the extended-precision path.
figure::FigurePoint pointAt(const LaneWork& work, const ScreenProjector::Batch& batch, std::size_t n) {
  figure::FigurePoint point;
  point.x = work.coordinate[0][n];
  point.y = work.coordinate[1][n];
  point.z = work.coordinate[2][n];
  point.command = batch.command[n];
  return point;
}

// Whether every partial sum with this element is exact in double (fact 5).
bool termIsExact(float element) {
  const float magnitude = std::fabs(element);
  return element == 0.0F || (magnitude >= 0x1p-13F && magnitude < 2.0F);
}

}  // namespace

const LaneKernels sse2Kernels{preparePens<Sse2>, projectLanes<Sse2>};

bool lanesAvailable(Lanes lanes) {
#ifdef __EMSCRIPTEN__
  // WebAssembly gets the two-lane kernel from its SSE2 emulation (SIMD128).
  return lanes == Lanes::sse2;
#else
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  static const bool avx512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  switch (lanes) {
    case Lanes::sse2:
      return true;
    case Lanes::avx2:
      return avx2;
    case Lanes::avx512:
      return avx512;
  }
  return false;
#endif
}

Lanes bestLanes() {
  if (lanesAvailable(Lanes::avx512)) return Lanes::avx512;
  return lanesAvailable(Lanes::avx2) ? Lanes::avx2 : Lanes::sse2;
}

ScreenProjector::ScreenProjector(const ViewState& view, std::int16_t eyeOffset, const ScreenGeometry& geometry,
                                 Lanes lanes)
    : ScreenProjector(view, eyeOffset, eyeOffset, geometry, lanes) {}

ScreenProjector::ScreenProjector(const ViewState& view, std::int16_t eyeOffset, std::int16_t secondEyeOffset,
                                 const ScreenGeometry& geometry, Lanes lanes)
    : view_(view), geometry_(geometry), eyeOffset_{eyeOffset, secondEyeOffset} {
  using ld = figure::Extended;
#ifdef __EMSCRIPTEN__
  static_cast<void>(lanes);
  kernels_ = &wasmKernels;
#else
  kernels_ = &sse2Kernels;
  if (lanesAvailable(lanes) && lanes == Lanes::avx2) kernels_ = &avx2Kernels;
  if (lanesAvailable(lanes) && lanes == Lanes::avx512) kernels_ = &avx512Kernels;
#endif
  LaneConstants& c = constants_;
  c.largestRowSum = 0.0;
  c.exactRotation = true;
  for (std::size_t i = 0; i < 3; ++i) {
    double rowSum = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      c.termChecked[i][k] = !termIsExact(view.orientation[i][k]);
      c.exactRotation = c.exactRotation && !c.termChecked[i][k];
      c.orientation[i][k] = view.orientation[i][k];
      rowSum += std::fabs(c.orientation[i][k]);
    }
    // A little more than the sum, to cover its own rounding (fact 6).
    c.largestRowSum = std::max(c.largestRowSum, rowSum * (1.0 + 0x1p-40));
  }
  magnification_ = view.magnification;
  c.largestEyeOffset = std::max(std::abs(eyeOffset_[0]), std::abs(eyeOffset_[1]));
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
  return project(first, stop, pen, batch, 1, nullptr);
}

const figure::FigurePoint* ScreenProjector::projectBatchForBothEyes(const figure::FigurePoint* first, PenPosition& pen,
                                                                    Batch& batch, PenMemory* memory) const {
  return project(first, nullptr, pen, batch, 2, memory);
}

// The pens of a batch's points, from `pen` on, moving it.
void ScreenProjector::walkPens(LaneWork& work, Batch& batch, PenPosition& pen) const {
  const std::size_t count = batch.count;
  work.magnification = magnification_;
  kernels_->preparePens(work);

  // The pen, point by point: a relative point moves on from the one before.
  std::array<std::int32_t, 3> at{pen.p[0], pen.p[1], pen.p[2]};
  const std::uint64_t all = firstPoints(count);
  const bool eachOnItsOwn = !work.anyRelative && (work.absoluteMask & all) == all;
  if (eachOnItsOwn) {
    // Only absolute points whose pens the lanes have given.
    for (std::size_t k = 0; k < 3; ++k) {
      std::copy_n(work.absolute[k], count, work.pen[k]);
      at[k] = work.absolute[k][count - 1];
    }
  }
  for (std::size_t n = 0; n < count && !eachOnItsOwn; ++n) {
    const std::uint64_t bit = std::uint64_t{1} << n;
    if (isRelative(batch.command[n])) {
      if ((work.stepMask & bit) != 0) {
        for (std::size_t k = 0; k < 3; ++k) {
          // One more below zero: the fraction where the sign bit is set
          // (fact 3).
          const std::int32_t sum = at[k] + work.whole[k][n];
          at[k] = static_cast<std::int16_t>(sum + (work.fraction[k][n] & (sum >> 31)));
        }
      } else {
        const figure::FigurePoint moved = pointAt(work, batch, n);
        PenPosition extended{
            {static_cast<std::int16_t>(at[0]), static_cast<std::int16_t>(at[1]), static_cast<std::int16_t>(at[2])}};
        movePen(moved, view_, extended);
        for (std::size_t k = 0; k < 3; ++k) at[k] = extended.p[k];
        ++batch.recomputed;
      }
    } else if ((work.absoluteMask & bit) != 0) {
      for (std::size_t k = 0; k < 3; ++k) at[k] = work.absolute[k][n];
    } else {
      for (std::size_t k = 0; k < 3; ++k)
        at[k] = figure::wrap16(truncate64(work.coordinate[k][n] * magnification_));
    }
    for (std::size_t k = 0; k < 3; ++k) work.pen[k][n] = at[k];
  }
  pen.p = {static_cast<std::int16_t>(at[0]), static_cast<std::int16_t>(at[1]), static_cast<std::int16_t>(at[2])};
  for (std::size_t n = count; n < work.count; ++n)
    for (std::size_t k = 0; k < 3; ++k) work.pen[k][n] = work.pen[k][count - 1];
}

const figure::FigurePoint* ScreenProjector::project(const figure::FigurePoint* first, const figure::FigurePoint* stop,
                                                    PenPosition& pen, Batch& batch, int eyes, PenMemory* memory) const {
  static_assert(batchSize == LaneWork::size);
  LaneWork work;
  // The points' coordinates and commands, in list order.
  std::size_t count = 0;
  bool anyRelative = false;
  const figure::FigurePoint* point = first;
  while (count < batchSize && point != stop && point != nullptr) {
    // A run of points linked in storage order, as a loaded figure's are,
    // is found by comparing each link with the address after it: those
    // loads do not wait for one another as following the links would.
    std::size_t run = 1;
    while (count + run < batchSize && point[run - 1].next == point + run && point + run != stop) ++run;
    std::size_t n = 0;
    // Four points at a time: each one's x, y, z and command word (the
    // command in its low byte) as a row, turned into columns.
    static_assert(offsetof(figure::FigurePoint, command) == 3 * sizeof(float));
    for (; n + 4 <= run; n += 4, count += 4) {
      __m128 rows[4];
      for (std::size_t k = 0; k < 4; ++k) rows[k] = _mm_loadu_ps(reinterpret_cast<const float*>(point + n + k));
      _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
      for (std::size_t k = 0; k < 3; ++k) _mm_storeu_ps(work.coordinate[k] + count, rows[k]);
      const __m128i commands = _mm_srai_epi32(_mm_slli_epi32(_mm_castps_si128(rows[3]), 24), 24);
      anyRelative |= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(commands, _mm_set1_epi32('Z')))) != 0;
      const auto four = static_cast<std::uint32_t>(
          _mm_cvtsi128_si32(_mm_packs_epi16(_mm_packs_epi32(commands, commands), _mm_setzero_si128())));
      std::memcpy(batch.command.data() + count, &four, sizeof four);
    }
    for (; n < run; ++n, ++count) {
      work.coordinate[0][count] = point[n].x;
      work.coordinate[1][count] = point[n].y;
      work.coordinate[2][count] = point[n].z;
      batch.command[count] = point[n].command;
      anyRelative |= isRelative(point[n].command);
    }
    point = point[run - 1].next;
  }
  batch.count = count;
  work.anyRelative = anyRelative;
  if (count == 0) return point;
  // The last lane set's spare lanes are computed and thrown away.
  constexpr std::size_t widest = LaneWork::widestLanes;
  work.count = (count + widest - 1) / widest * widest;
  for (std::size_t n = count; n < work.count; ++n)
    for (std::size_t k = 0; k < 3; ++k) work.coordinate[k][n] = work.coordinate[k][count - 1];
  // Pens known from last frame (fact 10).
  PenMemory::Record* record = nullptr;
  if (memory != nullptr && !memory->keeping_) memory = nullptr;
  if (memory != nullptr) {
    if (memory->next_ < memory->valid_) record = &memory->records_[memory->next_];
    const auto sameBits = [](const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; };
    // A full batch's three coordinate rows are compared as one block.
    static_assert(sizeof record->coordinate == sizeof work.coordinate);
    const auto sameCoordinates = [&] {
      if (count == batchSize) return sameBits(record->coordinate, work.coordinate, sizeof work.coordinate);
      return sameBits(record->coordinate[0], work.coordinate[0], count * sizeof(float)) &&
             sameBits(record->coordinate[1], work.coordinate[1], count * sizeof(float)) &&
             sameBits(record->coordinate[2], work.coordinate[2], count * sizeof(float));
    };
    const bool known = record != nullptr && record->count == count && record->magnification == magnification_ &&
                       sameBits(record->command, batch.command.data(), count) && sameCoordinates();
    if (known) {
      work.pens = record->pen;
      work.penBits = record->penBits;
      pen.p = {static_cast<std::int16_t>(record->pen[0][count - 1]), static_cast<std::int16_t>(record->pen[1][count - 1]),
               static_cast<std::int16_t>(record->pen[2][count - 1])};
    } else {
      walkPens(work, batch, pen);
      if (memory->records_.size() <= memory->next_) memory->records_.resize(memory->next_ + 1);
      record = &memory->records_[memory->next_];
      record->magnification = magnification_;
      record->count = count;
      std::memcpy(record->command, batch.command.data(), count);
      std::memcpy(record->coordinate, work.coordinate, sizeof work.coordinate);
      std::memcpy(record->pen, work.pen, sizeof work.pen);
      memory->valid_ = memory->next_ + 1;
    }
    ++memory->next_;
  } else {
    walkPens(work, batch, pen);
  }

  work.eyes = eyes;
  work.constants = &constants_;
  // The spare lanes' pixels land in the batch beyond `count`.
  std::array<ScreenPoint, batchSize>* const results[2] = {&batch.screen, &batch.secondScreen};
  work.screen[0] = results[0]->data();
  work.screen[1] = results[1]->data();
  kernels_->projectLanes(work);
  if (record != nullptr) record->penBits = work.penBits;

  const std::uint64_t all = firstPoints(count);
  for (int e = 0; e < eyes; ++e) {
    for (std::uint64_t unproved = ~work.provedMask[e] & all; unproved != 0; unproved &= unproved - 1) {
      const auto n = static_cast<std::size_t>(__builtin_ctzll(unproved));
      const PenPosition extended{{static_cast<std::int16_t>(work.pens[0][n]),
                                  static_cast<std::int16_t>(work.pens[1][n]),
                                  static_cast<std::int16_t>(work.pens[2][n])}};
      (*results[e])[n] = mapToScreen(projectPen(extended, eyeOffset_[e], view_), geometry_);
      ++batch.recomputed;
    }
  }
  return point;
}

}  // namespace viewer
