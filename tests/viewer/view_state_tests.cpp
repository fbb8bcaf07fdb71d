/*
 * Checks how a view state gets its start values and how single key commands then turn, zoom, move
 * and reset it. Most tests prepare a state with startedView, pass keys to applyViewCommand
 * together with a figure, and compare the result with a table or with a copy taken earlier. The
 * figure supplies the distance and magnification that the reset key brings back. Expected floats
 * are mostly compared exactly, because the place and precision of each rounding is part of the
 * behaviour under test.
 */
#include "viewer/view_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

#include "figure/bit_cast.h"
#include "tests/viewer/figure_builder.h"
#include "viewer/turn_sines.h"

namespace viewer {
namespace {

using test::makeFigure;

// A new state has an all-zero orientation, and turning a zero matrix leaves it zero. The sines and
// the identity must therefore be in place before a turn key can show any effect.
ViewState startedView() {
  ViewState view;
  initTurnSines(view);
  resetOrientation(view);
  return view;
}

Orientation identity() { return {{{1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}}}; }

// Covers the state before any setup call. The orientation is still the zero matrix here, not the
// identity, which comes only from resetOrientation.
TEST(ViewState, StartValues) {
  const ViewState view;
  EXPECT_EQ(view.distance, 5000.0F);
  EXPECT_EQ(view.eyeHalfSeparation, 310.0F);
  EXPECT_EQ(view.projectionScale, 5000.0F);
  EXPECT_EQ(view.magnification, 1.0F);
  EXPECT_EQ(view.pictureShift, 0.899999976F);
  EXPECT_EQ(view.slowAngle, 0.0157079641F);
  EXPECT_EQ(view.fastAngle, 0.157079637F);
  EXPECT_EQ(view.fastSteps, 1);
  for (const auto& row : view.orientation)
    for (const float element : row) EXPECT_EQ(element, 0.0F);
}

TEST(ViewState, TurnSines) {
  ViewState view;
  initTurnSines(view);
  EXPECT_EQ(view.slowCos, 0.999876618F);
  EXPECT_EQ(view.slowSin, 0.0157073177F);
  EXPECT_EQ(view.fastCos, 0.987688363F);
  EXPECT_EQ(view.fastSin, 0.156434476F);
}

// The constants a build with another libm takes are the native results.
TEST(ViewState, CommittedTurnSinesAreTheNativeOnes) {
#if defined(__wasm__) || defined(__EMSCRIPTEN__)
  GTEST_SKIP() << "checked by the native build";
#endif
  const ViewState view;
  // Comparing bit patterns is stricter than comparing floats: it also tells 0.0 from -0.0 and
  // reports the exact difference in the last place.
  const auto bitsOf = [](float value) { return figure::bitCast<std::uint32_t>(value); };
  const auto computed = [&](double (*function)(double), float angle) {
    return bitsOf(static_cast<float>(function(static_cast<double>(angle))));
  };
  // std::cos and std::sin are overloaded, so the typed pointers select the double versions. The
  // result is rounded to float only once, inside the lambda.
  double (*const cosine)(double) = std::cos;
  double (*const sine)(double) = std::sin;
  EXPECT_EQ(bitsOf(view.slowAngle), bitsOf(nativeTurnSines.slowAngle));
  EXPECT_EQ(bitsOf(view.fastAngle), bitsOf(nativeTurnSines.fastAngle));
  EXPECT_EQ(computed(cosine, view.slowAngle), bitsOf(nativeTurnSines.slowCos));
  EXPECT_EQ(computed(sine, view.slowAngle), bitsOf(nativeTurnSines.slowSin));
  EXPECT_EQ(computed(cosine, view.fastAngle), bitsOf(nativeTurnSines.fastCos));
  EXPECT_EQ(computed(sine, view.fastAngle), bitsOf(nativeTurnSines.fastSin));
}

// The matrix one turn from the identity gives: R itself.
Orientation planeRotation(std::size_t a, std::size_t b, float c, float s) {
  // Only the four elements where rows and columns a and b cross are changed; the third axis keeps
  // its identity row and column. Swapping a and b has the same effect as negating s.
  Orientation r = identity();
  r[a][a] = c;
  r[a][b] = -s;
  r[b][a] = s;
  r[b][b] = c;
  return r;
}

// One turn key with the plane it turns in. The order of the axes matters, since the negative sine
// goes to row axisA, column axisB; negated marks the key that turns the opposite way in the same
// plane.
struct TurnCase {
  char key;
  std::size_t axisA;
  std::size_t axisB;
  bool negated;
};

// The keys form three opposite pairs, one for each plane. For '3' the axes are 2 and 0 in that
// order, which puts the positive sine in [0][2] and the negative one in [2][0].
const TurnCase turnCases[] = {
    {'6', 0, 1, false}, {'4', 0, 1, true}, {'2', 1, 2, false}, {'8', 1, 2, true}, {'3', 2, 0, false}, {'9', 2, 0, true},
};

TEST(ViewCommand, EachTurnKeyFromTheIdentityInBothStepModes) {
  const figure::Figure figure = makeFigure({});
  for (const std::int16_t fastSteps : {std::int16_t{1}, std::int16_t{0}}) {
    for (const TurnCase& c : turnCases) {
      ViewState view = startedView();
      view.fastSteps = fastSteps;
      applyViewCommand(view, static_cast<std::uint8_t>(c.key), figure);
      // Any nonzero fastSteps selects the fast pair. Cosine and sine must come from the same pair,
      // or the expected matrix would not be a rotation.
      const float cosValue = fastSteps != 0 ? view.fastCos : view.slowCos;
      const float sinValue = fastSteps != 0 ? view.fastSin : view.slowSin;
      // Exact equality holds because the starting matrix contains only zeros and ones, so the
      // products add no rounding to the stored cosine and sine.
      EXPECT_EQ(view.orientation, planeRotation(c.axisA, c.axisB, cosValue, c.negated ? -sinValue : sinValue))
          << c.key << " fastSteps " << fastSteps;
    }
  }
}

TEST(ViewCommand, FastSixGivesTheWorkedMatrix) {
  ViewState view = startedView();
  applyViewCommand(view, '6', makeFigure({}));
  const Orientation expected = {
      {{0.987688363F, -0.156434476F, 0.0F}, {0.156434476F, 0.987688363F, 0.0F}, {0.0F, 0.0F, 1.0F}}};
  EXPECT_EQ(view.orientation, expected);
}

// '4' turns back by the same angle as '6', so exact arithmetic would restore the identity. The
// small residue left off the diagonal shows where the sums are rounded to float.
TEST(ViewCommand, SixThenFourLeavesTheRoundingOfEveryPartialSum) {
  ViewState view = startedView();
  const figure::Figure figure = makeFigure({});
  applyViewCommand(view, '6', figure);
  applyViewCommand(view, '4', figure);
  // A single rounding at the end, or sums kept in double, would give 0.
  EXPECT_NEAR(view.orientation[0][1], -4.4e-9, 0.1e-9);
  EXPECT_NEAR(view.orientation[1][0], -4.4e-9, 0.1e-9);
  EXPECT_EQ(view.orientation[2][2], 1.0F);
  EXPECT_EQ(view.orientation[0][2], 0.0F);
}

TEST(ViewCommand, FortyFastTurnsDriftUntilTheResetKey) {
  ViewState view = startedView();
  const figure::Figure figure = makeFigure({}, 7000.0F, 2.0F);
  // Forty fast turns of 0.157079637 add up to about 6.2831855, a full circle, so the diagonal
  // should come back close to 1.
  for (int i = 0; i < 40; ++i) applyViewCommand(view, '6', figure);
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}}) {
    const double drift = std::fabs(static_cast<double>(view.orientation[i][i]) - 1.0);
    // The lower limit matters as much as the upper one: a result too close to 1 would mean that
    // the accumulated rounding had been lost.
    EXPECT_GT(drift, 2e-7) << i;
    EXPECT_LT(drift, 5e-6) << i;
  }
  EXPECT_EQ(view.orientation[2][2], 1.0F);  // the z axis takes no part in these turns
  applyViewCommand(view, '7', figure);
  EXPECT_EQ(view.orientation, identity());
}

