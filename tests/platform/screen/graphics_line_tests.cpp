#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "platform/screen/graphics.h"
#include "tests/platform/screen/graphics_test_util.h"

namespace platform {
namespace {

using test::openEga;
using test::openVga;
using Pixel = std::pair<int, int>;

struct Line {
  int x0, y0, x1, y1;
};

// The pixels of the unclipped line that lie on a width x height screen: for
// every step along the longer axis the pixel nearest to the exact line, a
// half rounded towards the larger coordinate, worked out in floating point
// from the end points. Only the steps whose longer-axis coordinate is on
// the screen are worked out, since no other step can give a visible pixel.
std::vector<Pixel> referenceLine(int x0, int y0, int x1, int y1, int width = 640, int height = 480) {
  std::vector<Pixel> pixels;
  const auto keep = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels.push_back({x, y});
  };
  const long double dx = x1 - x0;
  const long double dy = y1 - y0;
  if (x0 == x1 && y0 == y1) {
    keep(x0, y0);
  } else if (std::abs(x1 - x0) >= std::abs(y1 - y0)) {
    for (int x = std::max(std::min(x0, x1), 0); x <= std::min(std::max(x0, x1), width - 1); ++x) {
      const long double y = y0 + (x - x0) * dy / dx;
      keep(x, static_cast<int>(std::floor(y + 0.5L)));
    }
  } else {
    for (int y = std::max(std::min(y0, y1), 0); y <= std::min(std::max(y0, y1), height - 1); ++y) {
      const long double x = x0 + (y - y0) * dx / dy;
      keep(static_cast<int>(std::floor(x + 0.5L)), y);
    }
  }
  std::sort(pixels.begin(), pixels.end());
  return pixels;
}

// How many pixels the whole line has.
std::size_t lineLength(const Line& line) {
  return static_cast<std::size_t>(std::max(std::abs(line.x1 - line.x0), std::abs(line.y1 - line.y0))) + 1;
}

// The set pixels, in the reference's order.
std::vector<Pixel> setPixels(const PlanarScreen& screen) {
  std::vector<Pixel> pixels;
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x)
      if (screen.pixel(x, y) != 0) pixels.push_back({x, y});
  }
  std::sort(pixels.begin(), pixels.end());
  return pixels;
}

std::vector<Pixel> drawn(GraphicsKit& kit, int x0, int y0, int x1, int y1) {
  kit.cleardevice();
  kit.moveto(x0, y0);
  kit.lineto(x1, y1);
  return setPixels(kit.screen());
}

struct LineCase {
  const char* name;
  int x0, y0, x1, y1;
};

const LineCase onScreenLines[] = {
    {"point", 7, 9, 7, 9},
    {"horizontal", 3, 40, 90, 40},
    {"vertical", 12, 5, 12, 300},
    {"diagonal", 0, 0, 479, 479},
    {"antidiagonal", 639, 0, 160, 479},
    {"shallow", 10, 10, 400, 37},
    {"steep", 10, 10, 37, 400},
    {"shallow rising", 5, 300, 600, 290},
    {"one step", 100, 100, 101, 100},
    {"knight move", 100, 100, 102, 101},  // the middle is a tie
    {"corner to corner", 0, 479, 639, 0},
};

TEST(Lines, BothEndPointsAndOnePixelPerStepOfTheLongerAxis) {
  auto kit = openVga();
  for (const LineCase& c : onScreenLines) {
    SCOPED_TRACE(c.name);
    const auto pixels = drawn(*kit, c.x0, c.y0, c.x1, c.y1);
    EXPECT_TRUE(std::binary_search(pixels.begin(), pixels.end(), Pixel{c.x0, c.y0}));
    EXPECT_TRUE(std::binary_search(pixels.begin(), pixels.end(), Pixel{c.x1, c.y1}));
    const int steps = std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0));
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(steps) + 1);
    // Solid: every pixel but the last has a neighbour among the others.
    for (const Pixel& p : pixels) {
      int neighbours = 0;
      for (const Pixel& q : pixels)
        if (p != q && std::abs(p.first - q.first) <= 1 && std::abs(p.second - q.second) <= 1) ++neighbours;
      EXPECT_GE(neighbours, steps == 0 ? 0 : 1);
    }
    EXPECT_EQ(pixels, referenceLine(c.x0, c.y0, c.x1, c.y1));
  }
}

TEST(Lines, SamePixelsInBothDirections) {
  auto kit = openVga();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> x(0, 639);
  std::uniform_int_distribution<int> y(0, 479);
  for (int i = 0; i < 300; ++i) {
    const int x0 = x(random), y0 = y(random), x1 = x(random), y1 = y(random);
    ASSERT_EQ(drawn(*kit, x0, y0, x1, y1), drawn(*kit, x1, y1, x0, y0)) << x0 << "," << y0 << " - " << x1 << "," << y1;
  }
}

