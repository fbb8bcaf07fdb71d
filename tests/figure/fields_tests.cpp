// The field readers, each over a table of inputs: the value read (or none
// for a malformed field) and the byte left as the start of the next field.
#include "figure/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace figure {
namespace {

constexpr int endOfInput = -1;
constexpr float largestFloat = std::numeric_limits<float>::max();

struct RealCase {
  std::string text;
  std::optional<float> value;  // none: malformed
  int nextByte;                // where the next field starts (accepted cases)
};

class RealFieldTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealFieldTest, ReadsValueAndStopsBeforeNextField) {
  const RealCase& c = GetParam();
  TextInput input(c.text);
  const auto value = readRealField(input);
  ASSERT_EQ(value.has_value(), c.value.has_value()) << "input: " << c.text;
  if (!c.value) return;
  EXPECT_EQ(*value, *c.value) << "input: " << c.text;
  EXPECT_EQ(std::signbit(*value), std::signbit(*c.value)) << "input: " << c.text;
  EXPECT_EQ(input.peek(), c.nextByte) << "input: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealFieldTest,
    ::testing::Values(
        // The forms of the number itself.
        RealCase{"5", 5.0F, endOfInput}, RealCase{"5.", 5.0F, endOfInput}, RealCase{".5", 0.5F, endOfInput},
        RealCase{"-0.25", -0.25F, endOfInput}, RealCase{"+7", 7.0F, endOfInput}, RealCase{"-0", -0.0F, endOfInput},
        RealCase{"12.5 ", 12.5F, ' '}, RealCase{"-.5\n", -0.5F, '\n'}, RealCase{"1e3", 1000.0F, endOfInput},
        RealCase{"1E+3", 1000.0F, endOfInput}, RealCase{"2.5e-1", 0.25F, endOfInput},
        RealCase{"5.e1", 50.0F, endOfInput}, RealCase{" 2.00000000000000E+0000", 2.0F, endOfInput},
        RealCase{"-7.07106781186548E+0001", -70.7106781186548F, endOfInput},
        // Leading white space of every kind is skipped; 13 is gone already.
        RealCase{" \t\n\v\f\r3", 3.0F, endOfInput},
        // The first byte that cannot continue the field is left in place.
        RealCase{"3L", 3.0F, 'L'}, RealCase{"3 E", 3.0F, ' '}, RealCase{"1.5.5", 1.5F, '.'},
        RealCase{"5e5e5", 5e5F, 'e'}, RealCase{"7-1", 7.0F, '-'}, RealCase{"2,5", 2.0F, ','},
        // Decimal only: a hexadecimal float reads as 0 and leaves the x.
        RealCase{"0x1p3", 0.0F, 'x'},
        // Rounded once to float, ties to even.
        RealCase{"0.1", 0.1F, endOfInput}, RealCase{"16777217", 16777216.0F, endOfInput},
        RealCase{"16777219", 16777220.0F, endOfInput},
        // Beyond the largest float: that float with the field's sign.
        RealCase{"1e39", largestFloat, endOfInput}, RealCase{"-1e39", -largestFloat, endOfInput},
        RealCase{"3.40282347e+38", largestFloat, endOfInput},
        RealCase{"100000000000000000000000000000000000000000000000000", largestFloat, endOfInput},
        RealCase{"1e99999999999", largestFloat, endOfInput},
        // Tiny values underflow to a subnormal or to zero, not to an error.
        RealCase{"1e-40", 1e-40F, endOfInput}, RealCase{"1e-50", 0.0F, endOfInput},
        RealCase{"-1e-50", -0.0F, endOfInput},
        // Longer than any short buffer: all digits still count.
        RealCase{std::string("0.").append(100, '0') + "1e101", 1.0F, endOfInput},
        RealCase{std::string(80, '0') + "2.5", 2.5F, endOfInput},
        // 1 + 2^-24 lies exactly halfway between 1 and the next float: ties go
        // to even, but a nonzero digit hundreds of places later rounds up.
        RealCase{"1.000000059604644775390625", 1.0F, endOfInput},
        RealCase{std::string("1.000000059604644775390625").append(300, '0') + "1", 1.00000012F, endOfInput},
        RealCase{std::string("1.000000059604644775390625").append(300, '0'), 1.0F, endOfInput},
        RealCase{std::string("1").append(300, '0') + "e-300", 1.0F, endOfInput},
        RealCase{std::string("0.").append(500, '0') + "25e502", 25.0F, endOfInput},
        // Malformed: no digit, an exponent without digits, words.
        RealCase{"", std::nullopt, 0}, RealCase{"   \n", std::nullopt, 0}, RealCase{".", std::nullopt, 0},
        RealCase{"-", std::nullopt, 0}, RealCase{"+.e5", std::nullopt, 0}, RealCase{"--5", std::nullopt, 0},
        RealCase{"- 5", std::nullopt, 0}, RealCase{"3E", std::nullopt, 0}, RealCase{"3e\n", std::nullopt, 0},
        RealCase{"3e+", std::nullopt, 0}, RealCase{"3e-x", std::nullopt, 0}, RealCase{"E5", std::nullopt, 0},
        RealCase{"inf", std::nullopt, 0}, RealCase{"nan", std::nullopt, 0}, RealCase{"infinity", std::nullopt, 0},
        RealCase{"abc", std::nullopt, 0},
        RealCase{"\x80"
                 "5",
                 std::nullopt, 0},
        RealCase{"\xa0"
                 "5",
                 std::nullopt, 0}));

