// The 16-bit wrap and the character classes that the figure, colour and
// answer readers share, each against a reference written another way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "figure/characters.h"
#include "figure/wrap16.h"

namespace figure {
namespace {

TEST(Wrap16, KeepsTheLowBitsAsSigned) {
  const struct {
    std::int64_t value;
    std::int16_t wrapped;
  } cases[] = {
      {70000, 4464},
      {65535, -1},
      {32768, -32768},
      {-32769, 32767},
      {-1, -1},
      {std::numeric_limits<std::int32_t>::min(), 0},
      {std::numeric_limits<std::int32_t>::max(), -1},
      {std::numeric_limits<std::int64_t>::min(), 0},
      {std::numeric_limits<std::int64_t>::max(), -1},
      {0x1'2345'6789, 0x6789},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap16(c.value), c.wrapped) << c.value;
}

// Against the wrap written as arithmetic: every value within a few turns of
// the 16-bit range, on both sides of zero.
TEST(Wrap16, MatchesModularArithmetic) {
  for (std::int64_t value = -200'000; value <= 200'000; ++value) {
    std::int64_t reference = ((value % 65536) + 65536) % 65536;
    if (reference >= 32768) reference -= 65536;
    ASSERT_EQ(wrap16(value), reference) << value;
  }
}

TEST(WhiteSpace, IsExactlyNineToThirteenAndBlank) {
  for (int byte = -1; byte < 256; ++byte) {
    const bool expected = byte == 32 || (byte >= 9 && byte <= 13);
    EXPECT_EQ(isWhiteSpace(byte), expected) << byte;
  }
}

TEST(Digits, DecimalAndHexOfEitherCaseOnly) {
  const char* const hex = "0123456789abcdef";
  const char* const upperHex = "0123456789ABCDEF";
  for (int byte = -128; byte < 256; ++byte) {
    const char* lower = byte > 0 && byte < 128 ? std::strchr(hex, byte) : nullptr;
    const char* upper = byte > 0 && byte < 128 ? std::strchr(upperHex, byte) : nullptr;
    const int expected = lower != nullptr ? int(lower - hex) : upper != nullptr ? int(upper - upperHex) : -1;
    EXPECT_EQ(hexDigitValue(byte), expected) << byte;
    EXPECT_EQ(isDecimalDigit(byte), expected >= 0 && expected < 10) << byte;
  }
}

}  // namespace
}  // namespace figure
