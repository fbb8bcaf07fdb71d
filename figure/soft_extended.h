// The x87's 80-bit extended format in software, for targets whose long
// double is something else (WebAssembly's is binary128): a 64-bit
// significand with its integer bit, a 15-bit exponent, subnormals,
// infinities and NaNs, every result rounded to nearest with ties to even,
// and NaNs chosen and quieted as the x87 chooses them. It has exactly the
// operations the extended steps use: + - * / and negation, comparisons,
// exact conversions from float, double and integers, rounding conversions
// to float and double, and truncation to integers. No sine: the generator,
// whose curves take sinl, is not built for the browser. Compiled on every
// target and tested against the native long double where that is the x87's.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>

#include "figure/bit_cast.h"

namespace figure {

class SoftExtended {
 public:
  constexpr SoftExtended() = default;  // +0
  constexpr SoftExtended(float value);
  constexpr SoftExtended(double value);
  template <std::integral T>
  requires(!std::same_as<T, bool>) constexpr SoftExtended(T value) {
    const bool negative = value < 0;
    // The magnitude in unsigned arithmetic, so that the most negative value works too.
    const std::uint64_t magnitude =
        negative ? 0U - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (magnitude == 0) return;
    const int shift = std::countl_zero(magnitude);
    significand_ = magnitude << shift;
    signExponent_ = static_cast<std::uint16_t>((negative ? signBit : 0U) | static_cast<unsigned>(bias + 63 - shift));
  }

  // The stored fields as the x87 keeps them: sign and biased exponent in
  // the high 16 bits, the significand with its explicit integer bit.
  static constexpr SoftExtended fromBits(std::uint16_t signExponent, std::uint64_t significand) {
    SoftExtended x;
    x.signExponent_ = signExponent;
    x.significand_ = significand;
    return x;
  }
  constexpr std::uint16_t signExponent() const { return signExponent_; }
  constexpr std::uint64_t significand() const { return significand_; }

  constexpr bool isNaN() const { return exponent() == maxExponent && (significand_ << 1) != 0; }
  constexpr bool isNegative() const { return (signExponent_ & signBit) != 0; }

  explicit operator float() const;
  explicit operator double() const;
  // Toward zero. A NaN, an infinity or a value outside T gives T's most
  // negative value, the x87's "integer indefinite".
  template <std::signed_integral T>
  explicit operator T() const {
    const std::int64_t whole = truncateToInt64();
    if (whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max())
      return std::numeric_limits<T>::min();
    return static_cast<T>(whole);
  }

  friend SoftExtended operator+(SoftExtended a, SoftExtended b);
  friend SoftExtended operator-(SoftExtended a, SoftExtended b);
  friend SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend SoftExtended operator/(SoftExtended a, SoftExtended b);
  // The sign flipped, of a NaN too.
  friend constexpr SoftExtended operator-(SoftExtended a) {
    return fromBits(static_cast<std::uint16_t>(a.signExponent_ ^ signBit), a.significand_);
  }
  friend constexpr SoftExtended operator+(SoftExtended a) { return a; }
  SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
  SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
  SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
  SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

  // IEEE comparisons: a NaN is unordered (only != holds), -0 equals +0.
  friend constexpr bool operator==(SoftExtended a, SoftExtended b) { return ordered(a, b) && key(a) == key(b); }
  friend constexpr bool operator<(SoftExtended a, SoftExtended b) { return ordered(a, b) && key(a) < key(b); }
  friend constexpr bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
  friend constexpr bool operator<=(SoftExtended a, SoftExtended b) { return ordered(a, b) && key(a) <= key(b); }
  friend constexpr bool operator>=(SoftExtended a, SoftExtended b) { return b <= a; }

 private:
  static constexpr std::uint16_t signBit = 0x8000;
  static constexpr int maxExponent = 0x7FFF;
  static constexpr int bias = 16383;
  static constexpr std::uint64_t integerBit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t quietBit = std::uint64_t{1} << 62;

  constexpr int exponent() const { return signExponent_ & maxExponent; }
  std::int64_t truncateToInt64() const;

  // An IEEE binary format's bits, exactly; a signalling NaN comes quietened,
  // as loading it onto the x87 does.
  template <typename Bits, int fractionBits, int exponentBits>
  static constexpr SoftExtended fromBinary(Bits bits) {
    constexpr int narrowMax = (1 << exponentBits) - 1;
    constexpr int narrowBias = narrowMax >> 1;
    const auto sign = static_cast<unsigned>((bits >> (fractionBits + exponentBits)) != 0 ? signBit : 0U);
    const int e = static_cast<int>((bits >> fractionBits) & static_cast<Bits>(narrowMax));
    const auto fraction = static_cast<std::uint64_t>(bits & ((Bits{1} << fractionBits) - 1));
    const std::uint64_t aligned = fraction << (63 - fractionBits);
    if (e == narrowMax) {
      const std::uint64_t nan = fraction != 0 ? quietBit : 0U;
      return fromBits(static_cast<std::uint16_t>(sign | maxExponent), integerBit | nan | aligned);
    }
    if (e == 0) {
      if (fraction == 0) return fromBits(static_cast<std::uint16_t>(sign), 0);
      const int shift = std::countl_zero(aligned);
      return fromBits(static_cast<std::uint16_t>(sign | static_cast<unsigned>(bias - narrowBias + 1 - shift)),
                      aligned << shift);
    }
    return fromBits(static_cast<std::uint16_t>(sign | static_cast<unsigned>(e - narrowBias + bias)),
                    integerBit | aligned);
  }

  __extension__ typedef __int128 Key;
  static constexpr bool ordered(SoftExtended a, SoftExtended b) { return !a.isNaN() && !b.isNaN(); }
  // A signed integer in the values' order, zeros of both signs at 0.
  static constexpr Key key(SoftExtended a) {
    const Key magnitude = (Key{a.exponent()} << 64) | Key{a.significand_};
    return a.isNegative() ? -magnitude : magnitude;
  }

  std::uint16_t signExponent_ = 0;
  std::uint64_t significand_ = 0;
};

// Out of the class, where its helpers are complete (for constant expressions).
constexpr SoftExtended::SoftExtended(float value)
    : SoftExtended(fromBinary<std::uint32_t, 23, 8>(bitCast<std::uint32_t>(value))) {}
constexpr SoftExtended::SoftExtended(double value)
    : SoftExtended(fromBinary<std::uint64_t, 52, 11>(bitCast<std::uint64_t>(value))) {}

}  // namespace figure

template <>
class std::numeric_limits<figure::SoftExtended> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr int radix = 2;
  static constexpr int digits = 64;
  static constexpr int min_exponent = -16381;
  static constexpr int max_exponent = 16384;
  static constexpr std::float_round_style round_style = std::round_to_nearest;
  static constexpr figure::SoftExtended infinity() {
    return figure::SoftExtended::fromBits(0x7FFF, std::uint64_t{1} << 63);
  }
  static constexpr figure::SoftExtended quiet_NaN() {
    return figure::SoftExtended::fromBits(0x7FFF, std::uint64_t{3} << 62);
  }
  static constexpr figure::SoftExtended denorm_min() { return figure::SoftExtended::fromBits(0, 1); }
  static constexpr figure::SoftExtended min() { return figure::SoftExtended::fromBits(1, std::uint64_t{1} << 63); }
  static constexpr figure::SoftExtended max() { return figure::SoftExtended::fromBits(0x7FFE, ~std::uint64_t{0}); }
  static constexpr figure::SoftExtended lowest() { return -max(); }
};
