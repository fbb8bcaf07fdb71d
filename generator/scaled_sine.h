// The curve's coordinates are R sin(A) in extended precision, rounded to the
// nearest integer with halves to even. sinl is slow (its argument reduction
// is done in multiple precision for every argument), so the rounding is
// decided from a double-precision sine wherever that is provably enough.
#pragma once

#include <cstdint>
#include <optional>

#include "figure/exact_arithmetic.h"

namespace generator {

// rint(radius * sinl(angle)) as the extended-precision computation gives
// it, when a double-precision evaluation decides it; nothing when the value
// lies too close to a half-way point (or the angle is too large) for that,
// and the caller must compute it in extended precision.
std::optional<std::int32_t> decidedScaledSine(std::int16_t radius, figure::Extended angle);

}  // namespace generator
