// The batched double-precision projection against the plain
// extended-precision one: same pixels, same pen, bit for bit.
#include "viewer/batch_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "figure/figure.h"
#include "viewer/frame.h"
#include "viewer/projection.h"
#include "viewer/view_state.h"

namespace viewer {
namespace {

// A figure as a plain chain of points, linked in order.
struct Chain {
  std::vector<figure::FigurePoint> points;
  void link() {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) points[i].next = &points[i + 1];
    if (!points.empty()) points.back().next = nullptr;
  }
};

struct Totals {
  long points = 0;
  long recomputed = 0;
};

const char* lanesName(Lanes lanes) {
  return lanes == Lanes::sse2 ? "two lanes (SSE2)" : lanes == Lanes::avx2 ? "four lanes (AVX2)" : "eight lanes (AVX-512)";
}

// Which of the projector's paths a comparison takes.
struct Path {
  Lanes lanes = bestLanes();
  std::optional<std::int16_t> secondEye;  // set: both eyes from the same pens
};

// Projects the chain both ways from the same pen and compares every pixel
// and the pen after every batch.
void expectSameAsReference(const Chain& chain, const ViewState& view, std::int16_t eyeOffset,
                           const ScreenGeometry& geometry, PenPosition start, Totals& totals, const char* scenario,
                           Path path = {}) {
  PenPosition fastPen = start;
  PenPosition referencePen = start;
  const ScreenProjector projector(view, eyeOffset, path.secondEye.value_or(eyeOffset), geometry, path.lanes);
  const figure::FigurePoint* point = chain.points.data();
  const figure::FigurePoint* reference = point;
  ScreenProjector::Batch batch;
  const auto expectPixel = [&](ScreenPoint got, ScreenPoint expected, std::int16_t eye) {
    return got.x == expected.x && got.y == expected.y
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure()
                     << scenario << ": point " << (reference - chain.points.data()) << " (" << reference->x << ", "
                     << reference->y << ", " << reference->z << ", " << static_cast<int>(reference->command)
                     << ") gives (" << got.x << ", " << got.y << "), expected (" << expected.x << ", " << expected.y
                     << "); eye " << eye << ", " << lanesName(path.lanes);
  };
  while (point != nullptr) {
    const std::size_t before = batch.recomputed;
    point = path.secondEye ? projector.projectBatchForBothEyes(point, fastPen, batch)
                           : projector.projectBatch(point, fastPen, batch);
    totals.recomputed += static_cast<long>(batch.recomputed - before);
    for (std::size_t i = 0; i < batch.count; ++i, reference = reference->next) {
      const ScreenPoint expected = mapToScreen(projectPoint(*reference, eyeOffset, view, referencePen), geometry);
      ASSERT_EQ(batch.command[i], reference->command);
      ASSERT_TRUE(expectPixel(batch.screen[i], expected, eyeOffset));
      if (path.secondEye) {
        const ScreenPoint second = mapToScreen(projectPen(referencePen, *path.secondEye, view), geometry);
        ASSERT_TRUE(expectPixel(batch.secondScreen[i], second, *path.secondEye));
      }
      ++totals.points;
    }
    ASSERT_EQ(fastPen.p, referencePen.p) << scenario;
  }
  ASSERT_EQ(reference, nullptr);
}

class Scenarios {
 public:
  explicit Scenarios(std::uint64_t seed) : random_(seed) {}

  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
  int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <typename T, std::size_t n>
  T pick(const T (&values)[n]) {
    return values[static_cast<std::size_t>(integer(0, static_cast<int>(n) - 1))];
  }

