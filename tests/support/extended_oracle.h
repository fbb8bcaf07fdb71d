// The native long double of x86-64 (the x87's format) as the oracle for
// figure::SoftExtended: the same bits go into both, every operation the
// soft type has is applied to both, and the results must have the same
// bits (NaN payloads and the signs of zeros too). Header-only, so that the
// tests, a benchmark and a fuzz target share it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "figure/soft_extended.h"

namespace support {

using figure::SoftExtended;

// Where the oracle exists: an x87 long double (10 bytes of a wider slot).
inline constexpr bool nativeIsX87 =
    std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384;

inline long double toNative(SoftExtended x) {
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t significand = x.significand();
  const std::uint16_t signExponent = x.signExponent();
  std::memcpy(bytes, &significand, sizeof significand);
  std::memcpy(bytes + sizeof significand, &signExponent, sizeof signExponent);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline SoftExtended fromNative(long double value) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  std::uint64_t significand;
  std::uint16_t signExponent;
  std::memcpy(&significand, bytes, sizeof significand);
  std::memcpy(&signExponent, bytes + sizeof significand, sizeof signExponent);
  return SoftExtended::fromBits(signExponent, significand);
}

inline std::string describe(SoftExtended x) {
  char text[64];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.signExponent(), static_cast<unsigned long long>(x.significand()));
  return text;
}

inline bool sameBits(SoftExtended a, SoftExtended b) {
  return a.signExponent() == b.signExponent() && a.significand() == b.significand();
}

enum class ExtendedOperation { add, subtract, multiply, divide, compare, toFloat, toDouble, toIntegers };
inline constexpr std::array allExtendedOperations = {ExtendedOperation::add,      ExtendedOperation::subtract,
                                                     ExtendedOperation::multiply, ExtendedOperation::divide,
                                                     ExtendedOperation::compare,  ExtendedOperation::toFloat,
                                                     ExtendedOperation::toDouble, ExtendedOperation::toIntegers};

inline const char* nameOf(ExtendedOperation operation) {
  switch (operation) {
    case ExtendedOperation::add:
      return "add";
    case ExtendedOperation::subtract:
      return "subtract";
    case ExtendedOperation::multiply:
      return "multiply";
    case ExtendedOperation::divide:
      return "divide";
    case ExtendedOperation::compare:
      return "compare";
    case ExtendedOperation::toFloat:
      return "toFloat";
    case ExtendedOperation::toDouble:
      return "toDouble";
    case ExtendedOperation::toIntegers:
      return "toIntegers";
  }
  return "?";
}

inline void PrintTo(ExtendedOperation operation, std::ostream* out) { *out << nameOf(operation); }

// The native operations out of line, so that no operand is known to the
// compiler and every result comes from the x87 itself.
[[gnu::noinline]] inline long double nativeAdd(long double a, long double b) { return a + b; }
[[gnu::noinline]] inline long double nativeSubtract(long double a, long double b) { return a - b; }
[[gnu::noinline]] inline long double nativeMultiply(long double a, long double b) { return a * b; }
[[gnu::noinline]] inline long double nativeDivide(long double a, long double b) { return a / b; }

template <typename T>
unsigned relations(T a, T b) {
  return (a == b ? 1U : 0U) | (a != b ? 2U : 0U) | (a < b ? 4U : 0U) | (a <= b ? 8U : 0U) | (a > b ? 16U : 0U) |
         (a >= b ? 32U : 0U);
}

