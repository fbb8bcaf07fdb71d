#include "viewer/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/viewer/figure_builder.h"
#include "viewer/batch_projection.h"
#include "viewer/trunc16.h"

// Counts every allocation of the test program, to show that a frame makes none.
namespace {
std::atomic<long> allocationCount{0};
}

// Kept out of line, so that the compiler does not pair malloc and free
// across the replaced operators.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace viewer {
namespace {

using test::makeFigure;

// Each instruction set in turn; one the processor lacks draws as SSE2.
constexpr Lanes everyLanes[] = {Lanes::sse2, Lanes::avx2, Lanes::avx512};

// A viewer as it stands after set-up: graphics open, identity orientation.
struct Stage {
  platform::GraphicsKit kit;
  ViewState view;
  PenPosition pen;
  ScreenGeometry geometry;
  std::int16_t currentColour = 0;

  explicit Stage(platform::Adapter adapter = platform::Adapter::vga) : kit(adapter) {
    initTurnSines(view);
    EXPECT_TRUE(setUpGraphics(kit, geometry, ColourFileLocations{"", std::nullopt}));
    resetOrientation(view);
  }

  void draw(const figure::Figure& figure) { drawFrame(figure, view, pen, geometry, currentColour, kit); }
  std::uint8_t pixel(int x, int y) const { return kit.screen().pixel(x, y); }

  // How many pixels hold each of the 16 values.
  std::array<int, 16> histogram() const {
    std::array<int, 16> counts{};
    for (const std::uint8_t value : kit.screen().pixels()) ++counts[value & 0x0F];
    return counts;
  }
};

TEST(DrawFrame, EmptyFigureGivesAClearedScreen) {
  Stage stage;
  stage.kit.screen().fill(7);
  stage.kit.moveto(100, 100);
  stage.draw(makeFigure({}));
  const auto counts = stage.histogram();
  EXPECT_EQ(counts[0], 640 * 480);
  EXPECT_EQ(stage.kit.getx(), 0);
  EXPECT_EQ(stage.kit.gety(), 0);
  EXPECT_EQ(stage.currentColour, 0);  // no line, no setcolor
}

// A horizontal line through the figure's origin: the left eye sees it 31
// units right (1000 + 31 = 1031 at the end), the right eye 31 units left.
const figure::Figure horizontalLine = makeFigure({{-1000.0F, 0.0F, 0.0F, 'M'}, {1000.0F, 0.0F, 0.0F, 'L'}});

TEST(DrawFrame, OverlappingLinesOfBothPicturesHoldFive) {
  Stage stage;
  stage.draw(horizontalLine);
  // Red from 319 - 969/3.81 to 319 + 1031/3.81, blue from 319 - 1031/3.81 to 319 + 969/3.81.
  for (int x = 48; x <= 63; ++x) EXPECT_EQ(stage.pixel(x, 239), 1) << x;
  for (int x = 64; x <= 573; ++x) EXPECT_EQ(stage.pixel(x, 239), 5) << x;
  for (int x = 574; x <= 589; ++x) EXPECT_EQ(stage.pixel(x, 239), 4) << x;
  EXPECT_EQ(stage.pixel(47, 239), 0);
  EXPECT_EQ(stage.pixel(590, 239), 0);
  const auto counts = stage.histogram();
  EXPECT_EQ(counts[1] + counts[4] + counts[5], 590 - 48);  // nothing off the row
}

// Draws single passes onto a cleared screen, in the order given.
void drawPassesOnly(Stage& stage, const figure::Figure& figure, std::initializer_list<int> passes) {
  stage.kit.cleardevice();
  FrameTarget target{stage.view, stage.pen, stage.geometry, stage.currentColour, stage.kit};
  for (const int pass : passes) seam::drawReferencePass(target, figure, pass == 1 ? 310 : -310, pass);
}

TEST(DrawFrame, CrossingLinesKeepBothPlanesWhicheverComesFirst) {
  // A cross and a diagonal: each picture's lines cross the other's.
  const figure::Figure cross = makeFigure({{-1000.0F, 0.0F, 0.0F, 'M'},
                                           {1000.0F, 0.0F, 0.0F, 'L'},
                                           {0.0F, 0.0F, -1000.0F, 'M'},
                                           {0.0F, 0.0F, 1000.0F, 'L'},
                                           {-1000.0F, 0.0F, -800.0F, 'M'},
                                           {1000.0F, 0.0F, 800.0F, 'L'}});
  Stage left;
  drawPassesOnly(left, cross, {1});
  Stage right;
  drawPassesOnly(right, cross, {2});
  Stage rightFirst;
  drawPassesOnly(rightFirst, cross, {2, 1});
  Stage both;
  both.draw(cross);
  int overlaps = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int expected = (left.pixel(x, y) != 0 ? 4 : 0) | (right.pixel(x, y) != 0 ? 1 : 0);
      ASSERT_EQ(both.pixel(x, y), expected) << x << "," << y;
      ASSERT_EQ(rightFirst.pixel(x, y), expected) << x << "," << y;
      overlaps += expected == 5 ? 1 : 0;
    }
  }
  EXPECT_GT(overlaps, 0);
  EXPECT_EQ(left.histogram()[4], 640 * 480 - left.histogram()[0]);
  EXPECT_EQ(right.histogram()[1], 640 * 480 - right.histogram()[0]);
}

