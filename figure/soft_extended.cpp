#include "figure/soft_extended.h"

#include <utility>

namespace figure {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint16_t signBit = 0x8000;
constexpr int maxExponent = 0x7FFF;
constexpr int bias = 16383;
constexpr std::uint64_t integerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t quietBit = std::uint64_t{1} << 62;
constexpr std::uint64_t half = std::uint64_t{1} << 63;

// The x87's default NaN for an invalid operation ("real indefinite").
constexpr SoftExtended indefinite = SoftExtended::fromBits(signBit | maxExponent, integerBit | quietBit);

std::uint16_t signOf(bool negative) { return negative ? signBit : 0; }

SoftExtended infinity(bool negative) {
  return SoftExtended::fromBits(static_cast<std::uint16_t>(signOf(negative) | maxExponent), integerBit);
}

SoftExtended zero(bool negative) { return SoftExtended::fromBits(signOf(negative), 0); }

// A finite value taken apart: magnitude = significand * 2^(exponent - 63)
// with the significand's top bit set (subnormals normalised).
struct Parts {
  bool negative;
  int exponent;
  std::uint64_t significand;
};

enum class Kind { zero, finite, infinite, nan };

Kind kindOf(SoftExtended x) {
  const int e = x.signExponent() & maxExponent;
  if (e == maxExponent) return (x.significand() << 1) != 0 ? Kind::nan : Kind::infinite;
  if (x.significand() == 0) return Kind::zero;
  return Kind::finite;
}

Parts partsOf(SoftExtended x) {
  const int e = x.signExponent() & maxExponent;
  const bool negative = x.isNegative();
  if (e == 0) {
    const int shift = std::countl_zero(x.significand());
    return {negative, 1 - bias - shift, x.significand() << shift};
  }
  return {negative, e - bias, x.significand()};
}

// The wide operations below are written in 64-bit halves: WebAssembly has
// no 128-bit shifts or products, and a call to the runtime's for each would
// make every operation several times slower there.

Wide fromHalves(std::uint64_t high, std::uint64_t low) { return (Wide{high} << 64) | low; }
std::uint64_t highHalf(Wide w) { return static_cast<std::uint64_t>(w >> 64); }
std::uint64_t lowHalf(Wide w) { return static_cast<std::uint64_t>(w); }

// The full product of two 64-bit numbers, from four 32-bit products.
Wide product64(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t low32 = 0xFFFFFFFF;
  const std::uint64_t p00 = (a & low32) * (b & low32);
  const std::uint64_t p01 = (a & low32) * (b >> 32);
  const std::uint64_t p10 = (a >> 32) * (b & low32);
  const std::uint64_t p11 = (a >> 32) * (b >> 32);
  const std::uint64_t middle = (p00 >> 32) + (p01 & low32) + (p10 & low32);
  return fromHalves(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & low32));
}

// w shifted left by 0..127 bits.
Wide shiftLeft(Wide w, int shift) {
  const std::uint64_t high = highHalf(w);
  const std::uint64_t low = lowHalf(w);
  if (shift == 0) return w;
  if (shift >= 64) return fromHalves(low << (shift - 64), 0);
  return fromHalves((high << shift) | (low >> (64 - shift)), low << shift);
}

// w shifted right, every bit shifted out kept as a sticky lowest bit.
Wide shiftRightSticky(Wide w, int shift) {
  if (shift <= 0) return w;
  if (shift >= 128) return w != 0 ? 1 : 0;
  const std::uint64_t high = highHalf(w);
  const std::uint64_t low = lowHalf(w);
  if (shift >= 64) {
    const int rest = shift - 64;
    const bool lost = low != 0 || (rest != 0 && (high << (64 - rest)) != 0);
    return Wide{(rest == 0 ? high : high >> rest) | (lost ? 1U : 0U)};
  }
  const bool lost = (low << (64 - shift)) != 0;
  return fromHalves(high >> shift, (low >> shift) | (high << (64 - shift)) | (lost ? 1U : 0U));
}

// (high:low) / divisor for a divisor with its top bit set and high below
// it, so that the quotient fits 64 bits: long division in 32-bit digits,
// each estimated from the divisor's top digit and corrected (at most twice).
std::uint64_t divide128(std::uint64_t high, std::uint64_t low, std::uint64_t divisor, std::uint64_t& remainder) {
  constexpr std::uint64_t base = std::uint64_t{1} << 32;
  const std::uint64_t d1 = divisor >> 32;
  const std::uint64_t d0 = divisor & (base - 1);
  const std::uint64_t n1 = low >> 32;
  const std::uint64_t n0 = low & (base - 1);
  const auto digit = [&](std::uint64_t top, std::uint64_t next) {
    std::uint64_t q = top / d1;
    std::uint64_t r = top - q * d1;
    while (q >= base || q * d0 > ((r << 32) | next)) {
      --q;
      r += d1;
      if (r >= base) break;
    }
    return q;
  };
  const std::uint64_t q1 = digit(high, n1);
  const std::uint64_t middle = (high << 32) + n1 - q1 * divisor;  // the partial remainder, below the divisor
  const std::uint64_t q0 = digit(middle, n0);
  remainder = (middle << 32) + n0 - q0 * divisor;
  return (q1 << 32) + q0;
}

