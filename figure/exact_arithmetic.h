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

// FIGURE_SOFT_EXTENDED picks the software type on x86-64 too, for a test
// build of the viewer whose frames are compared with the native one's.
#if defined(__wasm__) || defined(__EMSCRIPTEN__) || defined(FIGURE_SOFT_EXTENDED)
#define FIGURE_EXTENDED_IN_SOFTWARE 1
#include "figure/soft_extended.h"
#endif

namespace figure {

// The extended steps are written in this type. On x86-64 it is the native
// long double, the x87's 80-bit format; WebAssembly's long double is a
// binary128, so there the x87's format comes in software, with the same
// results to the bit.
#ifdef FIGURE_EXTENDED_IN_SOFTWARE
using Extended = SoftExtended;
#else
using Extended = long double;
#endif

}  // namespace figure

static_assert(std::numeric_limits<figure::Extended>::digits == 64 &&
                  std::numeric_limits<figure::Extended>::max_exponent == 16384,
              "the extended type must be the x87's format: on x86-64 with GCC or Clang, long double is");
