// The written form: the 23-character real form over a table of hand-checked
// values, a cross-check against the C library's exact 18-digit rounding,
// the integer and point lines, and reading the written reals back.
#include "figure/written_form.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "figure/fields.h"

namespace figure {
namespace {

TEST(WrittenReal, HandCheckedValues) {
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {2.0, " 2.00000000000000E+0000"},
      {0.5, " 5.00000000000000E-0001"},
      {0.0, " 0.00000000000000E+0000"},
      {-0.0, " 0.00000000000000E+0000"},  // zero is never negative here
      {1.5, " 1.50000000000000E+0000"},
      {-1.5, "-1.50000000000000E+0000"},
      {100.0, " 1.00000000000000E+0002"},
      {10000.0, " 1.00000000000000E+0004"},
      {0.1, " 1.00000000000000E-0001"},
      {0.3, " 3.00000000000000E-0001"},
      {-2.0 / 3.0, "-6.66666666666667E-0001"},
      {1e-5, " 1.00000000000000E-0005"},
      {9.99999999999999e22, " 9.99999999999999E+0022"},
      // Smallest subnormal and largest double: the exponent's full range.
      {std::numeric_limits<double>::denorm_min(), " 4.94065645841247E-0324"},
      {std::numeric_limits<double>::max(), " 1.79769313486232E+0308"},
      {-std::numeric_limits<double>::max(), "-1.79769313486232E+0308"},
      // A 16th digit of exactly 5 raises the 15th (no ties to even here).
      {1234567890123445.0, " 1.23456789012345E+0015"},
      {1234567890123455.0, " 1.23456789012346E+0015"},
      {1234567890123444.0, " 1.23456789012344E+0015"},
  };
  for (const auto& c : cases) EXPECT_EQ(writtenReal(c.value), c.written) << c.value;
}

// The carry runs out of the first digit: 1 and zeros, exponent raised.
TEST(WrittenReal, CarryOutOfTheFirstDigit) {
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {std::nextafter(10.0, 0.0), " 1.00000000000000E+0001"},
      {std::nextafter(1.0, 0.0), " 1.00000000000000E+0000"},
      {-std::nextafter(100.0, 0.0), "-1.00000000000000E+0002"},
      {std::nextafter(0.001, 0.0), " 1.00000000000000E-0003"},
      {1e23, " 1.00000000000000E+0023"},               // stored as 9.99999999999999991611392e22
      {99999999999999.99, " 1.00000000000000E+0014"},  // stored as 99999999999999.984375
      // Stored as 9.999999999999999997...e152: its first 18 digits are all 9
      // and the 18-digit rounding itself carries into the exponent.
      {1e153, " 1.00000000000000E+0153"},
  };
  for (const auto& c : cases) EXPECT_EQ(writtenReal(c.value), c.written) << c.value;
}

// The 18-digit rounding comes first: ...4999|8... becomes ...5000, and that
// 5 then raises the 15th digit, where rounding straight to 15 would not.
TEST(WrittenReal, RoundsTo18DigitsBeforeCutting) {
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {2.421072493769445, " 2.42107249376945E+0000"},  // 2.421072493769444999855977...
      {7.123857119660995, " 7.12385711966100E+0000"},  // 7.123857119660994996479530...
      {7.728616437218645, " 7.72861643721865E+0000"},  // 7.728616437218644996676175...
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writtenReal(c.value), c.written) << c.value;
    char direct[32];
    std::snprintf(direct, sizeof direct, "%.14e", c.value);
    EXPECT_NE(std::string(direct).substr(0, 16), std::string(c.written).substr(1, 16))
        << "this case must tell the two-step rounding from a direct one";
  }
}