template <typename Float, typename Bits>
bool sameFloat(Float a, Float b) {
  Bits x;
  Bits y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// Within the range where the native conversion to T is defined.
template <typename T>
bool fitsInteger(long double value) {
  return value > static_cast<long double>(std::numeric_limits<T>::min()) - 1.0L &&
         value < static_cast<long double>(std::numeric_limits<T>::max()) + 1.0L;
}

template <typename T>
bool sameInteger(SoftExtended a, long double native) {
  const auto soft = static_cast<T>(a);
  return fitsInteger<T>(native) ? soft == static_cast<T>(native) : soft == std::numeric_limits<T>::min();
}

// One operation on both; false with `why` filled when they differ. The
// unary operations use only `a`.
inline bool agrees(ExtendedOperation operation, SoftExtended a, SoftExtended b, std::string* why = nullptr) {
  const long double x = toNative(a);
  const long double y = toNative(b);
  SoftExtended soft;
  long double native = 0.0L;
  bool same = true;
  switch (operation) {
    case ExtendedOperation::add:
      soft = a + b;
      native = nativeAdd(x, y);
      break;
    case ExtendedOperation::subtract:
      soft = a - b;
      native = nativeSubtract(x, y);
      break;
    case ExtendedOperation::multiply:
      soft = a * b;
      native = nativeMultiply(x, y);
      break;
    case ExtendedOperation::divide:
      soft = a / b;
      native = nativeDivide(x, y);
      break;
    case ExtendedOperation::compare:
      same = relations(a, b) == relations(x, y);
      break;
    case ExtendedOperation::toFloat:
      same = sameFloat<float, std::uint32_t>(static_cast<float>(a), static_cast<float>(x)) &&
             sameBits(SoftExtended(static_cast<float>(x)), fromNative(static_cast<long double>(static_cast<float>(x))));
      break;
    case ExtendedOperation::toDouble:
      same =
          sameFloat<double, std::uint64_t>(static_cast<double>(a), static_cast<double>(x)) &&
          sameBits(SoftExtended(static_cast<double>(x)), fromNative(static_cast<long double>(static_cast<double>(x))));
      break;
    case ExtendedOperation::toIntegers:
      same = sameInteger<std::int64_t>(a, x) && sameInteger<std::int32_t>(a, x) && sameInteger<std::int16_t>(a, x);
      if (fitsInteger<std::int64_t>(x)) {
        const auto whole = static_cast<std::int64_t>(x);
        same = same && sameBits(SoftExtended(whole), fromNative(static_cast<long double>(whole)));
      }
      break;
  }
  const bool arithmetic = operation == ExtendedOperation::add || operation == ExtendedOperation::subtract ||
                          operation == ExtendedOperation::multiply || operation == ExtendedOperation::divide;
  if (arithmetic) same = sameBits(soft, fromNative(native));
  if (!same && why != nullptr)
    *why = std::string(nameOf(operation)) + " of " + describe(a) + " and " + describe(b) +
           (arithmetic ? ": soft " + describe(soft) + ", native " + describe(fromNative(native)) : "");
  return same;
}

// The exact conversions into the soft type from the bits of a double, a
// float (the low half) and the integers (the low 64, 32 and 16 bits).
inline bool agreesFromBits(std::uint64_t bits, std::string* why = nullptr) {
  const auto d = figure::bitCast<double>(bits);
  const auto f = figure::bitCast<float>(static_cast<std::uint32_t>(bits));
  const auto i64 = static_cast<std::int64_t>(bits);
  const auto i32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  const auto i16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  const bool same = sameBits(SoftExtended(d), fromNative(static_cast<long double>(d))) &&
                    sameBits(SoftExtended(f), fromNative(static_cast<long double>(f))) &&
                    sameBits(SoftExtended(i64), fromNative(static_cast<long double>(i64))) &&
                    sameBits(SoftExtended(i32), fromNative(static_cast<long double>(i32))) &&
                    sameBits(SoftExtended(i16), fromNative(static_cast<long double>(i16))) &&
                    sameBits(SoftExtended(bits), fromNative(static_cast<long double>(bits)));
  if (!same && why != nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "conversion from the bits %016llx", static_cast<unsigned long long>(bits));
    *why = text;
  }
  return same;
}

// Operands where rounding is hard: both ends of every range, the
// boundaries of float and double, halfway points, NaNs of both kinds.
inline std::vector<SoftExtended> edgeOperands() {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  const SoftExtended bits[] = {
      SoftExtended::fromBits(0, 0),                                   // zero
      SoftExtended::fromBits(0, 1),                                   // smallest subnormal
      SoftExtended::fromBits(0, 3),                                   //
      SoftExtended::fromBits(0, top - 1),                             // largest subnormal
      SoftExtended::fromBits(0, top >> 1),                            //
      SoftExtended::fromBits(1, top),                                 // smallest normal
      SoftExtended::fromBits(1, top | 1),                             //
      SoftExtended::fromBits(2, ones),                                //
      SoftExtended::fromBits(64, top),                                // 2^-16318
      SoftExtended::fromBits(16383, top),                             // 1
      SoftExtended::fromBits(16384, top),                             // 2
      SoftExtended::fromBits(16383, top | 1),                         // 1 + ulp
      SoftExtended::fromBits(16383, top | 3),                         //
      SoftExtended::fromBits(16382, ones),                            // 1 - ulp/2
      SoftExtended::fromBits(16383, ones),                            // 2 - ulp
      SoftExtended::fromBits(16384, top | (top >> 1)),                // 3
      SoftExtended::fromBits(16383 - 64, top),                        // 2^-64, half an ulp of 1
      SoftExtended::fromBits(16383 - 65, top),                        //
      SoftExtended::fromBits(16383 - 53, top),                        // half a double ulp of 1
      SoftExtended::fromBits(16383, top | (std::uint64_t{1} << 10)),  // 1 + a double's half ulp
      SoftExtended::fromBits(16383, top | (std::uint64_t{1} << 10) | 1),
      SoftExtended::fromBits(16383, top | (std::uint64_t{3} << 10)),
      SoftExtended::fromBits(16383, top | (std::uint64_t{1} << 39)),  // 1 + a float's half ulp
      SoftExtended::fromBits(16383, top | (std::uint64_t{3} << 39)),
      SoftExtended::fromBits(16383 + 1023, ones),              // just below 2^1024
      SoftExtended::fromBits(16383 + 1023, ones << 10),        // halfway above the largest double
      SoftExtended::fromBits(16383 + 1023, (ones << 10) - 1),  // just below that halfway
      SoftExtended::fromBits(16383 + 127, ones << 39),         // halfway above the largest float
      SoftExtended::fromBits(16383 + 127, (ones << 39) - 1),
      SoftExtended::fromBits(16383 - 1075, top),  // half the smallest subnormal double
      SoftExtended::fromBits(16383 - 1075, top | 1),
      SoftExtended::fromBits(16383 - 1074, top | (top >> 1)),  // 1.5 times the smallest subnormal double
      SoftExtended::fromBits(16383 - 1023, ones),              // just below the smallest normal double
      SoftExtended::fromBits(16383 - 150, top),                // half the smallest subnormal float
      SoftExtended::fromBits(16383 - 149, top | (top >> 1)),
      SoftExtended::fromBits(16383 - 127, ones),
      SoftExtended::fromBits(16383 + 62, ones),              // 2^63 - 1
      SoftExtended::fromBits(16383 + 63, top),               // 2^63
      SoftExtended::fromBits(16383 + 31, top),               // 2^31
      SoftExtended::fromBits(16383 + 15, top),               // 2^15
      SoftExtended::fromBits(16383 + 14, ones),              // just below 2^15
      SoftExtended::fromBits(16383 + 8191, top),             // squares to near the top
      SoftExtended::fromBits(16383 - 8191, top),             // squares to near the bottom
      SoftExtended::fromBits(0x7FFE, top),                   //
      SoftExtended::fromBits(0x7FFE, ones),                  // largest finite
      SoftExtended::fromBits(0x7FFF, top),                   // infinity
      SoftExtended::fromBits(0x7FFF, top | (top >> 1)),      // quiet NaN
      SoftExtended::fromBits(0x7FFF, top | (top >> 1) | 1),  // quiet NaN with a payload
      SoftExtended::fromBits(0x7FFF, top | 5),               // signalling NaN
      SoftExtended::fromBits(0x7FFF, top | (std::uint64_t{1} << 40)),
  };
  std::vector<SoftExtended> operands;
  for (const SoftExtended x : bits) {
    operands.push_back(x);
    operands.push_back(-x);
  }
  return operands;
}

