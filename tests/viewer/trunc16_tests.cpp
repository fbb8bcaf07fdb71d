#include "viewer/trunc16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/extended_oracle.h"

namespace viewer {
namespace {

struct Trunc16Case {
  long double value;
  std::int16_t expected;
};

constexpr long double two63 = 9223372036854775808.0L;
constexpr long double infinity = std::numeric_limits<long double>::infinity();

const Trunc16Case trunc16Cases[] = {
    {0.0L, 0},
    {-0.0L, 0},
    {0.999L, 0},
    {-0.999L, 0},  // toward zero, not down
    {3.7L, 3},
    {-3.7L, -3},
    {32767.99L, 32767},
    {32768.0L, -32768},  // wraps modulo 65536
    {-32768.5L, -32768},
    {-32769.0L, 32767},
    {65536.0L, 0},
    {65537.25L, 1},
    {-65537.25L, -1},
    {1e10L, -7168},      // 10^10 = 152587 * 65536 + 58368
    {two63 - 0.5L, -1},  // largest value below 2^63: truncates to 2^63 - 1
    {-two63, 0},         // fits exactly: 8000000000000000h has low bits 0
    {-two63 + 3.0L, 3},
    {two63 / 2 + 7.0L, 7},
    {two63, 0},  // no longer fits 64 bits
    {-two63 - 2.0L, 0},
    {1e30L, 0},
    {-1e4000L, 0},
    {infinity, 0},
    {-infinity, 0},
    {std::numeric_limits<long double>::quiet_NaN(), 0},
    {-std::numeric_limits<long double>::quiet_NaN(), 0},
    {std::numeric_limits<long double>::denorm_min(), 0},
};

// The viewer's extended type holding a native value (the same bits, where
// the viewer is built with the software type).
figure::Extended extended(long double value) {
#ifdef FIGURE_EXTENDED_IN_SOFTWARE
  return support::fromNative(value);
#else
  return value;
#endif
}

TEST(Trunc16, EdgeTable) {
  for (const Trunc16Case& c : trunc16Cases)
    EXPECT_EQ(trunc16(extended(c.value)), c.expected) << static_cast<double>(c.value);
}

// Slow reference: exact truncation, then the remainder modulo 65536 moved
// into -32768..32767.
std::int16_t referenceTrunc16(long double value) {
  long double rest = std::fmod(std::trunc(value), 65536.0L);
  if (rest < 0) rest += 65536.0L;
  if (rest >= 32768.0L) rest -= 65536.0L;
  return static_cast<std::int16_t>(rest);
}

TEST(Trunc16, MatchesModularReferenceAcrossSeveralWraps) {
  for (long whole = -300000; whole <= 300000; whole += 37) {
    for (const long double fraction : {0.0L, 0.25L, 0.5L, 0.999999L, -0.25L, -0.75L}) {
      const long double value = static_cast<long double>(whole) + fraction;
      ASSERT_EQ(trunc16(extended(value)), referenceTrunc16(value)) << static_cast<double>(value);
    }
  }
}

TEST(Add16, WrapsLikeA16BitRegister) {
  EXPECT_EQ(add16(32700, 310), -32526);
  EXPECT_EQ(add16(-32768, -1), 32767);
  EXPECT_EQ(add16(1000, 310), 1310);
  EXPECT_EQ(add16(-1000, -310), -1310);
}

}  // namespace
}  // namespace viewer