TEST(DrawFrame, NoEyeSeparationPutsEveryPixelAtFive) {
  Stage stage;
  stage.view.eyeHalfSeparation = 0.0F;
  stage.draw(makeFigure({{-1000.0F, 0.0F, -700.0F, 'M'},
                         {1000.0F, 0.0F, 300.0F, 'L'},
                         {200.0F, 400.0F, 900.0F, 'l'},
                         {-1000.0F, -300.0F, -700.0F, 'L'}}));
  const auto counts = stage.histogram();
  EXPECT_GT(counts[5], 500);
  EXPECT_EQ(counts[0] + counts[5], 640 * 480);
}

struct SeparationCase {
  float eyeHalfSeparation;
  std::uint8_t leftEnd;  // pixel value of the stretch only one picture covers, on the left
  std::uint8_t rightEnd;
};

// Offsets are truncated toward zero: 310.9 is 310 and -310.9 is -310; a
// negative separation swaps the eyes.
const SeparationCase separationCases[] = {{310.0F, 1, 4}, {310.9F, 1, 4}, {-310.9F, 4, 1}, {-310.0F, 4, 1}};

TEST(DrawFrame, EyeOffsetsAreTruncatedSeparations) {
  for (const SeparationCase& c : separationCases) {
    Stage stage;
    stage.view.eyeHalfSeparation = c.eyeHalfSeparation;
    stage.draw(horizontalLine);
    EXPECT_EQ(stage.pixel(48, 239), c.leftEnd) << c.eyeHalfSeparation;
    EXPECT_EQ(stage.pixel(63, 239), c.leftEnd) << c.eyeHalfSeparation;
    EXPECT_EQ(stage.pixel(64, 239), 5) << c.eyeHalfSeparation;
    EXPECT_EQ(stage.pixel(589, 239), c.rightEnd) << c.eyeHalfSeparation;
    EXPECT_EQ(stage.pixel(590, 239), 0) << c.eyeHalfSeparation;
  }
}

TEST(DrawFrame, FirstLineOfTheFirstPassStartsAtTheTopLeftCorner) {
  Stage stage;
  stage.view.eyeHalfSeparation = 0.0F;
  stage.kit.moveto(600, 400);  // the clear puts the current position back to (0, 0)
  stage.draw(makeFigure({{0.0F, 0.0F, 0.0F, 'L'}}));
  EXPECT_EQ(stage.pixel(0, 0), 4);
  EXPECT_EQ(stage.pixel(319, 239), 5);  // the second pass starts where the first ended: one pixel
  const auto counts = stage.histogram();
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(counts[5], 1);
  EXPECT_EQ(counts[4], 319);  // a line of 320 pixels, x major
}

TEST(DrawFrame, OtherCommandsMoveThePenButNotTheCurrentPosition) {
  Stage stage;
  stage.view.eyeHalfSeparation = 0.0F;
  // "x" is relative (above "Z") and moves the pen to (1000, 0, 0) without
  // drawing; the line then starts at the centre, where "M" left it.
  stage.draw(makeFigure({{0.0F, 0.0F, 0.0F, 'M'}, {1000.0F, 0.0F, 0.0F, 'x'}, {0.0F, 0.0F, -500.0F, 'l'}}));
  EXPECT_EQ(stage.pixel(319, 239), 5);
  EXPECT_EQ(stage.pixel(581, 370), 5);  // pen (1000, 0, -500): 319 + 262.4, 239 + 131.2
  EXPECT_EQ(stage.pixel(581, 239), 0);
  EXPECT_EQ(stage.kit.getx(), 581);
  EXPECT_EQ(stage.kit.gety(), 370);
}