int countLeadingZeros(Wide w) {
  const std::uint64_t high = highHalf(w);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(lowHalf(w));
}

// The nearest value to sig * 2^(exponent - 127), ties to even; `sig` has
// its top bit set. Too large gives infinity, too small a subnormal or zero.
SoftExtended roundToExtended(bool negative, int exponent, Wide sig) {
  int biased = exponent + bias;
  if (biased <= 0) {
    sig = shiftRightSticky(sig, 1 - biased);
    biased = 0;
  }
  std::uint64_t high = highHalf(sig);
  const std::uint64_t low = lowHalf(sig);
  if (low > half || (low == half && (high & 1) != 0)) {
    ++high;
    if (high == 0) {  // carried out of the top: 2^64 is 2^63 one exponent up
      high = integerBit;
      ++biased;
    } else if (biased == 0 && high == integerBit) {
      biased = 1;  // a subnormal rounded up to the smallest normal
    }
  }
  if (biased >= maxExponent) return infinity(negative);
  return SoftExtended::fromBits(static_cast<std::uint16_t>(signOf(negative) | static_cast<unsigned>(biased)), high);
}

// The x87's choice between NaN operands: a quiet one over a signalling
// one, then the larger significand, then the positive sign; quietened.
SoftExtended chooseNaN(SoftExtended a, SoftExtended b) {
  SoftExtended chosen = a;
  if (kindOf(a) != Kind::nan) {
    chosen = b;
  } else if (kindOf(b) == Kind::nan) {
    const bool aQuiet = (a.significand() & quietBit) != 0;
    const bool bQuiet = (b.significand() & quietBit) != 0;
    if (aQuiet != bQuiet)
      chosen = aQuiet ? a : b;
    else if (a.significand() != b.significand())
      chosen = a.significand() > b.significand() ? a : b;
    else
      chosen = a.isNegative() ? b : a;
  }
  return SoftExtended::fromBits(chosen.signExponent(), chosen.significand() | quietBit);
}

// a + b with b's sign taken as `bNegative`: a - b flips it, but a NaN
// operand comes out with its own sign.
SoftExtended add(SoftExtended a, SoftExtended b, bool bNegative) {
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  if (ka == Kind::nan || kb == Kind::nan) return chooseNaN(a, b);
  const bool aNegative = a.isNegative();
  if (ka == Kind::infinite || kb == Kind::infinite) {
    if (ka == Kind::infinite && kb == Kind::infinite && aNegative != bNegative) return indefinite;
    return infinity(ka == Kind::infinite ? aNegative : bNegative);
  }
  if (kb == Kind::zero) return ka == Kind::zero ? zero(aNegative && bNegative) : a;
  if (ka == Kind::zero)
    return SoftExtended::fromBits(static_cast<std::uint16_t>(signOf(bNegative) | (b.signExponent() & maxExponent)),
                                  b.significand());

  Parts x = partsOf(a);
  Parts y = partsOf(b);
  y.negative = bNegative;
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) std::swap(x, y);
  // The larger at bits 126..63: one bit of headroom for a carry.
  const Wide larger = fromHalves(x.significand >> 1, x.significand << 63);
  const Wide smaller = shiftRightSticky(fromHalves(y.significand >> 1, y.significand << 63), x.exponent - y.exponent);
  const Wide sum = x.negative == y.negative ? larger + smaller : larger - smaller;
  if (sum == 0) return zero(false);  // an exact cancellation is +0 when rounding to nearest
  const int shift = countLeadingZeros(sum);
  return roundToExtended(x.negative, x.exponent + 1 - shift, shiftLeft(sum, shift));
}

}  // namespace

SoftExtended operator+(SoftExtended a, SoftExtended b) { return add(a, b, b.isNegative()); }

SoftExtended operator-(SoftExtended a, SoftExtended b) { return add(a, b, !b.isNegative()); }

SoftExtended operator*(SoftExtended a, SoftExtended b) {
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  if (ka == Kind::nan || kb == Kind::nan) return chooseNaN(a, b);
  const bool negative = a.isNegative() != b.isNegative();
  if (ka == Kind::infinite || kb == Kind::infinite) {
    if (ka == Kind::zero || kb == Kind::zero) return indefinite;
    return infinity(negative);
  }
  if (ka == Kind::zero || kb == Kind::zero) return zero(negative);
  const Parts x = partsOf(a);
  const Parts y = partsOf(b);
  const Wide product = product64(x.significand, y.significand);  // bit 127 or 126 on top
  const int shift = countLeadingZeros(product);
  return roundToExtended(negative, x.exponent + y.exponent + 1 - shift, shiftLeft(product, shift));
}

