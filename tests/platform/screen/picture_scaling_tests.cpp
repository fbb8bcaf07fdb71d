#include "platform/screen/picture_scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/sanitizer.h"

namespace platform {
namespace {

constexpr std::uint32_t white = 0x00FFFFFFu;
constexpr std::uint32_t barColour = 0x00123456u;

std::array<std::uint32_t, 16> blackAndWhite() {
  std::array<std::uint32_t, 16> colours{};
  colours[1] = white;
  return colours;
}

struct Window {
  PictureLayout layout;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.windowWidth) +
                  static_cast<std::size_t>(x)];
  }
};

Window show(ScaleMode mode, const std::vector<std::uint8_t>& screen, int screenWidth, int screenHeight, int width,
            int height, const std::optional<ScreenMark>& mark = std::nullopt) {
  Window window{layoutPicture(mode, screenWidth, screenHeight, 1, 1, width, height), {}};
  window.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xDEADBEEFu);
  composePicture(window.layout, screen, screenWidth, blackAndWhite(), barColour, mark, window.pixels.data(), width);
  return window;
}

// A screen of value 0 with one column (or row) of value 1 at `at`.
std::vector<std::uint8_t> lineScreen(int width, int height, int at, bool vertical) {
  std::vector<std::uint8_t> screen(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (int i = 0; i < (vertical ? height : width); ++i) {
    const int x = vertical ? at : i;
    const int y = vertical ? i : at;
    screen[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = 1;
  }
  return screen;
}

TEST(PictureLayout, PlacesTheFourByThreePictureCentred) {
  const struct {
    ScaleMode mode;
    int screenHeight, windowWidth, windowHeight;
    int left, top, width, height;
  } cases[] = {
      {ScaleMode::integer, 480, 1280, 960, 0, 0, 1280, 960},
      {ScaleMode::integer, 480, 1600, 1200, 160, 120, 1280, 960},  // 2.5 times: 2 whole times
      {ScaleMode::integer, 480, 700, 500, 30, 10, 640, 480},
      {ScaleMode::integer, 480, 400, 240, 40, 0, 320, 240},   // below once: scaled down
      {ScaleMode::integer, 350, 1280, 960, 0, 0, 1280, 960},  // the 350 lines fill 4:3 too
      {ScaleMode::fit, 480, 1600, 1200, 0, 0, 1600, 1200},
      {ScaleMode::fit, 480, 1000, 900, 0, 75, 1000, 750},
      {ScaleMode::fit, 350, 1920, 1080, 240, 0, 1440, 1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight));
    const PictureLayout layout = layoutPicture(c.mode, 640, c.screenHeight, 1, 1, c.windowWidth, c.windowHeight);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.height);
  }
}

// Window pixels that differ from `screen` shown in blocks of `whole`
// pixels at `left`, `top`, with the background around.
long blockMismatches(const Window& window, const std::vector<std::uint8_t>& screen, int left, int top, int whole) {
  long bad = 0;
  for (int y = 0; y < window.layout.windowHeight; ++y) {
    for (int x = 0; x < window.layout.windowWidth; ++x) {
      const int sx = x - left;
      const int sy = y - top;
      const bool inside = sx >= 0 && sy >= 0 && sx < 640 * whole && sy < 480 * whole;
      const std::uint32_t expected = inside ? blackAndWhite()[screen[static_cast<std::size_t>(sy / whole) * 640 +
                                                                     static_cast<std::size_t>(sx / whole)]]
                                            : barColour;
      bad += window.at(x, y) != expected;
    }
  }
  return bad;
}