TEST(DrawFrame, LowerCaseCommandsDrawAndMoveLikeUpperCase) {
  const figure::Figure upper = makeFigure(
      {{-500.0F, 0.0F, 0.0F, 'M'}, {700.0F, 0.0F, 400.0F, 'L'}, {0.0F, 0.0F, -900.0F, 'M'}, {300.0F, 0.0F, 0.0F, 'L'}});
  const figure::Figure lower = makeFigure({{-500.0F, 0.0F, 0.0F, 'm'},
                                           {1200.0F, 0.0F, 400.0F, 'l'},
                                           {-700.0F, 0.0F, -1300.0F, 'm'},
                                           {300.0F, 0.0F, 900.0F, 'l'}});
  Stage absolute;
  absolute.draw(upper);
  Stage relative;
  relative.draw(lower);
  // From the pen at (0, 0, 0) the relative figure visits the same points in
  // the first pass; its second pass starts at (300, 0, 0), so compare the
  // first picture alone: the red plane.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(absolute.pixel(x, y) & 4, relative.pixel(x, y) & 4) << x << "," << y;
  EXPECT_GT(absolute.histogram()[4] + absolute.histogram()[5], 0);
}

TEST(DrawFrame, RelativePenCarriesOverPassesAndFrames) {
  Stage stage;
  stage.view.eyeHalfSeparation = 0.0F;
  const figure::Figure step = makeFigure({{100.0F, 0.0F, 0.0F, 'l'}});
  stage.draw(step);
  // Pass 1: pen 0 -> 100, a red line from (0, 0) to pixel 345; pass 2: pen
  // 100 -> 200, a blue line from 345 to 371.
  EXPECT_EQ(stage.pixel(0, 0), 4);
  EXPECT_EQ(stage.pixel(345, 239), 5);
  EXPECT_EQ(stage.pixel(360, 239), 1);
  EXPECT_EQ(stage.pixel(371, 239), 1);
  EXPECT_EQ(stage.pixel(372, 239), 0);
  EXPECT_EQ(stage.pen.p, (std::array<std::int16_t, 3>{200, 0, 0}));
  stage.draw(step);
  // Pen 200 -> 300 -> 400: everything moved on by two steps.
  EXPECT_EQ(stage.pixel(360, 239), 0);
  EXPECT_EQ(stage.pixel(397, 239), 5);
  EXPECT_EQ(stage.pixel(410, 239), 1);
  EXPECT_EQ(stage.pen.p, (std::array<std::int16_t, 3>{400, 0, 0}));
}

TEST(DrawFrame, SetcolorOnlyWhenThePassColourDiffers) {
  Stage stage;
  // The kit's colour 2 has no bit for plane 2: if the first pass believes
  // colour 4 is already set, its lines change nothing.
  stage.kit.setcolor(2);
  stage.currentColour = 4;
  stage.draw(horizontalLine);
  const auto counts = stage.histogram();
  EXPECT_EQ(counts[4] + counts[5], 0);
  EXPECT_GT(counts[1], 0);
  EXPECT_EQ(stage.currentColour, 1);
  EXPECT_EQ(stage.kit.getcolor(), 1);
  // The next frame switches to 4 for its first pass and back to 1.
  stage.draw(horizontalLine);
  EXPECT_EQ(stage.pixel(300, 239), 5);
  EXPECT_EQ(stage.currentColour, 1);
}

TEST(DrawFrame, AllPlanesEnabledAfterTheFrame) {
  Stage stage;
  stage.draw(horizontalLine);
  EXPECT_EQ(stage.kit.screen().mapMask(), 0x0F);
  stage.kit.screen().fill(0);
  stage.kit.screen().writePixel(5, 5, 7);
  EXPECT_EQ(stage.pixel(5, 5), 7);
}