  // A magnitude of any size, for the edges: zero, subnormal, tiny, huge.
  float wildFloat() {
    const float special[] = {0.0F,
                             -0.0F,
                             1e-45F,
                             -1e-38F,
                             1e-30F,
                             3e-9F,
                             1.0F,
                             1e10F,
                             -3e38F,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    if (chance(0.3)) return pick(special);
    return static_cast<float>(std::ldexp(uniform(-1.0, 1.0), integer(-80, 80)));
  }

  Orientation orientation() {
    Orientation o{};
    switch (integer(0, 7)) {
      case 0: {  // turned by keys, as a user would
        ViewState view;
        initTurnSines(view);
        resetOrientation(view);
        const figure::Figure none;
        const char keys[] = {'2', '3', '4', '6', '8', '9', '+', '-'};
        for (int i = integer(1, 80); i > 0; --i) applyViewCommand(view, static_cast<std::uint8_t>(pick(keys)), none);
        return view.orientation;
      }
      case 1:  // the identity with tiny residues, as "6" then "4" leaves it
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t k = 0; k < 3; ++k)
            o[i][k] = i == k
                          ? (chance(0.7) ? 1.0F : static_cast<float>(1.0 - std::ldexp(1.0, -integer(20, 24))))
                          : (chance(0.5) ? 0.0F
                                         : static_cast<float>(std::ldexp(chance(0.5) ? 1.0 : -1.0, -integer(14, 70)) *
                                                              uniform(1.0, 2.0)));
        return o;
      case 2:  // halves and quarters: sums land exactly on integers
        for (auto& row : o)
          for (float& e : row) e = static_cast<float>(integer(-8, 8)) / 4.0F;
        return o;
      case 3:
        for (auto& row : o)
          for (float& e : row) e = wildFloat();
        return o;
      case 4: {  // the worked matrix for "6" then "4"
        ViewState view;
        initTurnSines(view);
        resetOrientation(view);
        const figure::Figure none;
        applyViewCommand(view, '6', none);
        applyViewCommand(view, '4', none);
        return view.orientation;
      }
      case 5:  // large elements: products beyond 32 bits
        for (auto& row : o)
          for (float& e : row) e = static_cast<float>(chance(0.5) ? uniform(-1e6, 1e6) : uniform(-3.0, 3.0));
        return o;
      default:
        for (auto& row : o)
          for (float& e : row) e = static_cast<float>(uniform(-1.5, 1.5));
        return o;
    }
  }

  ViewState view() {
    ViewState view;
    initTurnSines(view);
    view.orientation = orientation();
    const float distances[] = {5000.0F, 500.0F, 0.0F, -0.0F, 1e-3F, -3000.0F, 1e30F, 123.456F, 32768.0F};
    view.distance = chance(0.5) ? pick(distances) : static_cast<float>(uniform(-1e4, 1e5));
    const float magnifications[] = {1.0F, 1.5F, 1.20000005F, 0.333333343F, 1e10F, 1e-10F, 0.0F};
    view.magnification = chance(0.6) ? pick(magnifications) : static_cast<float>(uniform(-4.0, 4.0));
    view.pictureShift = chance(0.6) ? 0.9F : static_cast<float>(uniform(-2.0, 2.0));
    if (chance(0.15)) view.projectionScale = chance(0.5) ? wildFloat() : static_cast<float>(uniform(1.0, 1e5));
    // Pictures far off the screen: pixel values from 2^31 to beyond 2^63.
    if (chance(0.1)) view.projectionScale = static_cast<float>(std::ldexp(uniform(1.0, 2.0), integer(24, 62)));
    if (chance(0.05)) view.distance = wildFloat();
    if (chance(0.05)) view.magnification = wildFloat();
    return view;
  }

  std::int16_t eyeOffset() {
    const std::int16_t offsets[] = {310, -310, 0, 1, -1, 32767, -32768, 1000};
    return chance(0.7) ? pick(offsets) : static_cast<std::int16_t>(integer(-32768, 32767));
  }

  ScreenGeometry geometry() {
    const ScreenGeometry common[] = {{319, 239, 10000, 10000}, {319, 174, 7750, 10000}};
    if (chance(0.9)) return pick(common);
    return {static_cast<std::int16_t>(integer(-32768, 32767)), static_cast<std::int16_t>(integer(-32768, 32767)),
            static_cast<std::int16_t>(integer(-32768, 32767)), static_cast<std::int16_t>(integer(-32768, 32767))};
  }

  float coordinate(int style) {
    switch (style) {
      case 0:
        return static_cast<float>(integer(-2000, 2000));
      case 1:
        return static_cast<float>(uniform(-3000.0, 3000.0));
      case 2:  // next to an integer, and halves
        return static_cast<float>(integer(-500, 500)) +
               (chance(0.5) ? 0.5F : static_cast<float>(std::ldexp(chance(0.5) ? 1.0 : -1.0, -integer(1, 23))));
      case 3:  // beyond 16 bits after magnification
        return static_cast<float>(integer(-70000, 70000));
      default:
        return wildFloat();
    }
  }

