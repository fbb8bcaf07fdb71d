#include "figure/written_form.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <vector>

#include "figure/bit_cast.h"
#include "figure/exact_arithmetic.h"

namespace figure {

namespace {

// An unsigned integer of any size in base 10^9 limbs, least significant
// first: big enough for the exact decimal value of any double.
class DecimalInteger {
 public:
  explicit DecimalInteger(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % limbBase));
      value /= limbBase;
    } while (value != 0);
  }

  // factor * (limbBase - 1) + carry must fit in 64 bits: factor < 2^34.
  void multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t product = limb * factor + carry;
      limb = static_cast<std::uint32_t>(product % limbBase);
      carry = product / limbBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % limbBase));
      carry /= limbBase;
    }
  }

  void multiplyByPower(std::uint64_t base, int exponent, std::uint64_t chunk, int chunkExponent) {
    for (; exponent >= chunkExponent; exponent -= chunkExponent) multiply(chunk);
    for (; exponent > 0; --exponent) multiply(base);
  }

  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (auto limb = limbs_.rbegin() + 1; limb != limbs_.rend(); ++limb) {
      const std::string part = std::to_string(*limb);
      text.append(9 - part.size(), '0');
      text += part;
    }
    return text;
  }

 private:
  static constexpr std::uint64_t limbBase = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

constexpr std::uint64_t power10(int exponent) {
  std::uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) result *= 10;
  return result;
}

struct Decimal {
  std::uint64_t digits;  // exactly `count` significant digits
  int exponent;          // of the first digit
};

// The value's exact decimal digits, rounded half to even to 18 of them.
Decimal roundTo18Digits(double magnitude) {
  const auto bits = bitCast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int binaryExponent = -1074;
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    binaryExponent = biased - 1075;
  }
  while ((mantissa & 1U) == 0 && binaryExponent < 0) {
    mantissa >>= 1;
    ++binaryExponent;
  }

  // mantissa * 2^e is mantissa * 5^-e / 10^-e for negative e.
  DecimalInteger exact(mantissa);
  int decimalShift = 0;
  if (binaryExponent >= 0) {
    exact.multiplyByPower(2, binaryExponent, std::uint64_t{1} << 29, 29);
  } else {
    exact.multiplyByPower(5, -binaryExponent, 1'220'703'125, 13);
    decimalShift = -binaryExponent;
  }
  const std::string all = exact.digits();
  int exponent = static_cast<int>(all.size()) - 1 - decimalShift;

  constexpr std::size_t kept = 18;
  std::uint64_t digits = 0;
  for (std::size_t i = 0; i < kept; ++i)
    digits = digits * 10 + static_cast<std::uint64_t>(i < all.size() ? all[i] - '0' : 0);
  if (all.size() > kept) {
    const char next = all[kept];
    const bool beyondHalf = all.find_first_not_of('0', kept + 1) != std::string::npos;
    const bool roundUp = next > '5' || (next == '5' && (beyondHalf || (digits & 1U) != 0));
    if (roundUp && ++digits == power10(kept)) {
      digits = power10(kept - 1);
      ++exponent;
    }
  }
  return {digits, exponent};
}

}  // namespace

void appendWrittenReal(std::string& out, double value) {
  out += value < 0 ? '-' : ' ';
  std::uint64_t digits = 0;
  int exponent = 0;
  if (value != 0) {
    const Decimal rounded = roundTo18Digits(value < 0 ? -value : value);
    // Cut to 15 digits by the 16th alone, carrying to the left.
    digits = rounded.digits / 1000;
    exponent = rounded.exponent;
    if ((rounded.digits / 100) % 10 >= 5 && ++digits == power10(15)) {
      digits = power10(14);
      ++exponent;
    }
  }
  // Zero keeps its 15 digits all zero; anything else has exactly 15 here.
  char mantissa[15] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
  if (digits != 0) std::to_chars(mantissa, mantissa + sizeof mantissa, digits);
  out += mantissa[0];
  out += '.';
  out.append(mantissa + 1, sizeof mantissa - 1);
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  for (int place = 1000; place > 0; place /= 10) out += static_cast<char>('0' + magnitude / place % 10);
}

std::string writtenReal(double value) {
  std::string text;
  text.reserve(writtenRealLength);
  appendWrittenReal(text, value);
  return text;
}

void appendWrittenInteger(std::string& out, std::int32_t value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void appendIntegerLine(std::string& out, std::int32_t value) {
  appendWrittenInteger(out, value);
  out += writtenLineEnd;
}

void appendRealLine(std::string& out, double value) {
  appendWrittenReal(out, value);
  out += writtenLineEnd;
}

namespace {

// "00" to "99": two digits for one division.
constexpr auto digitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

}  // namespace

void appendPointLine(std::string& out, std::int32_t x, std::int32_t y, std::int32_t z, char command) {
  // Built from its end in place and appended once: a curve writes tens of
  // thousands of these, and each append to the string costs more than the
  // digits do.
  constexpr std::size_t integerLength = 11;  // "-2147483648"
  char line[3 * (integerLength + 1) + 1 + writtenLineEnd.size()];
  char* start = std::end(line) - writtenLineEnd.size();
  std::copy(writtenLineEnd.begin(), writtenLineEnd.end(), start);
  *--start = command;
  for (const std::int32_t value : {z, y, x}) {
    *--start = ' ';
    auto magnitude = value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    for (; magnitude >= 100; magnitude /= 100) {
      start -= 2;
      std::copy_n(&digitPairs[2 * (magnitude % 100)], 2, start);
    }
    if (magnitude >= 10) {
      start -= 2;
      std::copy_n(&digitPairs[2 * magnitude], 2, start);
    } else {
      *--start = static_cast<char>('0' + magnitude);
    }
    if (value < 0) *--start = '-';
  }
  out.append(start, std::end(line));
}

}  // namespace figure