// Reference: glibc's %.17e is the exact value rounded to 18 digits with ties
// to even; the 16th-digit cut is then applied to its digits by hand.
std::string referenceWrittenReal(double value) {
  if (value == 0) return " 0.00000000000000E+0000";
  char text[40];
  std::snprintf(text, sizeof text, "%.17e", std::fabs(value));
  std::string digits = std::string(1, text[0]) + std::string(text + 2, 17);
  int exponent = std::atoi(text + 20);
  std::string kept = digits.substr(0, 15);
  if (digits[15] >= '5') {
    int i = 14;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept = std::string("1").append(14, '0');
      ++exponent;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  char exponentText[16];
  std::snprintf(exponentText, sizeof exponentText, "%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return std::string(value < 0 ? "-" : " ") + kept[0] + "." + kept.substr(1) + "E" + exponentText;
}

TEST(WrittenReal, AgreesWithExactLibraryRoundingOverAllExponents) {
  std::mt19937_64 random(20240611);
  int compared = 0;
  while (compared < 200'000) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    ++compared;
    const std::string written = writtenReal(value);
    ASSERT_EQ(written.size(), writtenRealLength);
    ASSERT_EQ(written, referenceWrittenReal(value)) << std::hexfloat << value;
  }
}

// The carries are rare among random bits; values just below powers of ten
// and halfway patterns are where they happen.
TEST(WrittenReal, AgreesWithExactLibraryRoundingNearPowersOfTen) {
  for (int power = -300; power <= 300; ++power) {
    const double base = std::pow(10.0, power);
    // The power's own double and the one above it too: either may lie just
    // below the power.
    double value = std::nextafter(std::nextafter(base, HUGE_VAL), HUGE_VAL);
    for (int step = 0; step < 10; ++step) {
      value = std::nextafter(value, 0.0);
      ASSERT_EQ(writtenReal(value), referenceWrittenReal(value)) << std::hexfloat << value;
      ASSERT_EQ(writtenReal(-value), referenceWrittenReal(-value)) << std::hexfloat << value;
    }
  }
}

// The reader takes the written form back: a float-valued double comes back
// as the same float.
TEST(WrittenReal, ReadsBackAsTheSameFloat) {
  std::mt19937 random(7);
  for (int i = 0; i < 100'000; ++i) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    TextInput input(writtenReal(value));
    const auto read = readRealField(input);
    ASSERT_TRUE(read.has_value()) << writtenReal(value);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*read), std::bit_cast<std::uint32_t>(value == 0 ? 0.0F : value))
        << writtenReal(value);
  }
}

TEST(WrittenLines, IntegersAndPointsEndInCrLf) {
  std::string text;
  appendIntegerLine(text, 10000);
  appendRealLine(text, 2.0);
  appendIntegerLine(text, -32768);
  appendPointLine(text, 71, -100, -71, 'L');
  appendPointLine(text, 0, 0, 0, 'M');
  appendIntegerLine(text, 0);
  EXPECT_EQ(text,
            "10000\r\n"
            " 2.00000000000000E+0000\r\n"
            "-32768\r\n"
            "71 -100 -71 L\r\n"
            "0 0 0 M\r\n"
            "0\r\n");
}

TEST(WrittenLines, IntegersWithoutPaddingOverTheRange) {
  const struct {
    std::int32_t value;
    const char* written;
  } cases[] = {{0, "0"},
               {7, "7"},
               {-7, "-7"},
               {4464, "4464"},
               {32767, "32767"},
               {-2147483647 - 1, "-2147483648"},
               {2147483647, "2147483647"}};
  for (const auto& c : cases) {
    std::string text;
    appendWrittenInteger(text, c.value);
    EXPECT_EQ(text, c.written);
  }
}

// A point line writes its integers as appendWrittenInteger does, at every
// number of digits and both ends of the range.
TEST(WrittenLines, PointLinesWriteEachIntegerAsAnIntegerLineDoes) {
  std::vector<std::int32_t> values = {0, -2147483647 - 1, 2147483647};
  for (std::int64_t power = 1; power <= 1'000'000'000; power *= 10)
    for (const std::int64_t near : {power - 1, power, power + 1, 2 * power + 3})
      for (const std::int64_t sign : {1, -1}) values.push_back(static_cast<std::int32_t>(sign * near));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int32_t x = values[i];
    const std::int32_t y = values[(i + 1) % values.size()];
    const std::int32_t z = values[(i + 7) % values.size()];
    std::string expected;
    for (const std::int32_t v : {x, y, z}) {
      appendWrittenInteger(expected, v);
      expected += ' ';
    }
    expected += "L\r\n";
    std::string text = "before ";
    appendPointLine(text, x, y, z, 'L');
    EXPECT_EQ(text, "before " + expected);
  }
}

}  // namespace
}  // namespace figure