// At a whole multiple both modes give exact blocks of that size, and the
// bars around the picture are the background.
TEST(ComposePicture, WholeMultiplesGiveExactBlocks) {
  std::vector<std::uint8_t> screen(640 * 480);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>((i * 7 + i / 640) % 2);
  EXPECT_EQ(blockMismatches(show(ScaleMode::integer, screen, 640, 480, 1300, 980), screen, 10, 10, 2), 0);
  EXPECT_EQ(blockMismatches(show(ScaleMode::integer, screen, 640, 480, 640, 480), screen, 0, 0, 1), 0);
  EXPECT_EQ(blockMismatches(show(ScaleMode::fit, screen, 640, 480, 1920, 1440), screen, 0, 0, 3), 0);
  EXPECT_EQ(blockMismatches(show(ScaleMode::fit, screen, 640, 480, 1300, 960), screen, 10, 0, 2), 0);
}

// Sixteen colours that all differ, of different brightness.
std::array<std::uint32_t, 16> sixteenColours() {
  std::array<std::uint32_t, 16> colours{};
  for (std::uint32_t v = 0; v < 16; ++v) colours[v] = (v * 17) << 16 | ((v * 5) % 16 * 17) << 8 | ((v * 11) % 16 * 17);
  return colours;
}

std::uint32_t channelSum(std::uint32_t pixel) { return (pixel & 0xFF) + (pixel >> 8 & 0xFF) + (pixel >> 16 & 0xFF); }

// The screen pixels a window pixel lies over, from its edges in window
// coordinates: [i, i + 1) of `shown` over `source`.
std::pair<int, int> coveredBy(int i, int source, int shown) {
  const int first = static_cast<int>(static_cast<long long>(i) * source / shown);
  const int last = static_cast<int>((static_cast<long long>(i + 1) * source + shown - 1) / shown) - 1;
  return {first, std::min(last, source - 1)};
}

// Fit never dims: every window pixel is exactly the colour of a screen
// pixel it lies over, never darker than the darkest of them, and every
// screen pixel shows at full strength in at least one window pixel.
// Linear filtering, the way fit once finished the scaling, mixed a
// one-pixel line with the background around it (#0000AA became #000055).
TEST(ComposePicture, FitShowsEveryPixelAtItsFullColour) {
  const struct {
    int screenHeight, windowWidth, windowHeight;
  } cases[] = {
      {480, 800, 600},    // 1.25 times
      {480, 1400, 1050},  // 2.1875
      {350, 1280, 960},   // 350 rows over 960: 2.74
  };
  const auto colours = sixteenColours();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenHeight) + " lines in " + std::to_string(c.windowWidth) + "x" +
                 std::to_string(c.windowHeight));
    std::vector<std::uint8_t> screen(640 * static_cast<std::size_t>(c.screenHeight));
    for (std::size_t i = 0; i < screen.size(); ++i)
      screen[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(i) * 2654435761u) >> 28);
    const PictureLayout layout =
        layoutPicture(ScaleMode::fit, 640, c.screenHeight, 1, 1, c.windowWidth, c.windowHeight);
    ASSERT_EQ(layout.width, c.windowWidth);
    ASSERT_EQ(layout.height, c.windowHeight);
    std::vector<std::uint32_t> window(static_cast<std::size_t>(c.windowWidth) *
                                      static_cast<std::size_t>(c.windowHeight));
    composePicture(layout, screen, 640, colours, barColour, std::nullopt, window.data(), c.windowWidth);
    std::vector<bool> shownExactly(screen.size(), false);
    long foreign = 0;
    long dimmer = 0;
    for (int y = 0; y < c.windowHeight; ++y) {
      const auto [top, bottom] = coveredBy(y, c.screenHeight, c.windowHeight);
      for (int x = 0; x < c.windowWidth; ++x) {
        const auto [left, right] = coveredBy(x, 640, c.windowWidth);
        const std::uint32_t pixel =
            window[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.windowWidth) + static_cast<std::size_t>(x)];
        bool ofACovered = false;
        std::uint32_t darkest = ~0u;
        for (int sy = top; sy <= bottom; ++sy) {
          for (int sx = left; sx <= right; ++sx) {
            const std::size_t at = static_cast<std::size_t>(sy) * 640 + static_cast<std::size_t>(sx);
            const std::uint32_t colour = colours[screen[at]];
            darkest = std::min(darkest, channelSum(colour));
            if (colour == pixel) {
              ofACovered = true;
              shownExactly[at] = true;
            }
          }
        }
        foreign += !ofACovered;
        dimmer += channelSum(pixel) < darkest;
      }
    }
    EXPECT_EQ(foreign, 0) << "window pixels in a colour of none of the screen pixels they lie over";
    EXPECT_EQ(dimmer, 0);
    EXPECT_EQ(std::count(shownExactly.begin(), shownExactly.end(), false), 0) << "screen pixels never shown whole";
  }
}