  Chain chain(std::size_t length) {
    Chain chain;
    const int style = chance(0.8) ? integer(0, 3) : 4;
    const double relativeShare = pick({0.0, 0.0, 0.5, 1.0, 0.9});
    for (std::size_t n = 0; n < length; ++n) {
      figure::FigurePoint point;
      point.x = coordinate(style);
      point.y = coordinate(style);
      point.z = coordinate(style);
      const char absolute[] = {'M', 'L', 'L', 'Z', 'A'};
      const char relative[] = {'m', 'l', 'l', '[', 'x'};
      point.command = static_cast<std::int8_t>(chance(relativeShare) ? pick(relative) : pick(absolute));
      if (chance(0.02)) point.command = static_cast<std::int8_t>(integer(-128, 127));
      chain.points.push_back(point);
    }
    // Small relative steps keep relative chains inside 16 bits most of the time.
    if (relativeShare > 0.0 && style != 4)
      for (auto& point : chain.points)
        if (isRelative(point.command)) {
          point.x /= 40.0F;
          point.y /= 40.0F;
          point.z /= 40.0F;
        }
    chain.link();
    return chain;
  }

  PenPosition pen() {
    return {{static_cast<std::int16_t>(integer(-2000, 2000)), static_cast<std::int16_t>(integer(-2000, 2000)),
             static_cast<std::int16_t>(integer(-2000, 2000))}};
  }

 private:
  double pick(std::initializer_list<double> values) {
    return *(values.begin() + integer(0, static_cast<int>(values.size()) - 1));
  }

