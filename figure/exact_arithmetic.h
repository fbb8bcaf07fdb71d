// What the exact results of both programs stand on: IEEE float and double
// arithmetic done as written, and an extended type with the x87's 64-bit
// significand for the extended steps. Every file whose results depend on
// either includes this, so a build that breaks them fails to compile
// instead of drawing slightly different frames.
#pragma once

#include <limits>

#ifdef __FAST_MATH__
#error "Built with -ffast-math (or -Ofast): the figures, curves and frames would no longer be exact; build without it"
#endif

namespace figure {

// The extended steps are written in this type. On x86-64 it is the native
// long double, the x87's 80-bit format.
using Extended = long double;

}  // namespace figure

static_assert(std::numeric_limits<figure::Extended>::digits == 64,
              "long double must have the x87's 64-bit significand, as on x86-64 with GCC or Clang");
