/*
 * Checks an 80-bit software floating-point type in two ways: against bit patterns worked out by
 * hand, which need no x87, and against the machine's own long double where that is the x87 format.
 * The hand-worked part covers arithmetic, rounding to double and float, conversion from other
 * types, truncation to integers and comparison. The native part runs the operations over edge and
 * seeded random operands, then conversions over random bit patterns, and is skipped elsewhere.
 * Floating-point results are compared as described text or raw bits, since == neither separates -0
 * from +0 nor matches a NaN with itself.
 */
#include "figure/soft_extended.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/extended_oracle.h"

namespace figure {
namespace {

// The explicit integer bit of the significand, set in a normal number. It marks the border of the
// subnormals: bits(1, top) is the smallest normal and bits(0, top - 1) the largest subnormal.
constexpr std::uint64_t top = std::uint64_t{1} << 63;
// The largest significand: one more unit in the last place carries out of the 64 bits, which
// leaves top with the exponent raised by one.
constexpr std::uint64_t ones = ~std::uint64_t{0};
constexpr std::uint16_t one = 16383;  // the biased exponent of 1

// Bit 15 of signExponent is the sign and the low 15 bits are the biased exponent, so a normal
// value is significand x 2^(exponent - 16383 - 63). For example, bits(one + 1, top | (top >> 1))
// is 1.5 x 2 = 3. A subnormal has exponent 0 but is scaled as if it were 1.
constexpr SoftExtended bits(std::uint16_t signExponent, std::uint64_t significand) {
  return SoftExtended::fromBits(signExponent, significand);
}

// The NaN an invalid operation such as 0/0 must give: negative, with the integer and quiet bits
// set and the rest of the payload zero.
constexpr SoftExtended indefinite = bits(0xFFFF, 0xC000000000000000);

enum class Op { add, subtract, multiply, divide };

// Rows can sit on the two sides of a border: 1 - 2^-65 is halfway between 1 and the next value
// below it and ties to 1, while 1 - 2^-64 is exactly that lower value, bits(one - 1, ones).
struct KnownResult {
  const char* what;
  Op op;
  SoftExtended a;
  SoftExtended b;
  SoftExtended expected;
};

// Results worked out by hand, so that they hold where no x87 can check them.
const KnownResult knownResults[] = {
    {"a tie rounds to the even 1", Op::add, bits(one, top), bits(one - 64, top), bits(one, top)},
    {"a tie rounds up to even", Op::add, bits(one, top | 1), bits(one - 64, top), bits(one, top | 2)},
    {"just above a tie rounds up", Op::add, bits(one, top), bits(one - 64, top | 1), bits(one, top | 1)},
    {"below 1 the tie goes to 1", Op::subtract, bits(one, top), bits(one - 65, top), bits(one, top)},
    {"below 1 the ulp halves", Op::subtract, bits(one, top), bits(one - 64, top), bits(one - 1, ones)},
    {"the carry moves up an exponent", Op::add, bits(one, ones), bits(one - 64, top), bits(one + 1, top)},
    {"exact cancellation is +0", Op::subtract, bits(one, top | 5), bits(one, top | 5), bits(0, 0)},
    {"-0 + -0 is -0", Op::add, bits(0x8000, 0), bits(0x8000, 0), bits(0x8000, 0)},
    {"-0 - +0 is -0", Op::subtract, bits(0x8000, 0), bits(0, 0), bits(0x8000, 0)},
    {"+0 + -0 is +0", Op::add, bits(0, 0), bits(0x8000, 0), bits(0, 0)},
    {"subnormals add exactly", Op::add, bits(0, 1), bits(0, top - 1), bits(1, top)},
    {"(1 + 2^-32)^2 ties to even", Op::multiply, bits(one, top | (top >> 32)), bits(one, top | (top >> 32)),
     bits(one, top | (top >> 31))},
    {"the largest times 2 overflows", Op::multiply, bits(0x7FFE, ones), bits(one + 1, top), bits(0x7FFF, top)},
    {"the smallest normal halved", Op::multiply, bits(1, top), bits(one - 1, top), bits(0, top >> 1)},
    {"the smallest subnormal halved ties to 0", Op::multiply, bits(0, 1), bits(one - 1, top), bits(0, 0)},
    {"three smallest subnormals halved tie to 2", Op::multiply, bits(0, 3), bits(one - 1, top), bits(0, 2)},
    {"a subnormal rounds up to the smallest normal", Op::multiply, bits(1, top), bits(one - 1, ones), bits(1, top)},
    {"far below the smallest subnormal is a signed 0", Op::multiply, bits(0x8001, top), bits(1, top), bits(0x8000, 0)},
    {"1/3 rounds up", Op::divide, bits(one, top), bits(one + 1, top | (top >> 1)), bits(one - 2, 0xAAAAAAAAAAAAAAAB)},
    {"2/3 rounds up", Op::divide, bits(one + 1, top), bits(one + 1, top | (top >> 1)),
     bits(one - 1, 0xAAAAAAAAAAAAAAAB)},
    {"three smallest subnormals over 2 tie to 2", Op::divide, bits(0, 3), bits(one + 1, top), bits(0, 2)},
    {"x/0 is a signed infinity", Op::divide, bits(0x8000 | one, top), bits(0, 0), bits(0xFFFF, top)},
    {"0/0 is the indefinite NaN", Op::divide, bits(0, 0), bits(0x8000, 0), indefinite},
    {"inf - inf is the indefinite NaN", Op::subtract, bits(0x7FFF, top), bits(0x7FFF, top), indefinite},
    {"0 * inf is the indefinite NaN", Op::multiply, bits(0, 0), bits(0xFFFF, top), indefinite},
    {"a quiet NaN over a signalling one", Op::add, bits(0x7FFF, top | 9), bits(0xFFFF, 0xC000000000000004),
     bits(0xFFFF, 0xC000000000000004)},
    {"of two quiet NaNs the larger significand", Op::multiply, bits(0x7FFF, 0xC000000000000001),
     bits(0xFFFF, 0xC000000000000002), bits(0xFFFF, 0xC000000000000002)},
    {"equal NaNs give the positive one", Op::add, bits(0xFFFF, 0xC000000000000001), bits(0x7FFF, 0xC000000000000001),
     bits(0x7FFF, 0xC000000000000001)},
    {"a signalling NaN comes out quiet", Op::divide, bits(one, top), bits(0x7FFF, top | 9),
     bits(0x7FFF, 0xC000000000000009)},
    {"subtracting a NaN keeps its sign", Op::subtract, bits(one, top), bits(0x7FFF, 0xC000000000000009),
     bits(0x7FFF, 0xC000000000000009)},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KnownResult; without it a parameter would be printed as raw bytes.
void PrintTo(const KnownResult& c, std::ostream* out) { *out << c.what; }

class SoftExtendedKnownResults : public testing::TestWithParam<KnownResult> {};

TEST_P(SoftExtendedKnownResults, AsWorkedOut) {
  const KnownResult& c = GetParam();
  SoftExtended result;
  switch (c.op) {
    // The ulp of 1 is 2^-63, so adding bits(one - 64, top), which is 2^-64, makes a tie: top is
    // even and stays, top | 1 is odd and goes up to top | 2.
    case Op::add:
      result = c.a + c.b;
      break;
    // Subtraction is not simply adding -b: a NaN in b must keep its own sign, which negating it
    // first would flip.
    case Op::subtract:
      result = c.a - c.b;
      break;
    // Products can fall among the subnormals, where rounding happens at a fixed place: bits(0, 3)
    // halved is 1.5 units and ties to the even 2, while bits(0, 1) halved ties to 0.
    case Op::multiply:
      result = c.a * c.b;
      break;
    // For 1/3 the quotient is 1.333... x 2^-2; its significand is 0xAAAAAAAAAAAAAAAA and two
    // thirds of a unit, so the last digit rounds up to B.
    case Op::divide:
      result = c.a / c.b;
      break;
  }
  EXPECT_EQ(support::describe(result), support::describe(c.expected)) << c.what;
}

// No name generator is given, so the cases are numbered by row and a row inserted in the middle
// renumbers those after it; the text in what identifies a case.
INSTANTIATE_TEST_SUITE_P(Table, SoftExtendedKnownResults, testing::ValuesIn(knownResults));

// The float is rounded from the extended value itself, not from the double. The last row of the
// table tells the two apart: its double, 0x1.ffffffp127, is a tie that would go on to infinity,
// but the extended value lies just below that tie and gives the largest float.
struct KnownDouble {
  SoftExtended value;
  double expected;
  float expectedFloat;
};

// A normal double keeps 53 of the 64 significand bits and a float 24, so ties lie at bit 10 and
// bit 39 respectively. In the subnormal range of the target fewer bits are kept and the tie moves
// up.
const KnownDouble knownDoubles[] = {
    {bits(one, top | (std::uint64_t{1} << 10)), 1.0, 1.0F},                // a tie: to even
    {bits(one, top | (std::uint64_t{1} << 10) | 1), 1.0 + 0x1p-52, 1.0F},  // above the tie
    {bits(one, top | (std::uint64_t{3} << 10)), 1.0 + 0x1p-51, 1.0F},      // a tie: up to even
    {bits(one + 1023, ones << 10), std::numeric_limits<double>::infinity(), std::numeric_limits<float>::infinity()},
    {bits(one + 1023, (ones << 10) - 1), std::numeric_limits<double>::max(), std::numeric_limits<float>::infinity()},
    {bits(one - 1075, top), 0.0, 0.0F},  // half the smallest: to 0
    {bits(one - 1075, top | 1), std::numeric_limits<double>::denorm_min(), 0.0F},
    {bits(one - 1074, top | (top >> 1)), 2 * std::numeric_limits<double>::denorm_min(), 0.0F},
    {bits(0x8000 | (one - 1023), ones), -std::numeric_limits<double>::min(), -0.0F},  // rounds up to the normal
    {bits(one - 149, top | (top >> 1)), 0x1.8p-149, 2 * std::numeric_limits<float>::denorm_min()},
    {bits(one + 127, ones << 39), 0x1.ffffffp127, std::numeric_limits<float>::infinity()},
    {bits(one + 127, (ones << 39) - 1), 0x1.ffffffp127, std::numeric_limits<float>::max()},
};

TEST(SoftExtended, RoundsToDoubleAndFloatAsWorkedOut) {
  for (const KnownDouble& c : knownDoubles) {
    EXPECT_EQ(figure::bitCast<std::uint64_t>(static_cast<double>(c.value)), figure::bitCast<std::uint64_t>(c.expected))
        << support::describe(c.value);
    EXPECT_EQ(figure::bitCast<std::uint32_t>(static_cast<float>(c.value)),
              figure::bitCast<std::uint32_t>(c.expectedFloat))
        << support::describe(c.value);
  }
  // NaNs keep their sign and the top of their payload, quietened.
  EXPECT_EQ(figure::bitCast<std::uint64_t>(static_cast<double>(bits(0xFFFF, top | 0x800))), 0xFFF8000000000001U);
  // Narrowing drops the low 40 bits, so payload bit 40 becomes bit 0 of the float; quietening adds
  // bit 22, which makes 0x7FC00001.
  EXPECT_EQ(figure::bitCast<std::uint32_t>(static_cast<float>(bits(0x7FFF, top | (std::uint64_t{1} << 40)))),
            0x7FC00001U);
}

TEST(SoftExtended, ConvertsExactlyFromFloatsDoublesAndIntegers) {
  // In constant expressions too, as the viewer's limits are.
  constexpr SoftExtended limit = 0x1p63;
  static_assert(limit.signExponent() == one + 63 && limit.significand() == top);
  EXPECT_EQ(support::describe(SoftExtended(1.0)), support::describe(bits(one, top)));
  EXPECT_EQ(support::describe(SoftExtended(-0.0F)), support::describe(bits(0x8000, 0)));
  // A subnormal double has no leading 1 of its own, but 2^-1074 is well inside the extended normal
  // range, so the conversion has to shift the significand up to top and lower the exponent to
  // match.
  EXPECT_EQ(support::describe(SoftExtended(std::numeric_limits<double>::denorm_min())),
            support::describe(bits(one - 1074, top)));
  EXPECT_EQ(support::describe(SoftExtended(std::numeric_limits<float>::denorm_min())),
            support::describe(bits(one - 149, top)));
  EXPECT_EQ(support::describe(SoftExtended(figure::bitCast<float>(0xFF800001U))),  // signalling: quietened
            support::describe(bits(0xFFFF, 0xC000010000000000)));
  // The magnitude 2^63 does not fit in int64_t, so a conversion that negated the value in its
  // signed type would overflow.
  EXPECT_EQ(support::describe(SoftExtended(std::numeric_limits<std::int64_t>::min())),
            support::describe(bits(0x8000 | (one + 63), top)));
  // 2^64 - 1 takes all 64 significand bits; passing through a double would round it to 2^64.
  EXPECT_EQ(support::describe(SoftExtended(std::numeric_limits<std::uint64_t>::max())),
            support::describe(bits(one + 63, ones)));
  EXPECT_EQ(support::describe(SoftExtended(std::int16_t{-3})),
            support::describe(bits(0x8000 | (one + 1), top | (top >> 1))));
  EXPECT_EQ(support::describe(SoftExtended(0)), support::describe(bits(0, 0)));
}

TEST(SoftExtended, TruncatesTowardZeroWithTheIndefiniteIntegerOutside) {
  // The same bits are the right answer for -2^63 and the mark for NaN, infinity and anything out
  // of range, so a caller cannot tell them apart by the result.
  constexpr std::int64_t indefiniteInteger = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(static_cast<std::int64_t>(SoftExtended(-2.75)), -2);
  EXPECT_EQ(static_cast<std::int64_t>(SoftExtended(0.999)), 0);
  // This is 2^63 - 0.5, the largest value that still fits: truncated it is 2^63 - 1, whereas
  // rounding to nearest would push it out of range.
  EXPECT_EQ(static_cast<std::int64_t>(bits(one + 62, ones)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(static_cast<std::int64_t>(bits(0x8000 | (one + 63), top)), indefiniteInteger);  // -2^63 fits
  EXPECT_EQ(static_cast<std::int64_t>(bits(one + 63, top)), indefiniteInteger);             // 2^63 does not
  EXPECT_EQ(static_cast<std::int64_t>(bits(0x7FFF, 0xC000000000000000)), indefiniteInteger);
  EXPECT_EQ(static_cast<std::int64_t>(bits(0xFFFF, top)), indefiniteInteger);
  EXPECT_EQ(static_cast<std::int16_t>(SoftExtended(32767.9)), 32767);
  EXPECT_EQ(static_cast<std::int16_t>(SoftExtended(32768.0)), -32768);
  // The range is that of the target type: the low 32 bits of -2147483649 would be 2147483647, not
  // the minimum expected here.
  EXPECT_EQ(static_cast<std::int32_t>(SoftExtended(-2147483649.5)), std::numeric_limits<std::int32_t>::min());
}

TEST(SoftExtended, ComparesAsIeee) {
  const SoftExtended nan = bits(0x7FFF, 0xC000000000000000);
  EXPECT_TRUE(bits(0, 0) == bits(0x8000, 0));
  EXPECT_FALSE(bits(0x8000, 0) < bits(0, 0));
  EXPECT_FALSE(nan == nan);
  // With a NaN both < and >= are false, so neither operator may be written as the negation of the
  // other.
  EXPECT_FALSE(nan < SoftExtended(1.0) || nan >= SoftExtended(1.0));
  EXPECT_TRUE(bits(0, top - 1) < bits(1, top));  // the largest subnormal below the smallest normal
  EXPECT_TRUE(SoftExtended(-2.0) < SoftExtended(-1.0));
  EXPECT_TRUE(bits(0xFFFF, top) < -std::numeric_limits<SoftExtended>::max());
}

// Against the x87 itself: every result's bits equal.

class SoftExtendedAgainstNative : public testing::TestWithParam<support::ExtendedOperation> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies below may rely on a
    // native x87 long double.
    if (!support::nativeIsX87) GTEST_SKIP() << "no x87 long double to compare with";
  }
};

// Both orders of each pair are tried, which matters for operations that do not commute.
TEST_P(SoftExtendedAgainstNative, EveryPairOfEdgeOperands) {
  const auto edges = support::edgeOperands();
  std::size_t differences = 0;
  for (const SoftExtended a : edges) {
    for (const SoftExtended b : edges) {
      std::string why;
      // The increment comes after the && so that only disagreements count; all of them are counted
      // but just the first ten are printed, which keeps a broken operation from flooding the log.
      if (!support::agrees(GetParam(), a, b, &why) && ++differences <= 10) ADD_FAILURE() << why;
    }
  }
  EXPECT_EQ(differences, 0U) << "of " << edges.size() * edges.size() << " pairs";
}

TEST_P(SoftExtendedAgainstNative, RandomOperands) {
  constexpr std::size_t pairs = 1 << 19;
  // The seed is fixed but differs by operation, so a failure repeats on the next run and the
  // operations do not share one sequence.
  support::ExtendedOperands operands(0x5EED0000U + static_cast<unsigned>(GetParam()));
  std::size_t differences = 0;
  for (std::size_t n = 0; n < pairs; ++n) {
    const SoftExtended a = operands.next();
    // Even n takes b from the general sequence and odd n from near(a), which gives 262144 pairs of
    // each kind.
    const SoftExtended b = n % 2 == 0 ? operands.next() : operands.near(a);
    std::string why;
    if (!support::agrees(GetParam(), a, b, &why) && ++differences <= 10) ADD_FAILURE() << why;
  }
  EXPECT_EQ(differences, 0U) << "of " << pairs << " pairs";
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so
// nameOf has to keep to that for any operation added.
INSTANTIATE_TEST_SUITE_P(Operations, SoftExtendedAgainstNative, testing::ValuesIn(support::allExtendedOperations),
                         [](const testing::TestParamInfo<support::ExtendedOperation>& operation) {
                           return std::string(support::nameOf(operation.param));
                         });

TEST(SoftExtendedConversionsAgainstNative, FromRandomAndSpecialBits) {
  // This test does not use the fixture above, so it needs its own check.
  if (!support::nativeIsX87) GTEST_SKIP() << "no x87 long double to compare with";
  std::mt19937_64 random(0xB175);
  std::size_t differences = 0;
  constexpr std::size_t count = 1 << 19;
  for (std::size_t n = 0; n < count; ++n) {
    std::uint64_t value = random();
    // Every fourth: a double's and a float's exponent all ones or all zeros
    // (NaNs, infinities, subnormals), or a small integer.
    switch (n % 8) {
      // One pattern serves both widths: the first mask is the exponent field of a double, the
      // second that of a float held in the low 32 bits.
      case 0:
        value |= 0x7FF0000000000000U | 0x7F800000U;
        break;
      case 2:
        value &= 0x800FFFFFFFFFFFFFU & ~std::uint64_t{0x7F800000};
        break;
      case 4:
        // The shift count stays within 0 to 63, as shifting a 64-bit value by 64 is undefined;
        // varying it spreads the integers over all magnitudes.
        value >>= random() % 64;
        break;
      case 6:
        // Unsigned subtraction wraps to the two's complement of the small integer: 3 becomes
        // 0xFFFFFFFFFFFFFFFD, which is -3 when read as signed.
        value = 0U - (value >> (random() % 64));
        break;
      default:
        break;
    }
    std::string why;
    if (!support::agreesFromBits(value, &why) && ++differences <= 10) ADD_FAILURE() << why;
  }
  EXPECT_EQ(differences, 0U) << "of " << count << " bit patterns";
}

}  // namespace
}  // namespace figure
