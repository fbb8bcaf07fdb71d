#include "platform/screen/picture_scaling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

// Fit between whole multiples: a one-pixel line is as thick wherever it
// lies (its shown weight is the scale, within the filter's ripple) and keeps a core of
// pure pixels one fewer than the whole factor at least, so it stays crisp.
// Filtering in one stage would leave most lines without a pure pixel;
// nearest neighbour alone would make them one or two pixels thick.
TEST(ComposePicture, FitKeepsOnePixelLinesEvenAndCrisp) {
  const struct {
    int screenHeight, windowWidth, windowHeight;
    bool vertical;  // a vertical line: thickness across a row
  } cases[] = {
      {480, 1000, 750, true},                              // 1.5625: whole factor 1
      {480, 1400, 1050, true},                             // 2.1875: whole factor 2
      {480, 1400, 1050, false}, {350, 1400, 1050, false},  // 350 rows over 1050: 3 exactly
      {350, 1280, 960, false},                             // 350 rows over 960: 2.74, whole factor 2
      {350, 1920, 1440, false},                            // 4.11, whole factor 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenHeight) + " lines in " + std::to_string(c.windowWidth) + "x" +
                 std::to_string(c.windowHeight) + (c.vertical ? " vertical" : " horizontal"));
    const int screenLength = c.vertical ? 640 : c.screenHeight;
    const int shownLength = c.vertical ? c.windowWidth : c.windowHeight;
    const double scale = static_cast<double>(shownLength) / screenLength;
    const int whole = shownLength / screenLength;
    double thinnest = 1e9;
    double thickest = 0;
    int fewestPure = 1 << 30;
    for (int at = 1; at < screenLength - 1; at += 3) {
      const Window window = show(ScaleMode::fit, lineScreen(640, c.screenHeight, at, c.vertical), 640, c.screenHeight,
                                 c.windowWidth, c.windowHeight);
      double weight = 0;
      int pure = 0;
      for (int i = 0; i < shownLength; ++i) {
        const std::uint32_t pixel = c.vertical ? window.at(i, c.windowHeight / 2) : window.at(c.windowWidth / 2, i);
        weight += static_cast<double>(pixel & 0xFF) / 255.0;
        pure += pixel == white;
      }
      thinnest = std::min(thinnest, weight);
      thickest = std::max(thickest, weight);
      fewestPure = std::min(fewestPure, pure);
    }
    // Linear filtering leaves a fifth of a pixel of ripple; nearest
    // neighbour alone would differ by a whole pixel.
    EXPECT_NEAR(thinnest, scale, 0.2);
    EXPECT_NEAR(thickest, scale, 0.2);
    EXPECT_GE(fewestPure, whole - 1);
    // At a whole multiple the core is the whole block.
    EXPECT_TRUE(whole * screenLength != shownLength || fewestPure == whole) << fewestPure;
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