TEST(DrawFrame, EgaGeometryCentreAndAspect) {
  Stage stage(platform::Adapter::ega);
  ASSERT_EQ(stage.kit.getmaxy(), 349);
  stage.view.eyeHalfSeparation = 0.0F;
  // 381 units down: 7750 x 381 / 38100 = 77.5 pixels below the centre (174).
  stage.draw(makeFigure(
      {{0.0F, 0.0F, 0.0F, 'M'}, {0.0F, 0.0F, -381.0F, 'L'}, {381.0F, 0.0F, 0.0F, 'M'}, {381.0F, 0.0F, 0.0F, 'L'}}));
  EXPECT_EQ(stage.pixel(319, 174), 5);
  EXPECT_EQ(stage.pixel(319, 251), 5);
  EXPECT_EQ(stage.pixel(319, 252), 0);
  EXPECT_EQ(stage.pixel(419, 174), 5);  // 100 pixels across for the same distance
}

struct MappingCase {
  float x;
  float y;
  std::int16_t screenX;
  std::int16_t screenY;
};

const ScreenGeometry vgaGeometry{319, 239, 10000, 10000};
const ScreenGeometry egaGeometry{319, 174, 7750, 10000};
constexpr float inf = std::numeric_limits<float>::infinity();

const MappingCase vgaMappings[] = {
    {0.0F, 0.0F, 319, 239},
    {381.0F, -381.0F, 419, 139},  // 10000 x 381 / 38100 = 100
    {-381.0F, 381.0F, 219, 339},
    {-1234.4F, -914.0F, -4, 0},      // -4.99 and -0.895 truncate toward zero
    {152400.0F, 0.0F, -25217, 239},  // 40319 wraps
    {inf, -inf, 0, 0},
    {std::numeric_limits<float>::quiet_NaN(), 1e30F, 0, 0},
};

const MappingCase egaMappings[] = {
    {0.0F, 0.0F, 319, 174},
    {381.0F, -381.0F, 419, 96},  // 174 - 77.5
    {381.0F, 381.0F, 419, 251},
};

TEST(MapToScreen, VgaTable) {
  for (const MappingCase& c : vgaMappings) {
    const ScreenPoint p = mapToScreen({c.x, c.y}, vgaGeometry);
    EXPECT_EQ(p.x, c.screenX) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.screenY) << c.x << "," << c.y;
  }
}

TEST(MapToScreen, EgaTableCrossesTheAspectValues) {
  for (const MappingCase& c : egaMappings) {
    const ScreenPoint p = mapToScreen({c.x, c.y}, egaGeometry);
    EXPECT_EQ(p.x, c.screenX) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.screenY) << c.x << "," << c.y;
  }
  // Swapped aspect values would scale x, not y.
  const ScreenPoint swapped = mapToScreen({381.0F, 381.0F}, ScreenGeometry{319, 174, 10000, 7750});
  EXPECT_EQ(swapped.x, 396);
  EXPECT_EQ(swapped.y, 274);
}

TEST(DrawFrame, PointsAtTheEyesStillDrawSomethingDetermined) {
  Stage stage;
  stage.view.distance = 0.0F;
  const figure::Figure figure = makeFigure({{0.0F, 0.0F, 0.0F, 'M'}, {1000.0F, 0.0F, 0.0F, 'L'}});
  stage.draw(figure);
  const auto first = stage.histogram();
  stage.draw(figure);
  EXPECT_EQ(stage.histogram(), first);
  EXPECT_EQ(first[0] + first[1] + first[4] + first[5], 640 * 480);
}

// A frame drawn point by point through projectPoint and the extended-
// precision mapping, as the reference for drawFrame's batched projection.
void drawReferenceFrame(Stage& stage, const figure::Figure& figure) {
  FrameTarget target{stage.view, stage.pen, stage.geometry, stage.currentColour, stage.kit};
  stage.kit.cleardevice();
  const std::int16_t offsets[2] = {trunc16(stage.view.eyeHalfSeparation), trunc16(-stage.view.eyeHalfSeparation)};
  for (const int pass : {1, 2}) seam::drawReferencePass(target, figure, offsets[pass - 1], pass);
}

// The drawn screen and every piece of state a frame leaves behind, alike
// in both stages.
void expectSameFrames(const Stage& fast, const Stage& reference, int scenario, int frame, const std::string& typed,
                      int writeMode) {
  ASSERT_TRUE(std::equal(fast.kit.screen().pixels().begin(), fast.kit.screen().pixels().end(),
                         reference.kit.screen().pixels().begin()))
      << "scenario " << scenario << " frame " << frame << " keys \"" << typed << "\" write mode " << writeMode;
  ASSERT_EQ(fast.pen.p, reference.pen.p) << scenario;
  ASSERT_EQ(fast.kit.getx(), reference.kit.getx()) << scenario;
  ASSERT_EQ(fast.kit.gety(), reference.kit.gety()) << scenario;
  ASSERT_EQ(fast.currentColour, reference.currentColour) << scenario;
  ASSERT_EQ(fast.kit.getcolor(), reference.kit.getcolor()) << scenario;
  ASSERT_EQ(fast.kit.screen().mapMask(), reference.kit.screen().mapMask()) << scenario;
}