TEST(ComposeRotation, MultipliesFromTheLeftSoTurnsActAboutFixedAxes) {
  // "6" then "2" differs from "2" then "6": the second turn is about the
  // viewer's axis, applied to the already turned figure.
  ViewState sixTwo = startedView();
  ViewState twoSix = startedView();
  const figure::Figure figure = makeFigure({});
  applyViewCommand(sixTwo, '6', figure);
  applyViewCommand(sixTwo, '2', figure);
  applyViewCommand(twoSix, '2', figure);
  applyViewCommand(twoSix, '6', figure);
  const float c = sixTwo.fastCos;
  const float s = sixTwo.fastSin;
  // Row 2 of R2 x R6: (0, s, c) x R6 = (s*s, s*c, c); each product rounded once.
  EXPECT_EQ(sixTwo.orientation[2][0], static_cast<float>(static_cast<long double>(s) * s));
  EXPECT_EQ(sixTwo.orientation[2][2], c);
  // With the order reversed, row 2 is still (0, s, c) from the first turn, because '6' mixes only
  // rows 0 and 1.
  EXPECT_EQ(twoSix.orientation[2][0], 0.0F);
  EXPECT_NE(sixTwo.orientation, twoSix.orientation);
}

TEST(ComposeRotation, PartialSumsAreRoundedFromExtendedPrecision) {
  // T[0][0] = 1 x 1 + (1 + 2896 x 2^-23) x (1 - 2895 x 2^-23) x 2^-24
  //         = 1 + 2^-24 + 4688 x 2^-70.
  // Extended precision keeps the last term, so the float rounds up from
  // the midpoint; a double sum would lose it and round the tie to even, 1.0.
  ViewState view;
  // No turn sines are needed here, since composeRotation receives its cosine and sine as
  // arguments.
  resetOrientation(view);
  view.orientation[1][0] = static_cast<float>(std::ldexp(1.0 - 2895.0 / 8388608.0, -24));
  // The sine is negative because row 0 takes the product with minus the sine; the two signs cancel
  // and the small term is added to 1. Both factors fit a float exactly, so the only rounding is in
  // the sum.
  const float sinValue = -static_cast<float>(1.0 + 2896.0 / 8388608.0);
  composeRotation(view, 0, 1, 1.0F, sinValue);
  // This is the next float above 1, one step of 2^-23.
  EXPECT_EQ(view.orientation[0][0], 1.00000012F);
}

