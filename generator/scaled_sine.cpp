#include "generator/scaled_sine.h"

#include <cmath>

namespace generator {

// Why the decision is right. Write u = 2^-53, A for the extended angle, R
// for the radius (|R| <= 2^15) and P for radius * sinl(angle) in extended
// precision, the value the plain computation rounds.
//
// 1. Reduction. k is the integer nearest to A * 2/pi taken in double, a
//    product within a relative 3u < 2^-51 (three roundings), so absolutely
//    within 2^-31, of the exact one, as |A| < 2^20 keeps it below 2^19.4.
//    So |k| < 2^20 has at most 20 significant bits, and halfPi1 and halfPi2
//    have 44: k * halfPi1 and k * halfPi2 are exact in a 64-bit
//    significand. rho = A - k pi/2 has |rho| <= pi/4 + 2^-30 < 0.786. Each
//    subtraction has a result below 1 in magnitude and rounds by at most
//    2^-64; k (x) halfPi3 is off by less than 2^-100; the three parts differ
//    from pi/2 by less than 2^-155, times |k| < 2^-135. So the extended
//    reduced argument is within 2^-62 of rho, and r, rounded to double,
//    within 2^-62 + 2^-54 < 2^-53; |r| < 0.786 still.
// 2. Polynomials on |r| < 0.786, s = r * r < 0.618. Taylor remainders: sine
//    through r^15 at most r^17/17! < 2^-54, cosine through r^16 at most
//    r^18/18! < 2^-58. Rounding (Horner of degree n with rounded
//    coefficients errs by at most gamma(2n+1) times the polynomial of the
//    absolute coefficients, gamma(m) < (m+1)u): sine's tail q (n = 6, sum
//    of |c| s^i < 0.18) errs by < 2.6u, plus < 0.01u from the rounding of s;
//    T = (r s) q with |r s| < 0.49, |q| < 0.17 then errs by < 1.3u + 2 *
//    0.083u + 0.01u < 1.6u, and r + T rounds by at most u: < 3u. Cosine's
//    tail p (n = 7, sum < 0.52) errs by < 8.3u, times s < 5.2u; the rounding
//    of s adds < 0.4u, the product s p < 0.4u, 1 + s p at most u: < 7u. With
//    the argument error (|sin'|, |cos'| <= 1): |sine - sin A| < 7u + 2^-53 +
//    2^-54 < 2^-49.
// 3. Scaling. |R (sine - sin A)| < 2^15 2^-49 = 2^-34, and the product,
//    below 2^16, rounds by at most 2^-38: |value - R sin A| < 2^-33.
// 4. The reference. glibc's sinl errs by a few units of 2^-63; assuming no
//    more than |sinl(A) - sin A| < 2^-45 is a wide margin. Then |P - R sin A|
//    < 2^-30 + 2^-49 (its rounding), and |P - value| < 2^-29.
// 5. Decision. n, value rounded to an integer by the shift, is exact, and
//    so is d = value - n (|d| <= 1/2), and 1/2 - |d| when |d| >= 1/4 (and far
//    beyond the margin below that). When 1/2 - |d| > 2^-28, value is more
//    than 2^-28 from both half-way points n - 1/2 and n + 1/2, so P, within
//    2^-29 of it, lies strictly between them: P is no tie and rint(P) = n.
namespace {

// pi/2 = halfPi1 + halfPi2 + halfPi3 + e, |e| < 2^-155; the first two
// carry 44 significant bits each, the third is rounded to 64.
constexpr figure::Extended halfPi1 = 0xc90fdaa221600000p-63L;
constexpr figure::Extended halfPi2 = 0x8c234c4c66200000p-107L;
constexpr figure::Extended halfPi3 = 0x8b80dc1cd129024ep-151L;
constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
// Adding and taking away 1.5 * 2^52 rounds a double below 2^51 to an
// integer (ties to even), without a call or a change of the x87 control word.
constexpr double roundingShift = 0x1.8p52;

// Keeps |k| below 2^20, so that k times either 44-bit part is exact.
constexpr figure::Extended angleLimit = 0x1p20L;
constexpr double decisionMargin = 0x1p-28;

constexpr double inverseFactorial(int n) {
  double factorial = 1.0;  // exact up to 18!
  for (int i = 2; i <= n; ++i) factorial *= i;
  return 1.0 / factorial;
}

double sinPolynomial(double r) {
  const double s = r * r;
  double q = -inverseFactorial(15);
  q = inverseFactorial(13) + s * q;
  q = -inverseFactorial(11) + s * q;
  q = inverseFactorial(9) + s * q;
  q = -inverseFactorial(7) + s * q;
  q = inverseFactorial(5) + s * q;
  q = -inverseFactorial(3) + s * q;
  return r + (r * s) * q;
}

double cosPolynomial(double r) {
  const double s = r * r;
  double p = inverseFactorial(16);
  p = -inverseFactorial(14) + s * p;
  p = inverseFactorial(12) + s * p;
  p = -inverseFactorial(10) + s * p;
  p = inverseFactorial(8) + s * p;
  p = -inverseFactorial(6) + s * p;
  p = inverseFactorial(4) + s * p;
  p = -inverseFactorial(2) + s * p;
  return 1.0 + s * p;
}

}  // namespace

std::optional<std::int32_t> decidedScaledSine(std::int16_t radius, figure::Extended angle) {
  if (!(std::fabs(angle) < angleLimit)) return std::nullopt;  // NaN too
  const double quarterTurns = (static_cast<double>(angle) * twoOverPi + roundingShift) - roundingShift;
  const figure::Extended k = quarterTurns;
  const figure::Extended reduced = ((angle - k * halfPi1) - k * halfPi2) - k * halfPi3;
  const auto r = static_cast<double>(reduced);
  const auto quadrant = static_cast<std::int32_t>(quarterTurns) & 3;  // k mod 4, negative k too
  double sine = (quadrant & 1) != 0 ? cosPolynomial(r) : sinPolynomial(r);
  if ((quadrant & 2) != 0) sine = -sine;

  const double value = static_cast<double>(radius) * sine;
  const double nearest = (value + roundingShift) - roundingShift;
  if (0.5 - std::fabs(value - nearest) <= decisionMargin) return std::nullopt;
  return static_cast<std::int32_t>(nearest);
}

}  // namespace generator