  std::mt19937_64 random_;
};

// Every comparison runs on both instruction sets where the processor has
// both; half the scenarios also project a second eye from the same pens.
class ScreenProjectorLanes : public ::testing::TestWithParam<Lanes> {};

INSTANTIATE_TEST_SUITE_P(InstructionSets, ScreenProjectorLanes,
                         ::testing::Values(Lanes::sse2, Lanes::avx2, Lanes::avx512),
                         [](const ::testing::TestParamInfo<Lanes>& param) {
                           return param.param == Lanes::sse2 ? "TwoLanes"
                                  : param.param == Lanes::avx2 ? "FourLanes"
                                                               : "EightLanes";
                         });

TEST_P(ScreenProjectorLanes, MatchesExtendedPrecisionOverRandomViewsAndFigures) {
  if (!lanesAvailable(GetParam())) GTEST_SKIP() << "the processor lacks " << lanesName(GetParam());
  Scenarios scenarios(20240601);
  Totals totals;
  for (int scenario = 0; scenario < 12000; ++scenario) {
    const ViewState view = scenarios.view();
    const Chain chain = scenarios.chain(static_cast<std::size_t>(scenarios.integer(1, 400)));
    const std::int16_t eye = scenarios.eyeOffset();
    Path path{GetParam(), std::nullopt};
    if (scenario % 2 == 1) path.secondEye = scenarios.eyeOffset();
    expectSameAsReference(chain, view, eye, scenarios.geometry(), scenarios.pen(), totals, "random", path);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(totals.points, 1000000);
  EXPECT_GT(totals.recomputed, 0);
}

// Which way a fixed figure must go: every point proved in double precision,
// or every point left to extended precision. Either way the pixels match.
struct PathCase {
  const char* name;
  const char* keys;  // view keys from the first view
  float distance;
  float projectionScale;     // 0: the view's own
  float residue;             // orientation element (0, 1) when not 0
  figure::FigurePoint step;  // point n is n times this (a relative step: this each time)
  int count;
  PenPosition start;
  bool fast;
};

ViewState viewFor(const PathCase& c) {
  ViewState view;
  initTurnSines(view);
  resetOrientation(view);
  for (const char* key = c.keys; *key != '\0'; ++key)
    applyViewCommand(view, static_cast<std::uint8_t>(*key), figure::Figure{});
  view.distance = c.distance;
  if (c.projectionScale != 0.0F) view.projectionScale = c.projectionScale;
  if (c.residue != 0.0F) view.orientation[0][1] = c.residue;
  return view;
}

const PathCase pathCases[] = {
    // The first view: no rotation sum needs proving, integer pens.
    {"first view", "", 5000.0F, 0.0F, 0.0F, {7.0F, 11.0F, -3.0F, 'L', nullptr}, 400, {}, true},
    // A turned view whose elements all take part, and all are proved.
    {"turned", "6623", 5000.0F, 0.0F, 0.0F, {7.0F, 11.0F, -3.0F, 'L', nullptr}, 400, {}, true},
    // Steps of 1.75 carry exactly in double, into and across 16 bits.
    {"relative steps", "3", 5000.0F, 0.0F, 0.0F, {1.75F, -0.875F, 1.75F, 'l', nullptr}, 400, {{32000, 0, 5}}, true},
    // pen x + pen y x (-1.5 x 2^-56) rounds onto pen x from below.
    {"residue below double", "", 5000.0F, 0.0F, -0x1.8p-56F, {7.0F, 11.0F, -1.0F, 'L', nullptr}, 300, {}, false},
    // From x = 30000 down by 1e-15: the double sum stays on the integer.
    {"step below double",
     "",
     5000.0F,
     0.0F,
     0.0F,
     {-1e-15F, 1e-15F, 0.0F, 'l', nullptr},
     100,
     {{30000, 100, -20}},
     false},
    // A zero distance puts every point of depth 0 at the eyes.
    {"at the eyes", "", 0.0F, 0.0F, 0.0F, {3.0F, 0.0F, 2.0F, 'L', nullptr}, 300, {}, false},
    // Pixels beyond 2^31: the packed conversion cannot give them.
    {"far off the screen", "", 5000.0F, 0x1p40F, 0.0F, {7.0F, 11.0F, -3.0F, 'L', nullptr}, 300, {}, false},
};

TEST(ScreenProjector, FixedFiguresTakeTheFastPathOrFallBack) {
  for (const PathCase& c : pathCases) {
    const ViewState view = viewFor(c);
    Chain chain;
    const bool relative = isRelative(c.step.command);
    for (int n = 1; n <= c.count; ++n) {
      figure::FigurePoint point = c.step;
      const float times = relative ? 1.0F : static_cast<float>(n);
      point.x *= times;
      point.y *= times;
      point.z *= times;
      chain.points.push_back(point);
    }
    chain.link();
    for (const Lanes lanes : {Lanes::sse2, Lanes::avx2, Lanes::avx512}) {
      if (!lanesAvailable(lanes)) continue;
      Totals totals;
      expectSameAsReference(chain, view, 310, {319, 239, 10000, 10000}, c.start, totals, c.name, {lanes, {}});
      if (HasFatalFailure()) return;
      ASSERT_EQ(totals.points, c.count) << c.name;
      EXPECT_EQ(totals.recomputed, c.fast ? 0 : c.count) << c.name;
      // For two eyes a point may be recomputed for one eye or both.
      Totals both;
      expectSameAsReference(chain, view, 310, {319, 239, 10000, 10000}, c.start, both, c.name, {lanes, -310});
      if (HasFatalFailure()) return;
      if (c.fast)
        EXPECT_EQ(both.recomputed, 0) << c.name;
      else
        EXPECT_GE(both.recomputed, c.count) << c.name;
    }
  }
}

// Points whose exact picture x lies on a float tie, while the double
// path lands a few double steps below it: the proof's error bound must be
// wide enough to send each of them back to extended precision. With scale
// 0x1.08421p-4, the point (31d, d - 5000, 0) at distance 5000 has depth d
// and exact picture x 31 x scale = 2 - 2^-24, a tie that rounds to 2 (pixel
// 1); in double, (31d) x fl(1/d) can fall just below 31 (pixel 0).
TEST(ScreenProjector, PointsNextToAFloatTieAreRecomputed) {
  ViewState view;
  initTurnSines(view);
  resetOrientation(view);
  view.distance = 5000.0F;
  view.magnification = 1.0F;
  view.projectionScale = 0x1.08421p-4F;
  const ScreenGeometry geometry{0, 0, 10000, 19050};
  Chain chain;
  for (int d = 1; d <= 1057; ++d) {
    const double scaled = 31.0 * d;
    const double reciprocal = 1.0 / d;
    if (scaled * reciprocal >= 31.0) continue;
    figure::FigurePoint point;
    point.x = static_cast<float>(31 * d);
    point.y = static_cast<float>(d - 5000);
    point.z = 0.0F;
    point.command = 'L';
    chain.points.push_back(point);
  }
  chain.link();
  // The family as described: 91 depths up to 1057, the first at 1519 / 49.
  ASSERT_EQ(chain.points.size(), 91U);
  ASSERT_EQ(chain.points.front().x, 1519.0F);
  PenPosition pen;
  ASSERT_EQ(mapToScreen(projectPoint(chain.points.front(), 0, view, pen), geometry).x, 1);
  for (const Lanes lanes : {Lanes::sse2, Lanes::avx2, Lanes::avx512}) {
    if (!lanesAvailable(lanes)) continue;
    Totals totals;
    expectSameAsReference(chain, view, 0, geometry, {}, totals, "next to a float tie", {lanes, {}});
    if (HasFatalFailure()) return;
    EXPECT_EQ(totals.recomputed, totals.points) << lanesName(lanes);
  }
}

TEST(ScreenProjector, ResiduesBelowDoublePrecisionNeedExtendedSums) {
  // v[0] = pen x + pen y x (-1.5 x 2^-56): the double sum rounds back onto
  // the integer, the extended sum stays just below it and truncates one
  // lower. The double path must see this and leave it to extended precision.
  ViewState view;
  initTurnSines(view);
  resetOrientation(view);
  view.orientation[0][1] = static_cast<float>(-1.5 * std::ldexp(1.0, -56));
  view.orientation[2][0] = static_cast<float>(std::ldexp(1.0, -60));
  Chain chain;
  for (int n = 1; n <= 500; ++n) {
    figure::FigurePoint point;
    point.x = static_cast<float>(n * 7);
    point.y = static_cast<float>(n * 11);
    point.z = static_cast<float>(-n);
    point.command = 'L';
    chain.points.push_back(point);
  }
  chain.link();
  Totals totals;
  expectSameAsReference(chain, view, 310, {319, 239, 10000, 10000}, {}, totals, "tiny residues");
  EXPECT_GT(totals.recomputed, 400);

  // The reference does truncate such a sum one lower: v = (99, 100, 0).
  PenPosition pen;
  figure::FigurePoint point;
  point.x = 100.0F;
  point.y = 100.0F;
  point.command = 'M';
  view.pictureShift = 0.0F;
  EXPECT_EQ(projectPoint(point, 0, view, pen).x, static_cast<float>(99.0L / 5100.0L * 5000.0L));
}

TEST(ScreenProjector, SixThenFourStaysInDoublePrecision) {
  // Its residues, about -4.4e-9, are far above what double sums lose.
  ViewState view;
  initTurnSines(view);
  resetOrientation(view);
  const figure::Figure none;
  applyViewCommand(view, '6', none);
  applyViewCommand(view, '4', none);
  Chain chain;
  for (int n = 1; n <= 500; ++n) {
    figure::FigurePoint point;
    point.x = static_cast<float>(n * 7);
    point.y = static_cast<float>(n * 11);
    point.z = static_cast<float>(-n);
    point.command = 'L';
    chain.points.push_back(point);
  }
  chain.link();
  Totals totals;
  expectSameAsReference(chain, view, 310, {319, 239, 10000, 10000}, {}, totals, "six then four");
  EXPECT_LT(totals.recomputed, 10);
}

TEST(ScreenProjector, RelativeChainsAcrossBatchBoundaries) {
  // Steps of 0.6 are lost at every point; steps of 1.75 carry 1 each time;
  // the chain runs through many batches and wraps in 16 bits.
  for (const float step : {0.6F, 1.75F, -1.75F, 331.5F, -1e-15F}) {
    Chain chain;
    for (int n = 0; n < 1000; ++n) {
      figure::FigurePoint point;
      point.x = step;
      point.y = -step / 2;
      point.z = n % 3 == 0 ? step : 0.0F;
      point.command = n % 50 == 0 ? 'm' : 'l';
      chain.points.push_back(point);
    }
    chain.link();
    ViewState view;
    initTurnSines(view);
    resetOrientation(view);
    applyViewCommand(view, '3', figure::Figure{});
    Totals totals;
    expectSameAsReference(chain, view, -310, {319, 174, 7750, 10000}, {{30000, -100, 5}}, totals, "relative chain");
    if (HasFatalFailure()) return;
  }
}

TEST(ScreenProjector, RelativeStepsBelowDoublePrecision) {
  // From x = 100, a step of -1e-15 leaves the double sum at 100 but the
  // extended sum just below it: the reference pen drops by one per point.
  Chain chain;
  for (int n = 0; n < 100; ++n) {
    figure::FigurePoint point;
    point.x = -1e-15F;
    point.y = 1e-15F;
    point.z = n % 2 == 0 ? -1e-15F : 0.0F;
    point.command = 'l';
    chain.points.push_back(point);
  }
  chain.link();
  ViewState view;
  initTurnSines(view);
  resetOrientation(view);
  Totals totals;
  expectSameAsReference(chain, view, 310, {319, 239, 10000, 10000}, {{100, 100, -20}}, totals, "tiny steps");
  PenPosition pen{{100, 100, -20}};
  for (const auto& point : chain.points) movePen(point, view, pen);
  EXPECT_EQ(pen.p, (std::array<std::int16_t, 3>{0, 100, -20}));
  EXPECT_GT(totals.recomputed, 50);
}

// Pens at the edge of the bound under which no sum wraps, with eye offsets
// on either side of it: the first row's sum plus the offset may leave 16
// bits, and then it must wrap as the reference's add16 does.
TEST(ScreenProjector, EyeOffsetsThatTakeTheFirstRowOutOfSixteenBits) {
  ViewState view;
  initTurnSines(view);
  resetOrientation(view);
  view.magnification = 1.0F;
  const std::int16_t eyes[] = {16382, 16383, 16384, 16385, 20000, -16382, -16385, -20000, 32767, -32768};
  // Each x alone in its batch, so that it alone sets the pens' bound.
  for (const float x : {16383.0F, -16384.0F, 16000.0F, -12000.0F, 0.0F, 16384.0F, -16383.0F}) {
    Chain chain;
    for (const float z : {0.0F, 1.0F, -1.0F}) {
      figure::FigurePoint point;
      point.x = x;
      point.y = 100.0F;
      point.z = z;
      point.command = 'L';
      chain.points.push_back(point);
    }
    chain.link();
    for (const Lanes lanes : {Lanes::sse2, Lanes::avx2, Lanes::avx512}) {
      if (!lanesAvailable(lanes)) continue;
      for (const std::int16_t eye : eyes) {
        Totals totals;
        expectSameAsReference(chain, view, eye, {319, 239, 10000, 10000}, {}, totals, "eye at the edge", {lanes, {}});
        expectSameAsReference(chain, view, 310, {319, 239, 10000, 10000}, {}, totals, "second eye at the edge",
                              {lanes, eye});
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(ScreenProjector, PointsAtTheEyesAndZeroDistance) {
  Chain chain;
  for (const float depth : {-5000.0F, -4999.0F, -5001.0F, 0.0F, -10000.0F}) {
    for (const float x : {0.0F, -310.0F, 1000.0F}) {
      figure::FigurePoint point;
      point.x = x;
      point.y = depth;
      point.z = x / 2;
      point.command = 'L';
      chain.points.push_back(point);
    }
  }
  chain.link();
  for (const float distance : {5000.0F, 0.0F, -0.0F}) {
    ViewState view;
    initTurnSines(view);
    resetOrientation(view);
    view.distance = distance;
    Totals totals;
    for (const std::int16_t eye : {std::int16_t{310}, std::int16_t{0}, std::int16_t{-310}})
      expectSameAsReference(chain, view, eye, {319, 239, 10000, 10000}, {}, totals, "at the eyes");
    if (HasFatalFailure()) return;
  }
}

TEST(ScreenProjector, EmptyBatchAtTheEndOfTheList) {
  ViewState view;
  resetOrientation(view);
  const ScreenProjector projector(view, 310, {319, 239, 10000, 10000});
  ScreenProjector::Batch batch;
  PenPosition pen{{1, 2, 3}};
  EXPECT_EQ(projector.projectBatch(nullptr, pen, batch), nullptr);
  EXPECT_EQ(batch.count, 0U);
  EXPECT_EQ(pen.p, (std::array<std::int16_t, 3>{1, 2, 3}));
}

}  // namespace
}  // namespace viewer