TEST(DrawFrame, SameFramesAsPointByPointDrawing) {
  // Absolute and relative points, a wrap beyond 16 bits, points behind the
  // eyes, commands that only move the pen; more points than one batch.
  figure::Figure figure = makeFigure({});
  for (int n = 0; n < 700; ++n) {
    const float t = static_cast<float>(n) * 0.05F;
    const char commands[] = {'M', 'L', 'l', 'L', 'm', 'l', 'x', 'L', 'l'};
    const char command = commands[n % 9];
    const bool relative = command == 'l' || command == 'm' || command == 'x';
    figure::FigurePoint point;
    point.x = relative ? 37.5F * std::cos(t) : 1200.0F * std::sin(t);
    point.y = relative ? -20.25F : (n % 50 == 0 ? -6000.0F : 800.0F * std::cos(2 * t));
    point.z = relative ? 11.0F : (n % 97 == 0 ? 40000.0F : 900.0F * std::sin(3 * t));
    point.command = static_cast<std::int8_t>(command);
    figure.storage.push_back(point);
  }
  figure::linkPoints(figure);

  const std::vector<std::string> keySequences = {"", "6", "64", "6623", "88888", "3333399", "2*", "/0.-"};
  for (const platform::Adapter adapter : {platform::Adapter::vga, platform::Adapter::ega}) {
    for (const std::string& keys : keySequences) {
      Stage fast(adapter);
      Stage reference(adapter);
      for (Stage* stage : {&fast, &reference}) {
        takeFigureView(stage->view, figure);
        for (const char key : keys) applyViewCommand(stage->view, static_cast<std::uint8_t>(key), figure);
      }
      for (int frame = 0; frame < 2; ++frame) {
        fast.draw(figure);
        drawReferenceFrame(reference, figure);
        ASSERT_TRUE(std::equal(fast.kit.screen().pixels().begin(), fast.kit.screen().pixels().end(),
                               reference.kit.screen().pixels().begin()))
            << "keys \"" << keys << "\" frame " << frame;
        ASSERT_EQ(fast.pen.p, reference.pen.p);
        ASSERT_EQ(fast.kit.getx(), reference.kit.getx());
        ASSERT_EQ(fast.kit.gety(), reference.kit.gety());
        ASSERT_EQ(fast.currentColour, reference.currentColour);
      }
      EXPECT_GT(fast.histogram()[5], 0);
    }
  }
}

// A line to the current position draws that one pixel, unless the pass's
// line before ended there: at the start of a pass, and after a move, it
// must be drawn. Long runs of lines are drawn another way than mixed
// commands, so the cases put the move at the end of one batch of 64.
TEST(DrawFrame, LinesToTheCurrentPositionDrawAfterAMoveAndAtAPassStart) {
  // (-1216, 0, 911) is pixel (0, 0) with no eye separation, the current
  // position after the clear.
  figure::Figure corner = makeFigure({{-1216.0F, 0.0F, 911.0F, 'L'}, {-1216.0F, 0.0F, 911.0F, 'L'}});
  figure::Figure back = makeFigure({});
  for (int n = 0; n < 130; ++n) {
    const bool move = n == 63;
    back.storage.push_back(test::makePoint(move ? -500.0F : 300.0F, 0.0F, move ? -400.0F : 200.0F, move ? 'M' : 'L'));
  }
  for (std::size_t i = 0; i + 1 < back.storage.size(); ++i) back.storage[i].next = &back.storage[i + 1];
  back.firstPoint = back.storage.data();
  for (const figure::Figure* figure : {&corner, &back}) {
    for (const Lanes lanes : {Lanes::sse2, Lanes::avx2, Lanes::avx512}) {
      Stage fast;
      Stage reference;
      fast.view.eyeHalfSeparation = 0.0F;
      reference.view.eyeHalfSeparation = 0.0F;
      drawFrame(*figure, fast.view, fast.pen, fast.geometry, fast.currentColour, fast.kit, lanes);
      drawReferenceFrame(reference, *figure);
      ASSERT_TRUE(std::equal(fast.kit.screen().pixels().begin(), fast.kit.screen().pixels().end(),
                             reference.kit.screen().pixels().begin()));
    }
  }
  Stage stage;
  stage.view.eyeHalfSeparation = 0.0F;
  stage.draw(corner);
  EXPECT_EQ(stage.pixel(0, 0), 5);
  stage.draw(back);
  // The line from the move's pixel (187, 343) back to (397, 186), 211
  // pixels in both pictures.
  EXPECT_EQ(stage.histogram()[5], 211);
}

