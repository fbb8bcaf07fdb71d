// The generator's number forms and console answers, over tables.
#include "generator/answers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace generator {
namespace {

// The two notations have different bounds. A decimal is limited by its magnitude, 2147483647,
// whatever its sign, so "-2147483648" is refused; hex may fill 32 bits and is taken as a two's
// complement pattern, so "$80000000" gives that very number and "$FFFFFFFF" gives -1. Leading
// zeros do not count towards either bound.
TEST(IntegerForm, AcceptsDecimalAndDollarHex) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"0000000000000000000000000007", 7},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"$10", 16},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$80000000", std::numeric_limits<std::int32_t>::min()},
      {"$00000000000FFFF", 65535},
      // Not entirely an integer of the form.
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"12abc", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"$1G", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"$-1", std::nullopt},
      // Beyond the bounds.
      {"2147483648", std::nullopt},
      {"-2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIntegerForm(c.text), c.value) << '"' << c.text << '"';
}

// The exponent is bounded on its own, before the value matters: "0e5000" is refused although it
// would be 0. Within the bound, a result too small becomes 0 while one too large has no value.
TEST(RealForm, AcceptsDigitsPointAndBoundedExponent) {
  const struct {
    const char* text;
    std::optional<long double> value;
  } cases[] = {
      {"90", 90.0L},
      {"-45", -45.0L},
      {"+1.5", 1.5L},
      {"1.", 1.0L},
      {".25", 0.25L},
      {".", 0.0L},  // a lone point reads as 0
      {"-.", -0.0L},
      {"1e3", 1000.0L},
      {"1E+3", 1000.0L},
      {"25e-1", 2.5L},
      {"1e$10", 1e16L},  // the exponent takes the integer form, "$" included
      {"2.E1", 20.0L},
      {"1e4900", 1e4900L},  // beyond a double, still within extended
      {"1e-4998", 0.0L},
      {"1e4998", std::nullopt},  // overflows the extended range
      {"1e4999", std::nullopt},  // exponent out of bounds
      {"0e5000", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1.5.2", std::nullopt},
      {"1,5", std::nullopt},
      {"12abc", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x1p3", std::nullopt},
      {"1e1.5", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = parseRealForm(c.text);
    // Two empty optionals pass this assertion, so the value still has to be tested before it is
    // dereferenced.
    ASSERT_EQ(value.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (value) {
      // A gtest assertion is an if-else statement of its own.
      EXPECT_EQ(*value, *c.value) << '"' << c.text << '"';
    }
  }
}

TEST(RealForm, IsEvaluatedInExtendedPrecision) {
  // 0.1 in extended differs from 0.1 in double; the answer keeps the former
  // until it is stored.
  const auto value = parseRealForm("0.1");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 0.1L);
  // Shows that long double is wider than double here; if it were not, the check above would hold
  // for a parser working in double as well.
  EXPECT_NE(*value, static_cast<long double>(0.1));
}

TEST(StoreAsDouble, OverflowsFromHalfAnUlpAboveTheLargestDouble) {
  constexpr long double largest = DBL_MAX;
  // The largest double is 2^1024 - 2^971, so its ulp is 2^971 and half of it 2^970. Adding exactly
  // that makes a tie with 2^1024, which goes to the even side and overflows; a quarter ulp still
  // rounds back down.
  constexpr long double halfUlp = 0x1p970L;
  EXPECT_EQ(storeAsDouble(largest), DBL_MAX);
  EXPECT_EQ(storeAsDouble(largest + halfUlp / 2), DBL_MAX);
  EXPECT_EQ(storeAsDouble(-(largest + halfUlp / 2)), -DBL_MAX);
  EXPECT_FALSE(storeAsDouble(largest + halfUlp).has_value());
  EXPECT_FALSE(storeAsDouble(-1e400L).has_value());
  // Underflow is not a failure: the value is stored as 0, whereas overflow gives no value.
  EXPECT_EQ(storeAsDouble(1e-400L), 0.0);
  EXPECT_EQ(storeAsDouble(2.5L), 2.5);
}

TEST(AnswerReader, TextLineKeepsBlanksAndAtMost255Characters) {
  const std::string longName(300, 'n');
  AnswerReader answers("  a name with blanks \r\n\n" + longName + "\nnext\x1aignored\nmore");
  EXPECT_EQ(answers.readTextLine(), "  a name with blanks ");
  EXPECT_EQ(answers.readTextLine(), "") << "an empty line is an empty name";
  // The excess characters are dropped with their line, since the next read starts at "next" and
  // not at the remaining n's.
  EXPECT_EQ(answers.readTextLine(), longName.substr(0, fileNameLimit));
  EXPECT_EQ(answers.readTextLine(), "next") << "Ctrl-Z ends the input";
  // At the end of input a text line is empty, just like a blank line, while readAnswerRun reports
  // the end as nullopt.
  EXPECT_EQ(answers.readTextLine(), "");
}

// Line ends count among the skipped codes, so blank lines before an answer are passed over. The
// rest of the line is discarded after the run, which is why "34 ignored" is not taken as the
// second answer.
TEST(AnswerReader, RunSkipsCodesUpTo32AndDiscardsTheRestOfTheLine) {
  AnswerReader answers("\n\n  \t12 34 ignored\n\x01\x1f-7\n" + std::string(40, '9') + "x rest\n");
  EXPECT_EQ(answers.readAnswerRun(integerRunLimit), "12");
  EXPECT_EQ(answers.readAnswerRun(integerRunLimit), "-7") << "control codes count as blanks";
  EXPECT_EQ(answers.readAnswerRun(integerRunLimit), std::string(32, '9')) << "only 32 are examined";
  EXPECT_EQ(answers.readAnswerRun(integerRunLimit), std::nullopt) << "the input has ended";
}

TEST(AnswerReader, RealRunsExamine64Characters) {
  // "1." and 62 zeros make exactly 64 characters, so the junk directly behind them is never
  // examined.
  const std::string digits = "1." + std::string(62, '0');
  AnswerReader answers(digits + "junk\n");
  const auto run = answers.readAnswerRun(realRunLimit);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(*run, digits);
}

// Where char is signed, \xe9 is negative and would pass for a code up to 32 unless the reader
// compares it as unsigned.
TEST(AnswerReader, BytesAbove127BelongToTheRun) {
  AnswerReader answers("1\xe9\n");
  EXPECT_EQ(answers.readAnswerRun(integerRunLimit), "1\xe9");
}

// The 32-bit value is cut to its low 16 bits: 70000 - 65536 = 4464. The integer form is checked
// before that, so 2147483648 fails instead of wrapping. With 30 zeros in front, "12" ends at
// character 32 and the junk goes unseen; with 29, the "a" is character 32 and spoils the answer.
TEST(IntegerAnswer, EndOfInputGivesZeroAndJunkFails) {
  const struct {
    std::string input;
    std::optional<std::int16_t> value;
  } cases[] = {
      {"70000\n", 4464},
      {"$FFFF\n", -1},
      {"12 34\n", 12},
      {"", 0},
      {"\n\n\n", 0},
      {"\x1a"
       "5\n",
       0},
      {"12abc\n", std::nullopt},
      {"2147483648\n", std::nullopt},
      // Past 32 characters nothing counts, not even junk.
      {std::string(30, '0') + "12abc\n", 12},
      {std::string(29, '0') + "12abc\n", std::nullopt},
  };
  for (const auto& c : cases) {
    AnswerReader answers(c.input);
    EXPECT_EQ(readIntegerAnswer(answers), c.value) << '"' << c.input << '"';
  }
}

// Blank input runs on to the end and gives 0, but "1e5000" is refused by the exponent bound of the
// real form.
TEST(RealAnswer, EndOfInputGivesZeroAndJunkFails) {
  const struct {
    const char* input;
    std::optional<long double> value;
  } cases[] = {
      {"90\n", 90.0L}, {"", 0.0L}, {" \t\n", 0.0L}, {"1.5x\n", std::nullopt}, {"1e5000\n", std::nullopt},
  };
  for (const auto& c : cases) {
    AnswerReader answers(c.input);
    EXPECT_EQ(readRealAnswer(answers), c.value) << '"' << c.input << '"';
  }
}

}  // namespace
}  // namespace generator