// Valid axes are 0 to 2 and must differ. The pair {1, 1} is within range but spans no plane, so it
// is ignored like the others.
TEST(ComposeRotation, AxesOutsideTheMatrixChangeNothing) {
  const std::int16_t badPairs[][2] = {{3, 0}, {0, 3}, {-1, 1}, {1, 1}, {32767, -32768}};
  for (const auto& pair : badPairs) {
    ViewState view = startedView();
    // An element off the diagonal makes the matrix differ from the identity, so an accidental
    // reset would be noticed as well.
    view.orientation[0][1] = 0.25F;
    const ViewState before = view;
    composeRotation(view, pair[0], pair[1], 0.5F, 0.5F);
    EXPECT_EQ(view, before) << pair[0] << "," << pair[1];
  }
}

// One zoom step from a given magnification. '*' multiplies and '/' divides, by 1.2 with fast steps
// and by 1.02 with slow ones: 7.5 / 1.2 = 6.25, 7.5 x 1.02 = 7.65.
struct ZoomCase {
  std::int16_t fastSteps;
  char key;
  float start;
  float expected;
};

// The factors stay 64-bit: 3 x 1.2F would give 3.60000014, 7.5 / 1.2F 6.24999952.
const ZoomCase zoomCases[] = {
    {1, '*', 1.0F, 1.20000005F}, {0, '*', 1.0F, 1.01999998F}, {1, '*', 3.0F, 3.5999999F},  {1, '/', 7.5F, 6.25F},
    {0, '*', 7.5F, 7.6500001F},  {0, '/', 7.5F, 7.35294104F}, {1, '*', 1.5F, 1.79999995F}, {1, '/', 1.0F, 0.833333313F},
};

