// The plain frame's projection, eight floats at a time. Only intrinsics
// here, so that no AVX2 copy of a shared inline function is linked in for
// the baseline code.
#include <immintrin.h>

#include "bench/plain_frame.h"

namespace bench {

void plainProjectAvx2(const PlainConstants& c, PlainBatch& batch) {
  __m256 row[3][3];
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) row[i][k] = _mm256_set1_ps(c.orientation[i][k]);
  const __m256 magnification = _mm256_set1_ps(c.magnification);
  const __m256 distance = _mm256_set1_ps(c.distance);
  const __m256 one = _mm256_set1_ps(1.0F);
  const __m256 eye[2] = {_mm256_set1_ps(c.eyeOffset[0]), _mm256_set1_ps(c.eyeOffset[1])};
  const __m256 shift[2] = {_mm256_set1_ps(c.shift[0]), _mm256_set1_ps(c.shift[1])};
  const __m256 xScale = _mm256_set1_ps(c.xScale);
  const __m256 yScale = _mm256_set1_ps(c.yScale);
  const __m256 centreX = _mm256_set1_ps(c.centreX);
  const __m256 centreY = _mm256_set1_ps(c.centreY);
  constexpr int toZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
  for (std::size_t first = 0; first < batch.count; first += 8) {
    __m256 pen[3];
    for (std::size_t k = 0; k < 3; ++k) {
      const __m256 value = _mm256_load_ps(batch.input[k] + first);
      pen[k] = batch.pensGiven ? value : _mm256_round_ps(_mm256_mul_ps(value, magnification), toZero);
    }
    // Truncated after every term, as the figure's integer rotation is.
    __m256 view[3];
    for (std::size_t i = 0; i < 3; ++i) {
      const __m256 sum = _mm256_round_ps(_mm256_mul_ps(row[i][0], pen[0]), toZero);
      const __m256 twoTerms = _mm256_round_ps(_mm256_fmadd_ps(row[i][1], pen[1], sum), toZero);
      view[i] = _mm256_round_ps(_mm256_fmadd_ps(row[i][2], pen[2], twoTerms), toZero);
    }
    const __m256 reciprocal = _mm256_div_ps(one, _mm256_add_ps(view[1], distance));
    const __m256i y = _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_mul_ps(view[2], reciprocal), yScale, centreY));
    for (std::size_t e = 0; e < 2; ++e) {
      const __m256 picture = _mm256_fmsub_ps(_mm256_add_ps(view[0], eye[e]), reciprocal, shift[e]);
      const __m256i x = _mm256_cvttps_epi32(_mm256_fmadd_ps(picture, xScale, centreX));
      // x0 y0 ... x3 y3 in the low half, x4 y4 ... x7 y7 in the high one.
      const __m256i pixels = _mm256_packs_epi32(_mm256_unpacklo_epi32(x, y), _mm256_unpackhi_epi32(x, y));
      _mm256_store_si256(reinterpret_cast<__m256i*>(batch.screen[e] + first), pixels);
    }
  }
}

}  // namespace bench