SoftExtended operator/(SoftExtended a, SoftExtended b) {
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  if (ka == Kind::nan || kb == Kind::nan) return chooseNaN(a, b);
  const bool negative = a.isNegative() != b.isNegative();
  if (ka == Kind::infinite) return kb == Kind::infinite ? indefinite : infinity(negative);
  if (kb == Kind::infinite) return zero(negative);
  if (kb == Kind::zero) return ka == Kind::zero ? indefinite : infinity(negative);
  if (ka == Kind::zero) return zero(negative);
  const Parts x = partsOf(a);
  const Parts y = partsOf(b);
  // 64 quotient bits with the top one set from one division; the next bit
  // and a sticky bit for the rest follow from the remainder.
  const bool atLeastOne = x.significand >= y.significand;
  std::uint64_t remainder = 0;
  const std::uint64_t quotient = atLeastOne
                                     ? divide128(x.significand >> 1, x.significand << 63, y.significand, remainder)
                                     : divide128(x.significand, 0, y.significand, remainder);
  // Twice the remainder against the divisor, without overflowing 64 bits.
  const bool nextBit = remainder >= y.significand - remainder;
  const bool inexact = nextBit ? remainder != y.significand - remainder : remainder != 0;
  const Wide sig = fromHalves(quotient, (nextBit ? half : 0) | (inexact ? 1 : 0));
  return roundToExtended(negative, x.exponent - y.exponent - (atLeastOne ? 0 : 1), sig);
}

namespace {

// The nearest value of an IEEE binary format, ties to even, with its
// subnormals, overflow to infinity and NaNs keeping sign and top payload.
template <typename Bits, int fractionBits, int exponentBits>
Bits toBinary(SoftExtended x) {
  constexpr int narrowMax = (1 << exponentBits) - 1;
  constexpr int narrowBias = narrowMax >> 1;
  constexpr int dropped = 63 - fractionBits;
  const Bits sign = x.isNegative() ? Bits{1} << (fractionBits + exponentBits) : 0;
  const Bits infinite = sign | static_cast<Bits>(Bits{narrowMax} << fractionBits);
  switch (kindOf(x)) {
    case Kind::nan:
      return infinite | static_cast<Bits>(((x.significand() | quietBit) & ~integerBit) >> dropped);
    case Kind::infinite:
      return infinite;
    case Kind::zero:
      return sign;
    case Kind::finite:
      break;
  }
  const Parts p = partsOf(x);
  if (p.exponent > narrowBias) return infinite;
  // Below the narrow format's smallest normal, fewer significand bits remain.
  const int shift = dropped + (p.exponent < 1 - narrowBias ? 1 - narrowBias - p.exponent : 0);
  if (shift > 64) return sign;  // below half the smallest subnormal
  const std::uint64_t sig = p.significand;
  const std::uint64_t kept = shift == 64 ? 0 : sig >> shift;
  const std::uint64_t rest = shift == 64 ? sig : sig & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t halfway = std::uint64_t{1} << (shift - 1);
  std::uint64_t rounded = kept;
  if (rest > halfway || (rest == halfway && (kept & 1) != 0)) ++rounded;
  // A normal's integer bit lands in the exponent field and adds the one
  // the field lacks; a carry out of the significand, or a subnormal
  // rounded up to the smallest normal, moves up the same way, and beyond
  // the largest finite value this reaches exactly infinity's bits.
  const int field = p.exponent < 1 - narrowBias ? 0 : p.exponent + narrowBias - 1;
  return sign | static_cast<Bits>((static_cast<std::uint64_t>(field) << fractionBits) + rounded);
}

}  // namespace

SoftExtended::operator float() const { return bitCast<float>(toBinary<std::uint32_t, 23, 8>(*this)); }

SoftExtended::operator double() const { return bitCast<double>(toBinary<std::uint64_t, 52, 11>(*this)); }

std::int64_t SoftExtended::truncateToInt64() const {
  constexpr std::int64_t indefiniteInteger = std::numeric_limits<std::int64_t>::min();
  const Kind kind = kindOf(*this);
  if (kind == Kind::zero) return 0;
  if (kind != Kind::finite) return indefiniteInteger;
  const Parts p = partsOf(*this);
  if (p.exponent < 0) return 0;
  if (p.exponent > 62) return indefiniteInteger;  // -2^63 itself is that value too
  const std::uint64_t magnitude = p.significand >> (63 - p.exponent);
  return p.negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace figure