// The shared pens are kept from frame to frame; every change to a point or
// the magnification must show in the next frame, and a change early in the
// figure must reach relative points after it that did not change.
TEST(DrawFrame, PensKeptFromFrameToFrameFollowEveryChange) {
  figure::Figure figure = makeFigure({});
  for (int n = 0; n < 200; ++n) {
    const char command = n == 0 ? 'M' : (n == 63 ? 'L' : 'l');
    figure.storage.push_back(n == 0 || n == 63
                                 ? test::makePoint(-800.0F + static_cast<float>(n), 30.0F, -500.0F, command)
                                 : test::makePoint(7.5F, -2.25F, 4.0F + static_cast<float>(n % 3), command));
  }
  for (std::size_t i = 0; i + 1 < figure.storage.size(); ++i) figure.storage[i].next = &figure.storage[i + 1];
  figure.firstPoint = figure.storage.data();
  figure.magnification = 1.5F;

  struct Change {
    const char* what;
    int point;  // -1: none
    float x;
    char command;         // 0: as it was
    float magnification;  // 0: as it was
  };
  const Change changes[] = {
      {"nothing", -1, 0.0F, 0, 0.0F},
      {"the last point of the first batch", 63, -730.0F, 0, 0.0F},
      {"a relative step in the third batch", 150, 31.0F, 0, 0.0F},
      {"a command", 100, 7.5F, 'L', 0.0F},
      {"a step to nothing", 120, 0.0F, 0, 0.0F},
      {"the magnification", -1, 0.0F, 0, 1.2F},
      {"nothing again", -1, 0.0F, 0, 0.0F},
  };
  Stage fast;
  Stage reference;
  for (Stage* stage : {&fast, &reference}) takeFigureView(stage->view, figure);
  for (const Change& change : changes) {
    if (change.point >= 0) {
      figure::FigurePoint& point = figure.storage[static_cast<std::size_t>(change.point)];
      point.x = change.x;
      if (change.command != 0) point.command = static_cast<std::int8_t>(change.command);
    }
    if (change.magnification != 0.0F) {
      fast.view.magnification = change.magnification;
      reference.view.magnification = change.magnification;
    }
    fast.draw(figure);
    drawReferenceFrame(reference, figure);
    ASSERT_TRUE(std::equal(fast.kit.screen().pixels().begin(), fast.kit.screen().pixels().end(),
                           reference.kit.screen().pixels().begin()))
        << change.what;
    ASSERT_EQ(fast.pen.p, reference.pen.p) << change.what;
  }
}

