// The exact text in which figure files are written: decimal integers, the
// 23-character real form, and CR LF after every line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace figure {

inline constexpr std::string_view writtenLineEnd = "\r\n";
inline constexpr std::size_t writtenRealLength = 23;

// Blank or "-", one digit, ".", 14 digits, "E", exponent sign, 4 exponent
// digits: 2.0 is " 2.00000000000000E+0000". The digits come from the exact
// decimal value, rounded half to even to 18 digits, then cut to 15 by the
// 16th digit with carry. The value must be finite.
std::string writtenReal(double value);
void appendWrittenReal(std::string& out, double value);

// Decimal, no leading zeros or blanks, "-" before a negative value.
void appendWrittenInteger(std::string& out, std::int32_t value);

// One line each, line end included.
void appendIntegerLine(std::string& out, std::int32_t value);
void appendRealLine(std::string& out, double value);
// "x y z C", e.g. "71 -100 -71 L".
void appendPointLine(std::string& out, std::int32_t x, std::int32_t y, std::int32_t z, char command);

}  // namespace figure
