// The batched projection's packed part for WebAssembly SIMD128, two
// doubles at a time like the SSE2 kernel. Each operation gives what the
// SSE2 one gives wherever the kernel uses its result: a truncation out of
// the 32-bit range saturates here where x86 gives 80000000h, but every such
// lane is also out of the range the kernel checks, and so never proved.
#include <wasm_simd128.h>

#include "viewer/batch_lanes.h"

namespace viewer {

namespace {

struct Simd128 {
  static constexpr std::size_t lanes = 2;
  static constexpr bool truncatesInPlace = false;
  using D = v128_t;
  using I = v128_t;  // two 32-bit integers in the low half
  using F = v128_t;  // two floats in the low half
  static D set(double value) { return wasm_f64x2_splat(value); }
  static D zero() { return wasm_f64x2_splat(0.0); }
  static D load(const double* from) { return wasm_v128_load(from); }
  static D add(D a, D b) { return wasm_f64x2_add(a, b); }
  static D sub(D a, D b) { return wasm_f64x2_sub(a, b); }
  static D mul(D a, D b) { return wasm_f64x2_mul(a, b); }
  static D div(D a, D b) { return wasm_f64x2_div(a, b); }
  static D abs(D value) { return wasm_f64x2_abs(value); }
  // minpd's a < b ? a : b, the second operand when either is NaN.
  static D min(D a, D b) { return wasm_f64x2_pmin(b, a); }
  static D andBits(D a, D b) { return wasm_v128_and(a, b); }
  static D lessThan(D a, D b) { return wasm_f64x2_lt(a, b); }
  static D notEqual(D a, D b) { return wasm_f64x2_ne(a, b); }
  static int equalMask(D a, D b) { return static_cast<int>(wasm_i64x2_bitmask(wasm_f64x2_eq(a, b))); }
  static int lessMask(D a, D b) { return static_cast<int>(wasm_i64x2_bitmask(wasm_f64x2_lt(a, b))); }
  static I truncate(D value) { return wasm_i32x4_trunc_sat_f64x2_zero(value); }
  static D widen(I value) { return wasm_f64x2_convert_low_i32x4(value); }
  static I setInt(std::int32_t value) { return wasm_i32x4_make(value, value, 0, 0); }
  static I loadInt(const std::int32_t* from) { return wasm_v128_load64_zero(from); }
  static void storeInt(std::int32_t* to, I value) { wasm_v128_store64_lane(to, value, 0); }
  static F loadFloats(const float* from) { return wasm_v128_load64_zero(from); }
  static I addInt(I a, I b) { return wasm_i32x4_add(a, b); }
  static I orInt(I a, I b) { return wasm_v128_or(a, b); }
  static I magnitudeBits(I value) { return wasm_v128_xor(value, wasm_i32x4_shr(value, 31)); }
  static std::int32_t orLanes(I value) { return wasm_i32x4_extract_lane(value, 0) | wasm_i32x4_extract_lane(value, 1); }
  static I wrap16(I value) { return wasm_i32x4_shr(wasm_i32x4_shl(value, 16), 16); }
  static F narrow(D value) { return wasm_f32x4_demote_f64x2_zero(value); }
  static D expand(F value) { return wasm_f64x2_promote_low_f32x4(value); }
  static int equalFloatMask(F a, F b) { return static_cast<int>(wasm_i32x4_bitmask(wasm_f32x4_eq(a, b))) & 3; }
  static I truncateFloat(F value) { return wasm_i32x4_trunc_sat_f32x4(value); }
  // The lanes whose float truncateFloat converted as x86 does: those below
  // 2^31 in magnitude (the conversion saturates, and gives 0 for NaN).
  static int convertedMask(F value, I) {
    return static_cast<int>(wasm_i32x4_bitmask(wasm_f32x4_lt(wasm_f32x4_abs(value), wasm_f32x4_splat(0x1p31F)))) & 3;
  }
  // x0 y0 x1 y1, the low 16 bits of each: each point's 32 bits hold its x
  // below its y.
  static void storePixels(unsigned char* to, I x, I y) {
    const I points = wasm_v128_or(wasm_v128_and(x, wasm_i32x4_splat(0xFFFF)), wasm_i32x4_shl(y, 16));
    wasm_v128_store64_lane(to, points, 0);
  }
};

}  // namespace

const LaneKernels wasmKernels{preparePens<Simd128>, projectLanes<Simd128>};

}  // namespace viewer