// True when the screen holds exactly `expected` set (a faster comparison
// than collecting the drawn pixels, for the many random lines).
::testing::AssertionResult screenHolds(const PlanarScreen& screen, const std::vector<Pixel>& expected) {
  const auto pixels = screen.pixels();
  const auto set = static_cast<std::size_t>(
      pixels.size() - static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), std::uint8_t{0})));
  if (set != expected.size())
    return ::testing::AssertionFailure() << set << " pixels set, " << expected.size() << " expected";
  for (const Pixel& p : expected)
    if (screen.pixel(p.first, p.second) == 0)
      return ::testing::AssertionFailure() << "pixel " << p.first << "," << p.second << " not set";
  return ::testing::AssertionSuccess();
}

// Random lines against the reference, clipped, drawn in both directions:
// lines near the screen, lines with one end far away, and lines through the
// screen whose both ends are near the 16-bit limits.
TEST(Lines, ClippedLineIsTheWholeLineCutToTheScreen) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> near(-60, 700);
  std::uniform_int_distribution<int> anywhere(-32768, 32767);
  const auto nearLine = [&] { return Line{near(random), near(random), near(random), near(random)}; };
  const auto oneFarEnd = [&] { return Line{near(random), near(random), anywhere(random), anywhere(random)}; };
  const auto throughTheScreen = [&] {
    // Ends mirrored about a point near the screen, so the line passes it.
    for (;;) {
      const int cx = near(random), cy = near(random);
      const int x0 = anywhere(random), y0 = anywhere(random);
      const int x1 = 2 * cx - x0, y1 = 2 * cy - y0;
      if (x1 >= -32768 && x1 <= 32767 && y1 >= -32768 && y1 <= 32767) return Line{x0, y0, x1, y1};
    }
  };
  for (const bool ega : {false, true}) {
    auto kit = ega ? openEga() : openVga();
    const int width = kit->screen().width();
    const int height = kit->screen().height();
    int partlyVisible = 0;
    for (int i = 0; i < 600; ++i) {
      const Line line = i % 3 == 0 ? nearLine() : i % 3 == 1 ? oneFarEnd() : throughTheScreen();
      const auto expected = referenceLine(line.x0, line.y0, line.x1, line.y1, width, height);
      partlyVisible += !expected.empty() && expected.size() < lineLength(line) ? 1 : 0;
      for (const bool reversed : {false, true}) {
        kit->cleardevice();
        kit->moveto(reversed ? line.x1 : line.x0, reversed ? line.y1 : line.y0);
        kit->lineto(reversed ? line.x0 : line.x1, reversed ? line.y0 : line.y1);
        ASSERT_TRUE(screenHolds(kit->screen(), expected))
            << line.x0 << "," << line.y0 << " - " << line.x1 << "," << line.y1 << (reversed ? " reversed" : "")
            << (ega ? " (EGA)" : "");
      }
    }
    EXPECT_GT(partlyVisible, 200) << "the sample must clip many lines";
  }
}

// Lines from far away through the screen, where the visible part is a
// small piece of a long line.
TEST(Lines, LongLinesCrossingTheScreenMatchTheReference) {
  auto kit = openVga();
  const LineCase cases[] = {
      {"through the middle", -32768, -30000, 32767, 30000},
      {"steep through", -1000, -32768, 1500, 32767},
      {"grazing the top", -32768, 1, 32767, -1},
      {"along the left edge", 0, -32768, 0, 32767},
      {"along the bottom", -32768, 479, 32767, 479},
      {"through a corner", 639 - 32000, 32000, 639 + 32000, -32000},
      {"just below", -32768, 481, 32767, 480},
      {"just right", 640, -32768, 641, 32767},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawn(*kit, c.x0, c.y0, c.x1, c.y1), referenceLine(c.x0, c.y0, c.x1, c.y1));
    EXPECT_EQ(drawn(*kit, c.x1, c.y1, c.x0, c.y0), referenceLine(c.x0, c.y0, c.x1, c.y1));
  }
}

TEST(Lines, CurrentPositionIsTheUnclippedEndPoint) {
  auto kit = openVga();
  kit->moveto(-100, -100);
  kit->lineto(30000, 200);
  EXPECT_EQ(kit->getx(), 30000);
  EXPECT_EQ(kit->gety(), 200);
  kit->lineto(-32768, 32767);  // entirely off screen
  EXPECT_EQ(kit->getx(), -32768);
  EXPECT_EQ(kit->gety(), 32767);
  // The next line starts there: from far off screen to a visible pixel.
  kit->cleardevice();
  kit->moveto(-32768, 32767);
  kit->lineto(20, 20);
  EXPECT_EQ(kit->screen().pixel(20, 20), 15);
  EXPECT_EQ(setPixels(kit->screen()), referenceLine(-32768, 32767, 20, 20));
}