TEST(ViewCommand, ZoomTable) {
  const figure::Figure figure = makeFigure({});
  for (const ZoomCase& c : zoomCases) {
    ViewState view = startedView();
    view.fastSteps = c.fastSteps;
    view.magnification = c.start;
    applyViewCommand(view, static_cast<std::uint8_t>(c.key), figure);
    EXPECT_EQ(view.magnification, c.expected) << c.key << " " << c.start << " fastSteps " << c.fastSteps;
  }
}

// 1.20000005 / 1.2 is about 1.00000004, less than half a float step above 1, so the stored result
// rounds to exactly 1.
TEST(ViewCommand, EnlargeThenShrinkReturnsToOne) {
  ViewState view = startedView();
  const figure::Figure figure = makeFigure({});
  applyViewCommand(view, '*', figure);
  ASSERT_EQ(view.magnification, 1.20000005F);
  applyViewCommand(view, '/', figure);
  EXPECT_EQ(view.magnification, 1.0F);
}

TEST(ViewCommand, ZoomHasNoBoundsAndOverflowsToInfinity) {
  ViewState view = startedView();
  const figure::Figure figure = makeFigure({});
  // 1.2 to the power 500 is about 4e39, beyond the largest float of about 3.4e38, so the value has
  // reached infinity before the loop ends.
  for (int i = 0; i < 500; ++i) applyViewCommand(view, '*', figure);
  EXPECT_TRUE(std::isinf(view.magnification));
  for (int i = 0; i < 1000; ++i) applyViewCommand(view, '/', figure);
  EXPECT_TRUE(std::isinf(view.magnification));  // infinity divided stays infinite
  // Shrinking ends at three times the smallest subnormal: 3 / 1.2 is just
  // above 2.5 with the 64-bit factor and rounds back up to 3 (with the
  // float factor 1.20000005 it would settle at 2).
  view.magnification = 1.0F;
  for (int i = 0; i < 1000; ++i) applyViewCommand(view, '/', figure);
  EXPECT_EQ(view.magnification, 3 * std::numeric_limits<float>::denorm_min());
}

// One distance step from a given start. '.' moves nearer and '0' moves away, by 2000 with fast
// steps and 200 with slow ones.
struct DistanceCase {
  std::int16_t fastSteps;
  char key;
  float start;
  float expected;
};

