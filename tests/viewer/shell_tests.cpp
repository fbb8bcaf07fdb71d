/*
 * Checks three console helpers against literal tables: number output, reading a typed answer as a
 * number, and turning key scan codes into characters. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "viewer/shell.h"

namespace viewer {
namespace {

// Values from 0.0001 up to just below 10 000 000 use fixed notation with at most six decimals, the
// rest an exponent. Trailing zeros are dropped in both forms, and zero keeps its sign.
TEST(StreamNumber, DefaultFormAsTheConsoleShowsIt) {
  struct Case {
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {620.0, "620"},
      {static_cast<double>(0.9F), "0.9"},  // 0.899999976 rounds to six decimals
      {0.0, "0"},
      {-0.0, "-0"},
      {1234.5678, "1234.5678"},
      {2469134.0, "2469134"},
      {-70.0, "-70"},
      {0.5, "0.5"},
      {0.0001, "0.0001"},
      {0.00012345, "0.000123"},
      {9999999.5, "9999999.5"},  // still below 10 000 000: fixed
      {10000000.0, "1e+07"},
      {12345678.0, "1.234568e+07"},
      {0.00009, "9e-05"},
      {-2.5e-7, "-2.5e-07"},
      {1e30, "1e+30"},
      {1.5e300, "1.5e+300"},
      {3.4028234663852886e38, "3.402823e+38"},
      {1e-300, "1e-300"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatStreamNumber(c.value), c.shown) << c.value;
}

// Leading blanks are skipped and reading stops at the first character that cannot continue the
// number. An exponent counts only with digits, so "2e+" gives 2, and an answer without a leading
// number gives 0.
TEST(AnswerConversion, LeadingDecimalNumberOnly) {
  struct Case {
    const char* answer;
    double value;
  };
  const Case cases[] = {
      {"70", 70.0},  {"   70", 70.0}, {"\t-12.5xyz", -12.5}, {"12abc", 12.0},  {"abc", 0.0},
      {"", 0.0},     {"     ", 0.0},  {".5", 0.5},           {"5.", 5.0},      {"-.25", -0.25},
      {"+3", 3.0},   {"1e3", 1000.0}, {"1E+2x", 100.0},      {"2e", 2.0},      {"2e+", 2.0},
      {"7e-1", 0.7}, {"0x10", 0.0},   {"inf", 0.0},          {"nan", 0.0},     {"-", 0.0},
      {".", 0.0},    {"- 5", 0.0},    {"1e30", 1e30},        {"-1e30", -1e30}, {"0.9", 0.9},
      {"1 2", 1.0},
  };
  for (const Case& c : cases) EXPECT_EQ(convertAnswer(c.answer), c.value) << '"' << c.answer << '"';
  EXPECT_TRUE(std::isinf(convertAnswer("1e400")));
}

TEST(KeyTranslation, KeypadBlockGivesItsCharacters) {
  // The literals are split so that "\0" ends before the next digits; joined, "\045" would be read
  // as one octal escape. The embedded zeros stand at codes 74 and 78, which must translate to 0.
  const char* expected =
      "789\0"
      "456\0"
      "1230.";
  for (int scan = 71; scan <= 83; ++scan)
    EXPECT_EQ(translateScanCode(static_cast<std::uint8_t>(scan)), static_cast<std::uint8_t>(expected[scan - 71]))
        << scan;
  // Includes 70 and 84, the direct neighbours of the block.
  for (int scan : {0, 1, 59, 68, 70, 84, 133, 134, 255})
    EXPECT_EQ(translateScanCode(static_cast<std::uint8_t>(scan)), 0) << scan;
}

}  // namespace
}  // namespace viewer