struct IntegerCase {
  std::string text;
  std::optional<std::int32_t> value;  // 32-bit value with the sign applied
  int nextByte;
};

class IntegerValueTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerValueTest, ReadsValueAndStopsBeforeNextField) {
  const IntegerCase& c = GetParam();
  TextInput input(c.text);
  const auto value = readIntegerValue(input);
  ASSERT_EQ(value.has_value(), c.value.has_value()) << "input: " << c.text;
  if (!c.value) return;
  EXPECT_EQ(*value, *c.value) << "input: " << c.text;
  EXPECT_EQ(input.peek(), c.nextByte) << "input: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerValueTest,
    ::testing::Values(
        IntegerCase{"0", 0, endOfInput}, IntegerCase{"42", 42, endOfInput}, IntegerCase{"+12", 12, endOfInput},
        IntegerCase{"-1", -1, endOfInput}, IntegerCase{"  \n\t7 ", 7, ' '},
        // Octal after a leading 0; hexadecimal after 0x or 0X.
        IntegerCase{"010", 8, endOfInput}, IntegerCase{"0777", 511, endOfInput}, IntegerCase{"0x10", 16, endOfInput},
        IntegerCase{"0X1f", 31, endOfInput}, IntegerCase{"0xFfG", 255, 'G'}, IntegerCase{"-0x10", -16, endOfInput},
        IntegerCase{"-010", -8, endOfInput},
        // A lone 0: the next byte, even a digit 8 or 9, begins the next field.
        IntegerCase{"08", 0, '8'}, IntegerCase{"09", 0, '9'}, IntegerCase{"0.5", 0, '.'}, IntegerCase{"0 5", 0, ' '},
        IntegerCase{"0L", 0, 'L'}, IntegerCase{"0128", 10, '8'},
        // Decimal stops at the first non-digit.
        IntegerCase{"3.7", 3, '.'}, IntegerCase{"12a", 12, 'a'}, IntegerCase{"1e3", 1, 'e'},
        // Gathered in 32 bits, wrapping around without a check.
        IntegerCase{"2147483647", 2147483647, endOfInput},
        IntegerCase{"2147483648", std::numeric_limits<std::int32_t>::min(), endOfInput},
        IntegerCase{"4294967297", 1, endOfInput}, IntegerCase{"-4294967297", -1, endOfInput},
        IntegerCase{"0x100000010", 16, endOfInput}, IntegerCase{"040000000001", 1, endOfInput},
        // Malformed.
        IntegerCase{"", std::nullopt, 0}, IntegerCase{"a", std::nullopt, 0}, IntegerCase{"-", std::nullopt, 0},
        IntegerCase{"- 5", std::nullopt, 0}, IntegerCase{"+-5", std::nullopt, 0}, IntegerCase{".5", std::nullopt, 0},
        IntegerCase{"0x", std::nullopt, 0}, IntegerCase{"0xg", std::nullopt, 0}, IntegerCase{"0x 1", std::nullopt, 0},
        IntegerCase{"$10", std::nullopt, 0}));