// Random canonical operands (the integer bit set exactly when the exponent
// field is not zero, as every operation leaves them), drawn so that the
// hard cases come often: exponents near each other, near the ends of the
// range and of float and double, significands with long runs of zeros or
// ones (products and quotients on or near halfway), values from float,
// double and integer bits.
class ExtendedOperands {
 public:
  explicit ExtendedOperands(std::uint64_t seed) : random_(seed) {}

  // Each draw in its own statement: the order of a call's arguments is
  // unspecified, and the sequence must be the same on every target.
  SoftExtended next() {
    const auto kind = static_cast<int>(random_() % 8);
    return make(kind, randomExponent());
  }

  // An operand whose exponent lies near a's, for sums that cancel or round.
  SoftExtended near(SoftExtended a) {
    const int e = (a.signExponent() & 0x7FFF) + static_cast<int>(random_() % 141) - 70;
    return make(static_cast<int>(random_() % 5), e);
  }

  static SoftExtended canonical(std::uint16_t signExponent, std::uint64_t significand) {
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    return SoftExtended::fromBits(signExponent, (signExponent & 0x7FFF) == 0 ? significand & ~top : significand | top);
  }

 private:
  int randomExponent() {
    switch (random_() % 6) {
      case 0:
        return static_cast<int>(random_() % 0x8000);
      case 1:
        // Subnormal operands (a third of these) and results.
        return random_() % 3 == 0 ? 0 : static_cast<int>(random_() % 150);
      case 2:
        return 0x7FFE - static_cast<int>(random_() % 150);  // overflow
      case 3:
        return 16383 - 1100 + static_cast<int>(random_() % 160);  // double's bottom
      case 4:
        return 16383 - 160 + static_cast<int>(random_() % 320);  // float's range
      default:
        return 16383 + static_cast<int>(random_() % 129) - 64;  // near one
    }
  }

  std::uint64_t randomSignificand(int kind) {
    const std::uint64_t bits = random_();
    const auto cut = static_cast<int>(random_() % 64);
    switch (kind) {
      case 0:
        return bits;
      case 1:
        return bits & ~((std::uint64_t{1} << cut) - 1);  // trailing zeros
      case 2:
        return bits | ((std::uint64_t{1} << cut) - 1);  // trailing ones
      case 3:
        return bits & (~std::uint64_t{0} << 32);  // 32 bits: exact products, halfway quotients
      default:
        return bits >> cut << cut | ((bits >> 7 & 1) << (cut > 0 ? cut - 1 : 0));
    }
  }

  SoftExtended make(int kind, int exponent) {
    const bool negative = (random_() & 1) != 0;
    if (kind == 5) return SoftExtended(figure::bitCast<float>(static_cast<std::uint32_t>(random_())));
    if (kind == 6) return SoftExtended(figure::bitCast<double>(random_()));
    if (kind == 7) {
      const std::uint64_t bits = random_();
      const auto whole = static_cast<std::int64_t>(bits >> (random_() % 64));
      return SoftExtended(negative ? -whole : whole);
    }
    exponent = std::clamp(exponent, 0, 0x7FFF);
    return canonical(static_cast<std::uint16_t>((negative ? 0x8000 : 0) | exponent), randomSignificand(kind));
  }

  std::mt19937_64 random_;
};

}  // namespace support
