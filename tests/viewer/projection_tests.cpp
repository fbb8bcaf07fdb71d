#include "viewer/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/viewer/figure_builder.h"

namespace viewer {
namespace {

using test::makePoint;
using Pen = std::array<std::int16_t, 3>;

ViewState identityView() {
  ViewState view;
  initTurnSines(view);
  resetOrientation(view);
  return view;
}

TEST(ProjectPoint, WorkedExampleForBothEyes) {
  const ViewState view = identityView();
  const figure::FigurePoint point = makePoint(1000.0F, 0.0F, 500.0F, 'M');
  const struct {
    std::int16_t eyeOffset;
    float x;
    float y;
  } cases[] = {{310, 1031.0F, -500.0F}, {-310, 969.0F, -500.0F}, {0, 1000.0F, -500.0F}};
  for (const auto& c : cases) {
    PenPosition pen;
    const PicturePoint p = projectPoint(point, c.eyeOffset, view, pen);
    EXPECT_EQ(pen.p, (Pen{1000, 0, 500}));
    EXPECT_EQ(p.x, c.x) << c.eyeOffset;
    EXPECT_EQ(p.y, c.y) << c.eyeOffset;
  }
}

struct PenCase {
  Pen start;
  float x, y, z;
  char command;
  float magnification;
  Pen expected;
};

const PenCase penCases[] = {
    {{9, 9, 9}, 3.0F, -3.0F, 0.5F, 'M', 1.5F, {4, -4, 0}},  // absolute: truncated product
    {{4, 0, 0}, -0.3F, 0.0F, 0.0F, 'l', 1.0F, {3, 0, 0}},   // 3.7 truncates to 3, not 4
    {{-4, 0, 0}, 0.3F, 0.0F, 0.0F, 'm', 1.0F, {-3, 0, 0}},  // toward zero
    {{0, 0, 0}, 0.6F, 0.6F, -0.6F, 'l', 1.0F, {0, 0, 0}},
    {{10, 20, 30}, 1.0F, 2.0F, 3.0F, 'Z', 1.0F, {1, 2, 3}},     // "Z" is still absolute
    {{10, 20, 30}, 1.0F, 2.0F, 3.0F, '[', 1.0F, {11, 22, 33}},  // "[" is relative
    {{10, 20, 30}, 1.0F, 2.0F, 3.0F, '\x7f', 1.0F, {11, 22, 33}},
    {{10, 20, 30}, 1.0F, 2.0F, 3.0F, static_cast<char>(200), 1.0F, {1, 2, 3}},  // negative as a signed byte
    {{10, 20, 30}, 1.0F, 2.0F, 3.0F, static_cast<char>(128), 1.0F, {1, 2, 3}},
    {{10, 20, 30}, 1.0F, 2.0F, 3.0F, '\0', 1.0F, {1, 2, 3}},
    {{10, 20, 30}, 1.0F, 2.0F, 3.0F, 'x', 2.0F, {12, 24, 36}},                  // every point moves the pen
    {{0, 0, 0}, 40000.0F, -40000.0F, 65537.0F, 'M', 1.0F, {-25536, 25536, 1}},  // 16-bit wrap
    {{32767, -32768, 0}, 1.0F, -1.0F, 0.0F, 'l', 1.0F, {-32768, 32767, 0}},
    {{5, 5, 5}, 1e30F, -1e30F, 1e20F, 'M', 1e9F, {0, 0, 0}},  // beyond 64 bits: 0
    {{5, 5, 5}, 1.0F, 1.0F, 1.0F, 'l', std::numeric_limits<float>::infinity(), {0, 0, 0}},
    {{5, 5, 5}, 0.0F, 1.0F, 1.0F, 'l', std::numeric_limits<float>::infinity(), {0, 0, 0}},  // 0 x inf is NaN
};

TEST(ProjectPoint, PenUpdateTable) {
  const ViewState base = identityView();
  for (const PenCase& c : penCases) {
    ViewState view = base;
    view.magnification = c.magnification;
    PenPosition pen{c.start};
    projectPoint(makePoint(c.x, c.y, c.z, c.command), 310, view, pen);
    EXPECT_EQ(pen.p, c.expected) << "command " << static_cast<int>(c.command) << " x " << c.x;
  }
}

TEST(ProjectPoint, TwoSmallRelativeStepsAreBothLost) {
  const ViewState view = identityView();
  PenPosition pen;
  const figure::FigurePoint step = makePoint(0.6F, 0.0F, 0.0F, 'l');
  projectPoint(step, 310, view, pen);
  projectPoint(step, -310, view, pen);
  EXPECT_EQ(pen.p, (Pen{0, 0, 0}));
}

// A view where the picture x is exactly v[0] and y is -v[2]: no eye
// offset, and the picture plane at the figure's distance.
ViewState flatView(const Orientation& orientation) {
  ViewState view = identityView();
  view.orientation = orientation;
  return view;
}

struct RotationCase {
  std::array<float, 3> row;
  Pen pen;
  float expected;  // v[0]
};

// 2^-55: the sum -5 + 2^-55 is exact in extended precision (64-bit
// significand) but rounds to -5 in double.
const float tinyResidue = std::ldexp(1.0F, -55);

const RotationCase rotationCases[] = {
    {{0.5F, 0.5F, 0.0F}, {3, 3, 0}, 2.0F},  // 1.5 -> 1, then 2.5 -> 2; not 3
    {{-0.5F, -0.5F, 0.0F}, {3, 3, 0}, -2.0F},
    {{0.5F, 0.5F, 0.5F}, {3, 3, 3}, 3.0F},  // 1, 2, 3
    {{1.0F, tinyResidue, 0.0F}, {-5, 1, 0}, -4.0F},
    {{1.0F, 1e-30F, 0.0F}, {-5, 1, 0}, -5.0F},  // below half an extended ulp: the sum stays -5
    {{1.0F, -tinyResidue, 0.0F}, {5, 1, 0}, 4.0F},
    {{1.0F, 1.0F, 0.0F}, {30000, 30000, 0}, -5536.0F},  // the running sum wraps
    {{0.999999881F, 0.0F, 0.0F}, {1000, 0, 0}, 999.0F},
};

TEST(ProjectPoint, RotationTruncatesAfterEveryTerm) {
  for (const RotationCase& c : rotationCases) {
    const ViewState view = flatView({{{c.row[0], c.row[1], c.row[2]}, {0, 0, 0}, {0, 0, 0}}});
    PenPosition pen{c.pen};
    const figure::FigurePoint keepPen = makePoint(0.0F, 0.0F, 0.0F, 'l');
    const PicturePoint p = projectPoint(keepPen, 0, view, pen);
    EXPECT_EQ(pen.p, c.pen);
    EXPECT_EQ(p.x, c.expected) << c.row[0] << " " << c.row[1] << " " << c.row[2];
  }
}

TEST(ProjectPoint, EyeOffsetSumWrapsIn16Bits) {
  ViewState view = identityView();
  view.pictureShift = 0.0F;  // leaves only (v[0] + eyeOffset) / D x scale
  PenPosition pen;
  const PicturePoint p = projectPoint(makePoint(32700.0F, 0.0F, 0.0F, 'M'), 310, view, pen);
  EXPECT_EQ(p.x, -32526.0F);
}

TEST(ProjectPoint, DepthAndShiftTerms) {
  // D = v[1] + distance = 10000; x = (1310 / 10000 - 310 x 0.5 / 5000) x 5000.
  ViewState view = identityView();
  view.pictureShift = 0.5F;
  PenPosition pen;
  const PicturePoint p = projectPoint(makePoint(1000.0F, 5000.0F, -2000.0F, 'M'), 310, view, pen);
  EXPECT_EQ(p.x, 500.0F);
  EXPECT_EQ(p.y, 1000.0F);
  // A point with no separation: at distance / pictureShift the two eyes agree.
  pen = PenPosition{};
  ViewState stereo = identityView();
  stereo.pictureShift = 1.0F;
  const figure::FigurePoint origin = makePoint(0.0F, 0.0F, 0.0F, 'M');
  EXPECT_EQ(projectPoint(origin, 310, stereo, pen).x, projectPoint(origin, -310, stereo, pen).x);
}

TEST(ProjectPoint, PointsAtTheEyesAndZeroDistanceGiveNonFiniteValuesWithoutFailing) {
  ViewState view = identityView();
  PenPosition pen;
  // D = 0 with v[0] + e = 1310: x infinite; v[2] = 0: y is 0 / 0.
  const PicturePoint atEye = projectPoint(makePoint(1000.0F, -5000.0F, 0.0F, 'M'), 310, view, pen);
  EXPECT_TRUE(std::isinf(atEye.x));
  EXPECT_TRUE(std::isnan(atEye.y));

  view.distance = 0.0F;
  const PicturePoint zeroDistance = projectPoint(makePoint(0.0F, 0.0F, 0.0F, 'M'), 310, view, pen);
  EXPECT_TRUE(std::isnan(zeroDistance.x));  // infinity minus infinity
  EXPECT_TRUE(std::isnan(zeroDistance.y));

  const PicturePoint behind = projectPoint(makePoint(0.0F, 0.0F, 100.0F, 'M'), 0, view, pen);
  EXPECT_TRUE(std::isinf(behind.y));
}

TEST(ProjectPoint, TurnedOrientationUsesRowsForViewCoordinates) {
  ViewState view = identityView();
  const figure::Figure none = test::makeFigure({});
  applyViewCommand(view, '6', none);  // x turns towards the depth
  PenPosition pen;
  const PicturePoint p = projectPoint(makePoint(1000.0F, 0.0F, 0.0F, 'M'), 0, view, pen);
  // v = (trunc(1000 c), trunc(1000 s), 0) = (987, 156, 0); x = 987 / 5156 x 5000.
  EXPECT_EQ(p.x, static_cast<float>(987.0L / 5156.0L * 5000.0L));
  EXPECT_EQ(p.y, -0.0F);
}

}  // namespace
}  // namespace viewer