TEST(IntegerField, KeepsTheLowSixteenBits) {
  const struct {
    const char* text;
    std::int16_t count;
  } cases[] = {
      {"65537", 1},      {"40000", -25536},  {"32767", 32767},    {"32768", -32768},
      {"-32769", 32767}, {"4294967295", -1}, {"0x12345", 0x2345}, {"-65536", 0},
  };
  for (const auto& c : cases) {
    TextInput input(c.text);
    EXPECT_EQ(readIntegerField(input), std::optional<std::int16_t>(c.count)) << c.text;
  }
  TextInput malformed("x");
  EXPECT_FALSE(readIntegerField(malformed).has_value());
}

TEST(CommandField, TakesAnyNonWhiteByteAndNotTheNext) {
  const struct {
    std::string text;
    std::int8_t command;
    int nextByte;
  } cases[] = {
      {"L", 'L', endOfInput},
      {"  m", 'm', endOfInput},
      {"\r\nl ", 'l', ' '},
      {"L5", 'L', '5'},
      {"55", '5', '5'},
      {"\x01", 1, endOfInput},
      {"\x7f", 127, endOfInput},
      {"\x80", -128, endOfInput},
      {"\xff"
       "L",
       -1, 'L'},
      {"..", '.', '.'},
  };
  for (const auto& c : cases) {
    TextInput input(c.text);
    EXPECT_EQ(readCommandField(input), std::optional<std::int8_t>(c.command)) << c.text;
    EXPECT_EQ(input.peek(), c.nextByte) << c.text;
  }
  for (const std::string text : {"", " \t\n",
                                 "\x1a"
                                 "L"}) {
    TextInput input(text);
    EXPECT_FALSE(readCommandField(input).has_value()) << "no command in a blank or ended input";
  }
}

// A file is read in chunks: a field that a chunk cuts anywhere, in its
// white space, after its sign or among its digits, reads as when whole.
TEST(RealField, AFieldCutByTheChunkBorderReadsAsWhole) {
  const struct {
    std::string field;
    float value;
  } cases[] = {
      {"-12345", -12345.0F}, {"+7", 7.0F},      {"1234567", 1234567.0F}, {"12345678", 12345678.0F},
      {"2.5", 2.5F},         {"-3e2", -300.0F}, {"007", 7.0F},           {"-0", -0.0F},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.field.size() + 1; ++cut) {
      // A first field, so that the chunk is read before the field under
      // test, white space up to the border, then " field 9" with the border
      // `cut` bytes into it.
      std::string text = "5";
      text += std::string(TextInput::chunkSize - 1 - cut, ' ') + " " + c.field + " 9";
      std::FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
      std::rewind(file);
      TextInput input(file);
      ASSERT_EQ(readRealField(input), 5.0F);
      const auto value = readRealField(input);
      ASSERT_TRUE(value.has_value()) << c.field << " cut " << cut;
      EXPECT_EQ(*value, c.value) << c.field << " cut " << cut;
      EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.field << " cut " << cut;
      EXPECT_EQ(readRealField(input), 9.0F) << c.field << " cut " << cut;
      std::fclose(file);
    }
  }
}