// Random figures and views, drawn by drawFrame on each instruction set and
// point by point: the same screen, pen, current position and colour. The
// figures have relative points before their first absolute one (or none),
// runs of points on one pixel, runs of lines alone and points far off the
// screen; some frames
// are drawn in exclusive-or mode, where drawing a pixel twice is not the
// same as drawing it once. Before the last of three frames, a point or the
// magnification may change.
TEST(DrawFrame, SameFramesAsPointByPointDrawingOverRandomFiguresAndViews) {
  std::mt19937_64 random(1103);
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const auto uniform = [&](double low, double high) {
    return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random));
  };
  const char absolute[] = {'M', 'L', 'L', 'L', 'Z'};
  const char relative[] = {'m', 'l', 'l', 'l', 'x'};
  const char keys[] = {'2', '3', '4', '6', '8', '9', '+', '-', '*', '/', '.', '0'};
  Stage fast;
  Stage reference;
  long points = 0;
  for (int scenario = 0; scenario < 3000; ++scenario) {
    const Lanes lanes = everyLanes[scenario % 3];
    figure::Figure figure = makeFigure({});
    const int count = integer(0, 300);
    const int firstAbsolute = integer(0, 3) == 0 ? integer(0, count) : 0;
    const bool allRelative = integer(0, 9) == 0;
    const float reach = integer(0, 3) == 0 ? 40000.0F : static_cast<float>(integer(1, 1500));
    const bool linesOnly = integer(0, 2) == 0;  // after the first point: long runs of lines alone
    for (int n = 0; n < count; ++n) {
      const bool isRelative = allRelative || n < firstAbsolute || integer(0, 4) == 0;
      figure::FigurePoint point;
      if (n > 0 && integer(0, 3) == 0) {
        point = figure.storage.back();  // the same pixel again, or a step of nothing
      } else {
        const float scale = isRelative ? reach / 20.0F : reach;
        point.x = uniform(-scale, scale);
        point.y = uniform(-scale, scale);
        point.z = uniform(-scale, scale);
        if (integer(0, 1) == 0) {
          point.x = std::round(point.x);
          point.y = std::round(point.y);
          point.z = std::round(point.z);
        }
      }
      point.command = static_cast<std::int8_t>(isRelative ? relative[integer(0, 4)] : absolute[integer(0, 4)]);
      if (linesOnly && n > 0) point.command = isRelative ? 'l' : 'L';
      if (!linesOnly && integer(0, 50) == 0) point.command = static_cast<std::int8_t>(integer(-128, 127));
      point.next = nullptr;
      figure.storage.push_back(point);
    }
    // Mostly linked in storage order, as a loaded figure is; sometimes in
    // blocks of storage order taken in a shuffled order, which the
    // projector's reading of runs in storage order must follow.
    std::vector<std::size_t> order(figure.storage.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (integer(0, 3) == 0) {
      std::vector<std::vector<std::size_t>> blocks;
      for (std::size_t at = 0; at < order.size();) {
        const auto length = std::min(order.size() - at, static_cast<std::size_t>(integer(1, 80)));
        blocks.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(at),
                            order.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
      }
      std::shuffle(blocks.begin(), blocks.end(), random);
      order.clear();
      for (const auto& block : blocks) order.insert(order.end(), block.begin(), block.end());
    }
    for (std::size_t i = 0; i + 1 < order.size(); ++i) figure.storage[order[i]].next = &figure.storage[order[i + 1]];
    figure.firstPoint = figure.storage.empty() ? nullptr : &figure.storage[order.front()];
    figure.pointCount = static_cast<std::int16_t>(figure.storage.size());
    figure.distance = integer(0, 5) == 0 ? uniform(-2000.0, 20000.0) : 5000.0F;
    figure.magnification = integer(0, 2) == 0 ? uniform(0.1, 3.0) : 1.5F;

    const PenPosition start{{static_cast<std::int16_t>(integer(-32768, 32767)),
                             static_cast<std::int16_t>(integer(-3000, 3000)),
                             static_cast<std::int16_t>(integer(-3000, 3000))}};
    const int writeMode = integer(0, 4) == 0 ? 1 : 0;
    const std::int16_t colours[] = {0, 1, 4, 7};
    const std::int16_t colour = colours[integer(0, 3)];
    std::string typed;
    for (int k = integer(0, 12); k > 0; --k) typed += keys[integer(0, 11)];
    const float separation = integer(0, 4) == 0 ? uniform(-2000.0, 2000.0) : 310.0F;
    for (Stage* stage : {&fast, &reference}) {
      resetOrientation(stage->view);
      takeFigureView(stage->view, figure);
      for (const char key : typed) applyViewCommand(stage->view, static_cast<std::uint8_t>(key), figure);
      stage->view.eyeHalfSeparation = separation;
      stage->pen = start;
      stage->currentColour = colour;
      stage->kit.setcolor(colour);
      stage->kit.setwritemode(writeMode);
    }
    for (int frame = 0; frame < 3; ++frame) {
      if (frame == 2 && count > 0 && integer(0, 1) == 0) {
        // A change before the last frame, which the kept pens must follow.
        figure::FigurePoint& point = figure.storage[static_cast<std::size_t>(integer(0, count - 1))];
        switch (integer(0, 2)) {
          case 0: {  // any coordinate: the kept pens compare all three
            float* const coordinates[] = {&point.x, &point.y, &point.z};
            *coordinates[integer(0, 2)] += 1.0F;
            break;
          }
          case 1:
            point.command = static_cast<std::int8_t>(point.command ^ 0x20);
            break;
          default:
            fast.view.magnification *= 1.25F;
            reference.view.magnification = fast.view.magnification;
        }
      }
      drawFrame(figure, fast.view, fast.pen, fast.geometry, fast.currentColour, fast.kit, lanes);
      drawReferenceFrame(reference, figure);
      ASSERT_NO_FATAL_FAILURE(expectSameFrames(fast, reference, scenario, frame, typed, writeMode));
    }
    points += count;
  }
  EXPECT_GT(points, 300000);
}