// A one-pixel line in fit, across and down, at every place: as many pure
// window pixels as the whole factor or one more (none when shrunk is
// lost), and nothing else lit.
TEST(ComposePicture, FitKeepsOnePixelLinesFullAndWithinOnePixelOfEven) {
  const struct {
    int screenHeight, windowWidth, windowHeight;
    bool vertical;  // a vertical line: thickness across a row
  } cases[] = {
      {480, 800, 600, true},    {480, 800, 600, false},  // 1.25: whole factor 1
      {480, 1000, 750, true},                            // 1.5625
      {480, 1400, 1050, true},                           // 2.1875: whole factor 2
      {350, 1400, 1050, false},                          // 350 rows over 1050: 3 exactly
      {350, 1280, 960, false},                           // 2.74
      {480, 512, 384, true},    {480, 512, 384, false},  // 0.8: shrunk, no line may vanish
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenHeight) + " lines in " + std::to_string(c.windowWidth) + "x" +
                 std::to_string(c.windowHeight) + (c.vertical ? " vertical" : " horizontal"));
    const int screenLength = c.vertical ? 640 : c.screenHeight;
    const int shownLength = c.vertical ? c.windowWidth : c.windowHeight;
    const int whole = shownLength / screenLength;
    // Shrunk, a line on the edge between two window pixels lies over both.
    const int most = shownLength < screenLength ? 2 : (shownLength + screenLength - 1) / screenLength;
    // Each position composes a whole window: under the sanitizers, whose
    // cost is some fifty times that, every ninth (and the last) stands for
    // the rest; the plain build tries them all.
    const int step = testing_support::sanitizedBuild ? 9 : 1;
    const auto next = [&](int at) { return at == screenLength - 1 ? screenLength : std::min(at + step, screenLength - 1); };
    for (int at = 0; at < screenLength; at = next(at)) {
      const Window window = show(ScaleMode::fit, lineScreen(640, c.screenHeight, at, c.vertical), 640, c.screenHeight,
                                 c.windowWidth, c.windowHeight);
      int pure = 0;
      int other = 0;
      for (int i = 0; i < shownLength; ++i) {
        const std::uint32_t pixel = c.vertical ? window.at(i, c.windowHeight / 2) : window.at(c.windowWidth / 2, i);
        pure += pixel == white;
        other += pixel != white && pixel != 0;
      }
      ASSERT_GE(pure, std::max(whole, 1)) << "at " << at;
      ASSERT_LE(pure, most) << "at " << at;
      ASSERT_EQ(other, 0) << "at " << at;
    }
  }
}

// The mark (the text cursor) shows over the screen in the window only.
TEST(ComposePicture, TheMarkIsDrawnOverTheScreenItsOwnValue) {
  const std::vector<std::uint8_t> screen(640 * 480, 0);
  const Window window = show(ScaleMode::integer, screen, 640, 480, 640, 480, ScreenMark{16, 30, 8, 2, 1});
  for (int y = 28; y < 34; ++y)
    for (int x = 14; x < 26; ++x)
      EXPECT_EQ(window.at(x, y), (x >= 16 && x < 24 && y >= 30 && y < 32) ? white : 0u) << x << "," << y;
  EXPECT_EQ(screen[30 * 640 + 16], 0);
}

}  // namespace
}  // namespace platform