// Random point lines, most of the common form and many near its edges
// (seven and eight digits, signs, points and exponents right after the
// digits, long and odd white space, any command byte), read as lines at
// once and as fields one at a time: the same values bit for bit, the same
// command, and the same byte next. The lines come in long texts, so that
// most are read with plenty buffered after them.
TEST(PointFields, LinesAtOnceReadAsFieldsOneAtATime) {
  std::mt19937 random(1917);
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // White space between the fields (a carriage return is dropped before
  // the fields are read, and splits nothing).
  const char spaces[] = {' ', ' ', ' ', '\t', '\n', '\v', '\f', '\r'};
  const auto space = [&] {
    std::string text = integer(0, 30) == 0 ? "\r" : "";
    const int count = integer(0, 6) == 0 ? integer(1, 12) : 1;
    for (int n = 0; n < count; ++n) text += spaces[integer(0, 6)];
    return text;
  };
  const auto field = [&] {
    std::string text;
    const int sign = integer(0, 5);
    if (sign == 0) text += '-';
    if (sign == 1) text += '+';
    const int digits = integer(0, 9) == 0 ? integer(integer(0, 300) == 0 ? 0 : 1, 10) : integer(1, 7);
    for (int n = 0; n < digits; ++n) text += static_cast<char>('0' + integer(0, 9));
    switch (integer(0, 14)) {
      case 0: text += ".5"; break;
      case 1: text += "e2"; break;
      case 2: text += "E-1"; break;
      case 3: text += '.'; break;
      case 4: text += integer(0, 99) == 0 ? "x" : ""; break;  // a field that stops the line
      default: break;
    }
    return text;
  };
  int linesAtOnce = 0;
  for (int text = 0; text < 40; ++text) {
    std::string bytes;
    for (int line = 0; line < 400; ++line) {
      bytes += space() + field() + space() + field() + space() + field() + space();
      int command = integer(0, 3) == 0 ? integer(0, 255) : 'L';
      // A command that could be white space or part of a number shifts the
      // fields of every line after it; rarely.
      const bool shifts = isWhiteSpace(command) || isDecimalDigit(command) || command == '+' || command == '-' ||
                          command == '.' || command == 'e' || command == 'E';
      if (shifts && integer(0, 50) != 0) command = 'l';
      bytes += static_cast<char>(command);
      bytes += "\r\n";
    }
    TextInput atOnce(bytes);
    TextInput oneAtATime(bytes);
    for (int line = 0;; ++line) {
      float x = 0.0F, y = 0.0F, z = 0.0F;
      std::int8_t command = 0;
      const bool fast = readBufferedPointFields(atOnce, x, y, z, command);
      const auto rx = readRealField(oneAtATime);
      const auto ry = rx ? readRealField(oneAtATime) : std::nullopt;
      const auto rz = ry ? readRealField(oneAtATime) : std::nullopt;
      const auto rc = rz ? readCommandField(oneAtATime) : std::nullopt;
      if (!fast) {
        // The field readers take the line, as the loader does; a malformed
        // line ends the text.
        const auto fx = readRealField(atOnce);
        const auto fy = fx ? readRealField(atOnce) : std::nullopt;
        const auto fz = fy ? readRealField(atOnce) : std::nullopt;
        const auto fc = fz ? readCommandField(atOnce) : std::nullopt;
        ASSERT_EQ(fc.has_value(), rc.has_value()) << "text " << text << " line " << line;
        if (!fc) break;
        x = *fx;
        y = *fy;
        z = *fz;
        command = *fc;
      } else {
        ++linesAtOnce;
      }
      ASSERT_TRUE(rx && ry && rz && rc) << "text " << text << " line " << line;
      const float got[3] = {x, y, z};
      const float expected[3] = {*rx, *ry, *rz};
      ASSERT_EQ(std::memcmp(got, expected, sizeof got), 0) << "text " << text << " line " << line;
      ASSERT_EQ(command, *rc) << "text " << text << " line " << line;
      ASSERT_EQ(atOnce.peek(), oneAtATime.peek()) << "text " << text << " line " << line;
    }
  }
  EXPECT_GT(linesAtOnce, 2000);
}

}  // namespace
}  // namespace figure
