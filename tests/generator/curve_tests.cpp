// The curve computation: rounding to coordinates, the step, single points
// and the whole figure text of the worked example.
#include "generator/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "figure/loader.h"
#include "tests/generator/worked_example.h"

namespace generator {
namespace {

// Rounding comes first and the cut to 16 bits second: 32767.5 is a tie that goes to the even 32768
// and then wraps to -32768, and 65537 keeps only its low 16 bits, 1.
TEST(RoundToCoordinate, HalvesGoToTheEvenNeighbourAndWrapAt16Bits) {
  const struct {
    long double value;
    std::int16_t coordinate;
  } cases[] = {
      {0.5L, 0},
      {1.5L, 2},
      {2.5L, 2},
      {-0.5L, 0},
      {-1.5L, -2},
      {-2.5L, -2},
      {2.4999999L, 2},
      {2.5000001L, 3},
      {70.7106L, 71},
      {-70.7106L, -71},
      {32767.0L, 32767},
      {32767.5L, -32768},
      {32768.0L, -32768},
      {-32768.5L, -32768},
      {65537.0L, 1},
      // The nearest integer comes from the extended value, not a double.
      {0.5L + 0x1p-60L, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(roundToCoordinate(c.value), c.coordinate) << static_cast<double>(c.value);
}

// Converting a NaN or a value beyond the integer type's range is undefined in C++, so such values
// must be caught before the conversion; they give 0 and do not wrap.
TEST(RoundToCoordinate, OutOfRangeValuesAreGuarded) {
  EXPECT_EQ(roundToCoordinate(1e30L), 0);
  EXPECT_EQ(roundToCoordinate(-1e30L), 0);
  EXPECT_EQ(roundToCoordinate(std::nanl("")), 0);
}

// These comparisons are exact, so a change in the order or precision of the steps that moves the
// last bit of a double shows up here.
TEST(DegreesToRadians, TakesTheProductFirstInExtendedPrecision) {
  EXPECT_EQ(degreesToRadians(180.0), static_cast<double>(std::numbers::pi_v<long double>));
  EXPECT_EQ(degreesToRadians(90.0), static_cast<double>(std::numbers::pi_v<long double> * 90.0L / 180.0L));
  EXPECT_EQ(degreesToRadians(0.0), 0.0);
  EXPECT_EQ(degreesToRadians(-360.0), -2.0 * std::numbers::pi);
}

TEST(CurveStep, IsTwoPiOverDivAndUndefinedForZero) {
  // Callers must check for a value before using the step; the tests below dereference it directly
  // because their divisions are not 0.
  EXPECT_FALSE(curveStep(0).has_value());
  EXPECT_EQ(curveStep(1), 2.0 * std::numbers::pi);
  EXPECT_EQ(curveStep(8), std::numbers::pi / 4.0);
  EXPECT_EQ(curveStep(-4), -std::numbers::pi / 2.0);
}

CurveParameters workedExample() {
  CurveParameters curve;
  curve.radius = 100;
  curve.divisions = 8;
  curve.frequencies = {1, 2, 3};
  // Phases are held in radians. A quarter turn on the first axis puts it at full radius when t is
  // 0, while the others start at 0, hence the first point 100 0 0.
  curve.phases = {degreesToRadians(90.0), 0.0, 0.0};
  return curve;
}

TEST(CurveFigureText, WorkedExampleByteForByte) {
  const CurveParameters curve = workedExample();
  EXPECT_EQ(curveFigureText(curve, *curveStep(curve.divisions), 10000, 2.0), workedExampleText);
}

// The count line is divisions + 1, here -3 + 1 = -2, and the first point is written whatever the
// count.
TEST(CurveFigureText, NegativeDivWritesOnlyTheFirstPoint) {
  CurveParameters curve = workedExample();
  curve.divisions = -3;
  EXPECT_EQ(curveFigureText(curve, *curveStep(curve.divisions), -5, 0.5),
            "-5\r\n 5.00000000000000E-0001\r\n-2\r\n100 0 0 M\r\n");
}

// The count 32767 + 1 does not fit in 16 bits and is written as -32768, yet all 32768 points
// follow the three header lines. The loader accepts the negative count and builds no points.
TEST(CurveFigureText, LargestDivWrapsTheCountAndLoadsAsEmpty) {
  CurveParameters curve = workedExample();
  curve.divisions = 32767;
  const std::string text = curveFigureText(curve, *curveStep(curve.divisions), 10000, 2.0);
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 3U + 32768U);
  EXPECT_TRUE(text.starts_with("10000\r\n 2.00000000000000E+0000\r\n-32768\r\n100 0 0 M\r\n"));
  figure::TextInput input(text);
  figure::Figure loaded;
  ASSERT_EQ(figure::loadFigure(loaded, input), figure::LoadStatus::loaded);
  EXPECT_EQ(loaded.pointCount, -32768);
  EXPECT_EQ(loaded.firstPoint, nullptr);
}

// Frequencies 1, 1, 1 without phases run along x = y = z and back.
TEST(CurvePoint, EqualFrequenciesLieOnTheDiagonal) {
  CurveParameters curve;
  curve.radius = 1000;
  curve.divisions = 36;
  curve.frequencies = {1, 1, 1};
  const double step = *curveStep(curve.divisions);
  double t = 0;
  // The bound is inclusive, so the closing point is tried too, 37 points in all; t is summed step
  // by step.
  for (int i = 0; i <= curve.divisions; ++i, t += step) {
    const auto [x, y, z] = curvePoint(curve, t);
    EXPECT_EQ(x, y);
    EXPECT_EQ(y, z);
  }
}

TEST(CurvePoint, NegativeRadiusMirrorsThroughTheOrigin) {
  CurveParameters curve = workedExample();
  CurveParameters mirrored = curve;
  mirrored.radius = -100;
  for (double t : {0.1, 0.7, 2.0, 4.4}) {
    const auto a = curvePoint(curve, t);
    const auto b = curvePoint(mirrored, t);
    // Exact negation holds because rounding halves to even is symmetric about 0, and a radius of
    // 100 stays far from the 16-bit wrap.
    for (std::size_t axis = 0; axis < a.size(); ++axis) EXPECT_EQ(a[axis], -b[axis]) << "axis " << axis;
  }
}

}  // namespace
}  // namespace generator
