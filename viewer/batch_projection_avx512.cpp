// The batched projection's packed part for processors with AVX-512F, eight
// doubles at a time; chosen at run time like the AVX2 one, from the same
// lane source (batch_lanes.h) and so under the same proof. Comparisons give
// mask registers here; where the lane source wants a lane of all ones, the
// mask is widened to one.
#include <immintrin.h>

#include "viewer/batch_lanes.h"

namespace viewer {

namespace {

struct Avx512 {
  static constexpr std::size_t lanes = 8;
  static constexpr bool truncatesInPlace = true;
  using D = __m512d;
  using I = __m256i;
  using F = __m256;
  static D set(double value) { return _mm512_set1_pd(value); }
  static D zero() { return _mm512_setzero_pd(); }
  static D add(D a, D b) { return _mm512_add_pd(a, b); }
  static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D div(D a, D b) { return _mm512_div_pd(a, b); }
  static D abs(D value) { return _mm512_abs_pd(value); }
  static D min(D a, D b) { return _mm512_min_pd(a, b); }
  static D andBits(D a, D b) {
    return _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
  }
  static D allOnesWhere(__mmask8 mask) { return _mm512_castsi512_pd(_mm512_maskz_set1_epi64(mask, -1)); }
  static D lessThan(D a, D b) { return allOnesWhere(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ)); }
  static D notEqual(D a, D b) { return allOnesWhere(_mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ)); }
  static int equalMask(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  static int lessMask(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static I truncate(D value) { return _mm512_cvttpd_epi32(value); }
  static D truncateInPlace(D value) { return _mm512_roundscale_pd(value, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static D widen(I value) { return _mm512_cvtepi32_pd(value); }
  static I setInt(std::int32_t value) { return _mm256_set1_epi32(value); }
  static I loadInt(const std::int32_t* from) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)); }
  static void storeInt(std::int32_t* to, I value) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value); }
  static F loadFloats(const float* from) { return _mm256_loadu_ps(from); }
  static I addInt(I a, I b) { return _mm256_add_epi32(a, b); }
  static I orInt(I a, I b) { return _mm256_or_si256(a, b); }
  // The magnitude for a value of 0 or more, one less below: what the sign
  // bits flip.
  static I magnitudeBits(I value) { return _mm256_xor_si256(value, _mm256_srai_epi32(value, 31)); }
  static std::int32_t orLanes(I value) {
    const __m128i halves = _mm_or_si128(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
    const __m128i pairs = _mm_or_si128(halves, _mm_unpackhi_epi64(halves, halves));
    return _mm_cvtsi128_si32(_mm_or_si128(pairs, _mm_shuffle_epi32(pairs, 1)));
  }
  static I wrap16(I value) { return _mm256_srai_epi32(_mm256_slli_epi32(value, 16), 16); }
  static F narrow(D value) { return _mm512_cvtpd_ps(value); }
  static D expand(F value) { return _mm512_cvtps_pd(value); }
  static int equalFloatMask(F a, F b) { return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ)); }
  static I truncateFloat(F value) { return _mm256_cvttps_epi32(value); }
  // The lanes whose float truncateFloat converted: all but those it gave
  // 80000000h, as it does for every float of 2^31 or more in magnitude and
  // for NaN.
  static int convertedMask(F, I truncated) {
    return ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(truncated, _mm256_set1_epi32(INT32_MIN)))) & 255;
  }
  // x0 y0 ... x7 y7, the low 16 bits of each: each point's 32 bits hold
  // its x below its y.
  static void storePixels(unsigned char* to, I x, I y) {
    const I points = _mm256_or_si256(_mm256_and_si256(x, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(y, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), points);
  }
};

}  // namespace

const LaneKernels avx512Kernels{preparePens<Avx512>, projectLanes<Avx512>};

}  // namespace viewer
