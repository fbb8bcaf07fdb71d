// The viewer's one conversion from floating point to a screen or pen
// integer: truncate toward zero through a 64-bit integer and keep the low
// 16 bits, so that values outside -32768..32767 wrap modulo 65536.
#pragma once

#include <cmath>
#include <cstdint>

#include "figure/exact_arithmetic.h"
#include "figure/wrap16.h"

namespace viewer {

// 2^63: the first magnitude whose truncation no longer fits a signed 64-bit
// integer (-2^63 itself still fits).
inline constexpr figure::Extended int64Limit = 0x1p63;

// A NaN, an infinity or a value whose truncation does not fit 64 bits gives
// 0, the low 16 bits of the x87's "integer indefinite" 8000000000000000h.
// The range check keeps the C++ conversion defined for every input.
inline std::int16_t trunc16(figure::Extended value) {
  if (!(value >= -int64Limit && value < int64Limit)) return 0;
  const auto whole = static_cast<std::int64_t>(value);
  return figure::wrap16(whole);
}

// The 16-bit two's-complement sum, wrapping as the 16-bit registers did.
inline std::int16_t add16(std::int16_t a, std::int16_t b) { return figure::wrap16(std::int32_t{a} + b); }

}  // namespace viewer
