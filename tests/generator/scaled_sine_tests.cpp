// The double-precision decision of the curve's rounding against the plain
// extended-precision computation: whenever it decides, it must give what
// rint(R * sinl(A)) gives, over random parameters, exact halves, values
// next to a half-way point and t accumulated along whole curves.
#include "generator/scaled_sine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "generator/curve.h"

namespace generator {
namespace {

constexpr long double pi = std::numbers::pi_v<long double>;

long double reference(std::int16_t radius, long double angle) {
  return static_cast<long double>(radius) * std::sin(angle);
}

// Checks one case; returns whether the fast path decided it.
bool agrees(std::int16_t radius, long double angle, long& mismatches) {
  const auto decided = decidedScaledSine(radius, angle);
  if (!decided) return false;
  const long double exact = std::rint(reference(radius, angle));
  if (static_cast<long double>(*decided) != exact) {
    if (++mismatches <= 10)
      ADD_FAILURE() << "radius " << radius << " angle " << static_cast<double>(angle) << ": decided " << *decided
                    << ", extended " << static_cast<double>(exact);
  }
  return true;
}

// The angle the curve computes from its parameters.
long double curveAngle(std::int16_t frequency, double t, double phase) {
  return static_cast<long double>(frequency) * static_cast<long double>(t) + static_cast<long double>(phase);
}

TEST(DecidedScaledSine, AgreesWithSinlOverMillionsOfRandomParameters) {
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> anyRadius(-32768, 32767);
  std::uniform_int_distribution<int> smallFrequency(-12, 12);
  std::uniform_int_distribution<int> anyFrequency(-32768, 32767);
  std::uniform_real_distribution<double> anyT(0.0, 2.0 * std::numbers::pi);
  std::uniform_real_distribution<double> degrees(-720.0, 720.0);
  long mismatches = 0;
  long decided = 0;
  constexpr long cases = 2'000'000;
  for (long i = 0; i < cases; ++i) {
    const auto radius = static_cast<std::int16_t>(anyRadius(random));
    const auto frequency = static_cast<std::int16_t>(i % 4 == 0 ? anyFrequency(random) : smallFrequency(random));
    // Whole degrees are what users type; some phases are arbitrary.
    const double phaseDegrees = i % 2 == 0 ? std::round(degrees(random)) : degrees(random);
    const long double angle = curveAngle(frequency, anyT(random), degreesToRadians(phaseDegrees));
    decided += agrees(radius, angle, mismatches);
  }
  EXPECT_EQ(mismatches, 0);
  // Only values within 2^-28 of a half-way point go the slow way.
  EXPECT_GT(decided, cases - cases / 10000);
}

// Phases and times where R sin A is a half-way point in exact arithmetic
// (sin of 30, 150, 210, 330 degrees with odd radii): the computed angle is
// only near them, and which side P falls on decides the rounding.
TEST(DecidedScaledSine, ExactHalvesAgreeOrAreLeftToSinl) {
  long mismatches = 0;
  long declined = 0;
  long total = 0;
  for (int radius = -32767; radius <= 32767; radius += 2) {
    for (const double phaseDegrees : {30.0, 150.0, 210.0, 330.0, -30.0, 390.0, 3630.0}) {
      for (const int frequency : {0, 1, 3}) {
        for (const double t : {0.0, 2.0 * std::numbers::pi}) {
          const long double angle = curveAngle(static_cast<std::int16_t>(frequency), t, degreesToRadians(phaseDegrees));
          const auto r = static_cast<std::int16_t>(radius);
          declined += !agrees(r, angle, mismatches);
          ++total;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Near-ties are what the slow path is for: here they must all go to it.
  EXPECT_EQ(declined, total);
}

// Angles whose scaled sine lies a chosen distance from a half-way point:
// well outside the margin every case is decided, inside it none is, and
// whatever is decided agrees.
TEST(DecidedScaledSine, ValuesNextToAHalfWayPoint) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> anyRadius(100, 32767);
  const struct {
    long double offset;  // from the half-way point, in units
    bool decided;        // what the margin must do
  } distances[] = {
      {0.0L, false},    {0x1p-40L, false}, {-0x1p-40L, false}, {0x1p-32L, false}, {-0x1p-32L, false}, {0x1p-29L, false},
      {0x1p-20L, true}, {-0x1p-20L, true}, {0x1p-12L, true},   {-0x1p-12L, true}, {0x1p-24L, true},   {-0x1p-24L, true},
  };
  long mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    const int radius = anyRadius(random);
    std::uniform_int_distribution<int> anyWhole(-radius, radius - 1);
    const long double half = anyWhole(random) + 0.5L;
    const int quadrant = i % 4;  // the same value reached through each quarter turn
    for (const auto& d : distances) {
      long double angle = std::asin((half + d.offset) / radius);
      if (quadrant == 1) angle = pi - angle;
      if (quadrant == 2) angle += 2 * pi;
      if (quadrant == 3) angle = 3 * pi - angle;
      const auto r = static_cast<std::int16_t>(radius);
      const bool decided = agrees(r, angle, mismatches);
      // The angle's own rounding moves the value by only about R 2^-62,
      // far less than any distance here.
      EXPECT_EQ(decided, d.decided) << radius << " " << static_cast<double>(half + d.offset);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(DecidedScaledSine, LargeAndNonFiniteAnglesAreLeftToSinl) {
  for (const long double angle : {0x1p20L, -0x1p20L, 1e30L, std::numeric_limits<long double>::infinity(),
                                  std::numeric_limits<long double>::quiet_NaN()})
    EXPECT_FALSE(decidedScaledSine(1000, angle).has_value()) << static_cast<double>(angle);
  // Just below the limit it still decides, and rightly.
  long mismatches = 0;
  for (const long double angle : {0x1p20L - 1, -0x1p20L + 0.25L, 1e6L + 0.1L})
    EXPECT_TRUE(agrees(32767, angle, mismatches)) << static_cast<double>(angle);
  EXPECT_EQ(mismatches, 0);
}

// Whole curves, t accumulated by repeated addition over up to 32766 steps
// as the generator does, every point against the sinl-only computation.
TEST(CurvePoint, EqualsTheSinlOnlyPointAlongWholeCurves) {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> anyRadius(-32768, 32767);
  std::uniform_int_distribution<int> anyFrequency(-40, 40);
  std::uniform_int_distribution<int> anyDegrees(-360, 360);
  std::uniform_int_distribution<int> anyDiv(1, 32766);
  long mismatches = 0;
  for (int c = 0; c < 24; ++c) {
    CurveParameters curve;
    curve.radius = static_cast<std::int16_t>(c == 0 ? 1000 : anyRadius(random));
    curve.divisions = static_cast<std::int16_t>(c < 8 ? 32766 : anyDiv(random));
    for (std::size_t axis = 0; axis < 3; ++axis) {
      curve.frequencies[axis] = static_cast<std::int16_t>(c == 0 ? axis + 1 : anyFrequency(random));
      curve.phases[axis] = degreesToRadians(c == 0 ? (axis == 0 ? 90 : 0) : anyDegrees(random));
    }
    const double step = *curveStep(curve.divisions);
    double t = 0.0;
    for (int i = 0; i <= curve.divisions; ++i) {
      if (curvePoint(curve, t) != extendedCurvePoint(curve, t) && ++mismatches <= 10)
        ADD_FAILURE() << "curve " << c << " point " << i;
      t = static_cast<double>(static_cast<long double>(t) + static_cast<long double>(step));
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace generator