// Lines of at most one step each way, from pixels inside, on the edges and
// just off the screen: the same pixels as the reference, and in exclusive-
// or mode each pixel flipped once (a second drawing clears them again).
TEST(Lines, OneStepLinesAtTheEdges) {
  auto kit = openVga();
  const Pixel starts[] = {{100, 100}, {0, 0}, {639, 479}, {0, 240}, {639, 0}, {-1, 5}, {640, 200}, {3, -1}, {5, 480}};
  for (const Pixel& start : starts) {
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        const int x1 = start.first + dx;
        const int y1 = start.second + dy;
        SCOPED_TRACE(::testing::Message() << start.first << "," << start.second << " to " << x1 << "," << y1);
        kit->setwritemode(0);
        EXPECT_EQ(drawn(*kit, start.first, start.second, x1, y1), referenceLine(start.first, start.second, x1, y1));
        EXPECT_EQ(kit->getx(), x1);
        EXPECT_EQ(kit->gety(), y1);
        kit->setwritemode(1);
        kit->cleardevice();
        kit->moveto(start.first, start.second);
        kit->lineto(x1, y1);
        EXPECT_EQ(setPixels(kit->screen()), referenceLine(start.first, start.second, x1, y1));
        kit->moveto(start.first, start.second);
        kit->lineto(x1, y1);
        EXPECT_TRUE(setPixels(kit->screen()).empty());
      }
    }
  }
}

// A run of lines by linesTo against lineto one by one with the Map Mask set
// again before each: the same screen, current position and Map Mask. The
// runs walk in steps of at most one pixel, repeat their last end, jump,
// cross the screen's edges and reach the 16-bit limits; the screens start
// with other pixels set, in both write modes, with and without the start
// already written (it is, after a lineto in the same colour and mask).
TEST(Lines, RunsOfLinesAreLinetoOneByOne) {
  std::mt19937 random(2311);
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (const bool vga : {true, false}) {
    auto fast = vga ? openVga() : openEga();
    auto reference = vga ? openVga() : openEga();
    const int width = fast->getmaxx() + 1;
    const int height = fast->getmaxy() + 1;
    for (int scenario = 0; scenario < 1500; ++scenario) {
      const int writeMode = integer(0, 3) == 0 ? 1 : 0;
      const auto colour = static_cast<std::uint8_t>(integer(0, 15));
      const auto mask = static_cast<std::uint8_t>(integer(0, 15));
      const bool startWritten = writeMode == 0 && integer(0, 1) == 0;
      const int nearEdge = integer(0, 2);  // 0: anywhere on the screen, 1: about an edge, 2: far
      const auto place = [&](int size) {
        if (nearEdge == 1) return integer(0, 1) == 0 ? integer(-3, 3) : size + integer(-3, 3);
        if (nearEdge == 2) return integer(-32768, 32767);
        return integer(0, size - 1);
      };
      std::vector<KitPoint> ends;
      int x = place(width);
      int y = place(height);
      const KitPoint before{static_cast<std::int16_t>(place(width)), static_cast<std::int16_t>(place(height))};
      for (int n = integer(0, 90); n > 0; --n) {
        const int kind = integer(0, 9);
        if (kind < 6) {
          x += integer(-1, 1);
          y += integer(-1, 1);
        } else if (kind == 6) {
          x = place(width);
          y = place(height);
        } else if (kind == 7) {
          x += integer(-9, 9);
          y += integer(-9, 9);
        }  // otherwise the same end again
        x = std::clamp(x, -32768, 32767);
        y = std::clamp(y, -32768, 32767);
        ends.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
      }
      std::vector<Line> background;
      for (int k = 0; k < 40; ++k)
        background.push_back({integer(0, width - 1), integer(0, height - 1), integer(0, width - 1),
                              integer(0, height - 1)});
      for (GraphicsKit* kit : {fast.get(), reference.get()}) {
        kit->setwritemode(0);
        kit->cleardevice();
        kit->setcolor(9);
        for (const Line& line : background) {
          kit->moveto(line.x0, line.y0);
          kit->lineto(line.x1, line.y1);
        }
        kit->setwritemode(writeMode);
        kit->setcolor(colour);
        kit->moveto(before.x, before.y);
        test::selectPlanes(*kit, mask);
        if (startWritten) {
          kit->lineto(before.x, before.y);
          test::selectPlanes(*kit, mask);
        }
      }
      fast->linesTo(ends, startWritten);
      for (const KitPoint end : ends) {
        test::selectPlanes(*reference, mask);
        reference->lineto(end.x, end.y);
      }
      if (ends.empty()) test::selectPlanes(*reference, mask);
      ASSERT_TRUE(std::equal(fast->screen().pixels().begin(), fast->screen().pixels().end(),
                             reference->screen().pixels().begin()))
          << "scenario " << scenario << " write mode " << writeMode << " mask " << int{mask};
      ASSERT_EQ(fast->getx(), reference->getx()) << scenario;
      ASSERT_EQ(fast->gety(), reference->gety()) << scenario;
      ASSERT_EQ(fast->screen().mapMask(), reference->screen().mapMask()) << scenario;
    }
  }
}

TEST(Lines, MovetoDrawsNothing) {
  auto kit = openVga();
  kit->moveto(10, 10);
  kit->moveto(200, 300);
  EXPECT_TRUE(setPixels(kit->screen()).empty());
  EXPECT_EQ(kit->getx(), 200);
  EXPECT_EQ(kit->gety(), 300);
}

}  // namespace
}  // namespace platform
