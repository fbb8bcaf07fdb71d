// The batched projection's packed part for processors with AVX2, four
// doubles at a time; chosen at run time, the build staying baseline x86-64.
// Only intrinsics and the kernel (internal linkage) are compiled here, so
// that no AVX2 copy of a shared inline function can be linked in for the
// baseline code.
#include <immintrin.h>

#include "viewer/batch_lanes.h"

namespace viewer {

namespace {

struct Avx2 {
  static constexpr std::size_t lanes = 4;
  static constexpr bool truncatesInPlace = true;
  using D = __m256d;
  using I = __m128i;
  using F = __m128;
  static D set(double value) { return _mm256_set1_pd(value); }
  static D zero() { return _mm256_setzero_pd(); }
  static D load(const double* from) { return _mm256_load_pd(from); }
  static D add(D a, D b) { return _mm256_add_pd(a, b); }
  static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D div(D a, D b) { return _mm256_div_pd(a, b); }
  static D abs(D value) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), value); }
  static D min(D a, D b) { return _mm256_min_pd(a, b); }
  static D andBits(D a, D b) { return _mm256_and_pd(a, b); }
  static D lessThan(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static D notEqual(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static int equalMask(D a, D b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ)); }
  static int lessMask(D a, D b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LT_OQ)); }
  static I truncate(D value) { return _mm256_cvttpd_epi32(value); }
  static D truncateInPlace(D value) { return _mm256_round_pd(value, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static D widen(I value) { return _mm256_cvtepi32_pd(value); }
  static I setInt(std::int32_t value) { return _mm_set1_epi32(value); }
  static I loadInt(const std::int32_t* from) { return _mm_load_si128(reinterpret_cast<const __m128i*>(from)); }
  static void storeInt(std::int32_t* to, I value) { _mm_store_si128(reinterpret_cast<__m128i*>(to), value); }
  static F loadFloats(const float* from) { return _mm_load_ps(from); }
  static I addInt(I a, I b) { return _mm_add_epi32(a, b); }
  static I orInt(I a, I b) { return _mm_or_si128(a, b); }
  // The magnitude for a value of 0 or more, one less below: what the sign
  // bits flip.
  static I magnitudeBits(I value) { return _mm_xor_si128(value, _mm_srai_epi32(value, 31)); }
  static std::int32_t orLanes(I value) {
    const I pairs = _mm_or_si128(value, _mm_unpackhi_epi64(value, value));
    return _mm_cvtsi128_si32(_mm_or_si128(pairs, _mm_shuffle_epi32(pairs, 1)));
  }
  static I wrap16(I value) { return _mm_srai_epi32(_mm_slli_epi32(value, 16), 16); }
  static F narrow(D value) { return _mm256_cvtpd_ps(value); }
  static D expand(F value) { return _mm256_cvtps_pd(value); }
  static int equalFloatMask(F a, F b) { return _mm_movemask_ps(_mm_cmpeq_ps(a, b)); }
  static I truncateFloat(F value) { return _mm_cvttps_epi32(value); }
  // The lanes whose float truncateFloat converted: all but those it gave
  // 80000000h, as it does for every float of 2^31 or more in magnitude and
  // for NaN.
  static int convertedMask(F, I truncated) {
    return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(truncated, _mm_set1_epi32(INT32_MIN)))) & 15;
  }
  // x0 y0 ... x3 y3, the low 16 bits of each: each point's 32 bits hold
  // its x below its y.
  static void storePixels(unsigned char* to, I x, I y) {
    const I points = _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(y, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), points);
  }
};

}  // namespace

const LaneKernels avx2Kernels{preparePens<Avx2>, projectLanes<Avx2>};

}  // namespace viewer