// The lower bound of 500 applies after the step and only to '.': 600 - 200 = 400 becomes 500. '0'
// is not bounded, so -9000 + 2000 stays at -7000.
const DistanceCase distanceCases[] = {
    {0, '.', 600.0F, 500.0F},
    {1, '.', 2500.0F, 500.0F},  // exactly the bound: it stands
    {1, '.', 2400.0F, 500.0F},
    {0, '.', 300.0F, 500.0F},  // below the bound from the file: moves away
    {1, '.', 5000.0F, 3000.0F},
    {0, '.', 5000.0F, 4800.0F},
    {1, '0', 5000.0F, 7000.0F},
    {0, '0', 5000.0F, 5200.0F},
    {1, '0', -9000.0F, -7000.0F},
    {1, '.', std::numeric_limits<float>::quiet_NaN(), 500.0F},  // NaN counts as below
    {1, '.', std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
    {1, '.', -std::numeric_limits<float>::infinity(), 500.0F},
};

TEST(ViewCommand, DistanceTable) {
  const figure::Figure figure = makeFigure({});
  for (const DistanceCase& c : distanceCases) {
    ViewState view = startedView();
    view.fastSteps = c.fastSteps;
    view.distance = c.start;
    applyViewCommand(view, static_cast<std::uint8_t>(c.key), figure);
    EXPECT_EQ(view.distance, c.expected) << c.key << " " << c.start << " fastSteps " << c.fastSteps;
  }
}

TEST(ViewCommand, MoveAwayHasNoUpperLimit) {
  ViewState view = startedView();
  const figure::Figure figure = makeFigure({});
  for (int i = 0; i < 1000; ++i) applyViewCommand(view, '0', figure);
  // The sum is 2005000. Each intermediate value is a whole number below 2^24 and so exact in a
  // float, which allows the equality test.
  EXPECT_EQ(view.distance, 5000.0F + 1000 * 2000.0F);
}

TEST(ViewCommand, StepModeKeysChangeOnlyTheStepMode) {
  const figure::Figure figure = makeFigure({});
  ViewState view = startedView();
  applyViewCommand(view, '6', figure);
  // The copy is taken after a turn and then edited by hand, so comparing whole states proves that
  // no other field moved with the step mode.
  ViewState expected = view;
  applyViewCommand(view, '-', figure);
  expected.fastSteps = 0;
  EXPECT_EQ(view, expected);
  applyViewCommand(view, '0', figure);
  EXPECT_EQ(view.distance, 5200.0F);  // the next command takes the new step
  applyViewCommand(view, '+', figure);
  expected.fastSteps = 1;
  expected.distance = 5200.0F;
  EXPECT_EQ(view, expected);
}

TEST(ViewCommand, KeysOutsideTheTableChangeNothing) {
  const figure::Figure figure = makeFigure({}, 9000.0F, 3.0F);
  // The figure's distance and magnification differ from the start values, and the view is turned
  // first, so a key wrongly taken as a reset would change the state visibly.
  ViewState view = startedView();
  applyViewCommand(view, '2', figure);
  const ViewState before = view;
  // The last two entries are command keys with the high bit set; they must not match, so the key
  // has to be compared as a full byte.
  const std::initializer_list<int> keys = {'1', '5', 'a', 'Z', 'q', ' ',       13,
                                           0,   27,  128, 200, 255, '6' + 128, '7' + 128};
  for (const int key : keys) {
    applyViewCommand(view, static_cast<std::uint8_t>(key), figure);
    EXPECT_EQ(view, before) << key;
  }
}

TEST(ViewCommand, ResetRestoresOrientationDistanceAndSizeOnly) {
  const figure::Figure figure = makeFigure({}, 300.0F, 2.5F);
  ViewState view = startedView();
  takeFigureView(view, figure);
  // Disturbs each part that the reset restores. '-' comes last, so the moves before it use fast
  // steps and the slow mode is what must survive the reset.
  for (const char key : {'6', '2', '9', '*', '0', '-'}) applyViewCommand(view, static_cast<std::uint8_t>(key), figure);
  // These two values do not come from the figure. Setting them away from their defaults shows that
  // the reset leaves them alone instead of writing start values.
  view.eyeHalfSeparation = 123.5F;
  view.pictureShift = 1.25F;
  applyViewCommand(view, '7', figure);
  EXPECT_EQ(view.orientation, identity());
  EXPECT_EQ(view.distance, 300.0F);  // taken without a check, even below the bound
  EXPECT_EQ(view.magnification, 2.5F);
  EXPECT_EQ(view.eyeHalfSeparation, 123.5F);
  EXPECT_EQ(view.pictureShift, 1.25F);
  EXPECT_EQ(view.fastSteps, 0);
}

TEST(TakeFigureView, CopiesWithoutAnyCheck) {
  for (const float value : {0.0F, -0.0F, -4000.0F, 1e38F}) {
    ViewState view;
    takeFigureView(view, makeFigure({}, value, value));
    EXPECT_EQ(view.distance, value);
    EXPECT_EQ(view.magnification, value);
    // 0.0 and -0.0 compare equal, so only the sign bit shows that a negative zero was copied
    // unchanged.
    EXPECT_EQ(std::signbit(view.distance), std::signbit(value));
  }
}

}  // namespace
}  // namespace viewer