// Random walks whose lines are mostly of one pixel step, the case the
// frame's runs of lines write directly: steps of a pixel or less, repeated
// pixels, jumps, moves and other commands inside a run, walks across the
// screen's edges, relative steps; both write modes. The same screen, pen,
// current position, colour and Map Mask as point by point.
TEST(DrawFrame, SameFramesAsPointByPointDrawingOverRandomWalks) {
  std::mt19937_64 random(2323);
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const auto uniform = [&](double low, double high) {
    return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random));
  };
  const char keys[] = {'2', '3', '4', '6', '8', '9', '+', '-'};
  Stage fast;
  Stage reference;
  for (int scenario = 0; scenario < 800; ++scenario) {
    const Lanes lanes = everyLanes[scenario % 3];
    figure::Figure figure = makeFigure({});
    const float stride = uniform(0.5, 6.0);  // figure units a step; about 0.4 pixels a unit
    float x = uniform(-2500.0, 2500.0);
    float y = uniform(-300.0, 300.0);
    float z = uniform(-1900.0, 1900.0);
    for (int n = integer(1, 700); n > 0; --n) {
      const int kind = integer(0, 39);
      char command = 'L';
      if (kind == 0) {
        command = 'M';
        x = uniform(-2500.0, 2500.0);
        z = uniform(-1900.0, 1900.0);
      } else if (kind == 1) {
        command = static_cast<char>(integer(0, 1) == 0 ? 'Z' : 'x');
      } else if (kind == 2) {
        x += uniform(-400.0, 400.0);  // a long line
      } else if (kind < 8) {
        // the same point again
      } else {
        x += uniform(-stride, stride);
        y += uniform(-stride, stride);
        z += uniform(-stride, stride);
      }
      if (kind >= 8 && kind < 12) {
        // A relative step instead, from wherever the pen is.
        figure.storage.push_back(test::makePoint(uniform(-stride, stride), uniform(-stride, stride),
                                                 uniform(-stride, stride), integer(0, 5) == 0 ? 'm' : 'l'));
        continue;
      }
      figure.storage.push_back(test::makePoint(std::round(x), std::round(y), std::round(z), command));
    }
    figure::linkPoints(figure);
    figure.pointCount = static_cast<std::int16_t>(figure.storage.size());
    figure.magnification = integer(0, 1) == 0 ? 1.0F : uniform(0.5, 2.0);
    const int writeMode = integer(0, 4) == 0 ? 1 : 0;
    std::string typed;
    for (int k = integer(0, 3) == 0 ? integer(1, 8) : 0; k > 0; --k) typed += keys[integer(0, 7)];
    for (Stage* stage : {&fast, &reference}) {
      resetOrientation(stage->view);
      takeFigureView(stage->view, figure);
      for (const char key : typed) applyViewCommand(stage->view, static_cast<std::uint8_t>(key), figure);
      stage->kit.setwritemode(writeMode);
    }
    for (int frame = 0; frame < 2; ++frame) {
      drawFrame(figure, fast.view, fast.pen, fast.geometry, fast.currentColour, fast.kit, lanes);
      drawReferenceFrame(reference, figure);
      ASSERT_NO_FATAL_FAILURE(expectSameFrames(fast, reference, scenario, frame, typed, writeMode));
    }
  }
}

TEST(DrawFrame, AllocatesNothing) {
  Stage stage;
  figure::Figure figure = makeFigure({{-1000.0F, 0.0F, -1000.0F, 'M'},
                                      {1000.0F, 300.0F, 1000.0F, 'L'},
                                      {-50.0F, 20.0F, 70.0F, 'l'},
                                      {900.0F, 0.0F, -1000.0F, 'm'},
                                      {-1000.0F, 0.0F, 1000.0F, 'L'}});
  stage.draw(figure);
  const long before = allocationCount.load();
  for (int i = 0; i < 3; ++i) stage.draw(figure);
  EXPECT_EQ(allocationCount.load(), before);
}

}  // namespace
}  // namespace viewer
