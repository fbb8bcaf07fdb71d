// The layouts of the two eyes' pictures: the plane split of each pixel and
// where each layout places the pictures.
#include "platform/screen/stereo_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/desktop.h"
#include "tests/support/png_read.h"

namespace platform {
namespace {

TEST(StereoLayout, EachScreenValueThroughEachEye) {
  // value: the pixel on the screen; left / right: what each eye's picture shows there.
  const struct {
    std::uint8_t value, left, right;
  } cases[] = {
      {0, 0, 0},     // background
      {1, 0, 1},     // right picture only (plane 0)
      {4, 4, 0},     // left picture only (plane 2)
      {5, 4, 1},     // both pictures: each eye sees its own line
      {7, 7, 7},     // console text: in both, unchanged
      {2, 2, 2},     // planes the pictures never draw: unchanged
      {3, 3, 3},     // ... whatever else is set with them
      {6, 6, 6},     //
      {8, 8, 8},     //
      {13, 13, 13},  //
      {15, 15, 15},  //
      {0x14, 4, 0},  // bits above the four planes are not part of the value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.value));
    EXPECT_EQ(eyePixel(c.value, Eye::left), c.left);
    EXPECT_EQ(eyePixel(c.value, Eye::right), c.right);
  }
}

TEST(StereoLayout, NamesAreTheSettingsWords) {
  const struct {
    const char* name;
    std::optional<StereoLayout> layout;
  } cases[] = {
      {"anaglyph", StereoLayout::anaglyph},
      {"side-by-side", StereoLayout::sideBySide},
      {"cross-eyed", StereoLayout::crossEyed},
      {"over-under", StereoLayout::overUnder},
      {"left", StereoLayout::left},
      {"right", StereoLayout::right},
      {"wiggle", StereoLayout::wiggle},
      {"half-side-by-side", StereoLayout::halfSideBySide},
      {"half-over-under", StereoLayout::halfOverUnder},
      {"row-interlaced", StereoLayout::rowInterlaced},
      {"column-interlaced", StereoLayout::columnInterlaced},
      {"Anaglyph", std::nullopt},
      {"side-by-side ", std::nullopt},
      {"sbs", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stereoLayoutNamed(c.name), c.layout) << '"' << c.name << '"';
}

// A 3 x 2 screen with every kind of pixel:   0 4 1
//                                            5 7 0
PlanarScreen smallScreen() {
  PlanarScreen screen;
  screen.resize(3, 2);
  const std::uint8_t values[2][3] = {{0, 4, 1}, {5, 7, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) screen.writePixel(x, y, values[y][x]);
  return screen;
}

TEST(StereoLayout, EachLayoutPlacesThePicturesOfTheSmallScreen) {
  // The left picture of the small screen is 0 4 0 / 4 7 0, the right 0 0 1 / 1 7 0.
  const struct {
    StereoLayout layout;
    Eye wiggleEye;
    int width, height, across, down;
    std::vector<std::uint8_t> pixels;
  } cases[] = {
      {StereoLayout::anaglyph, Eye::left, 3, 2, 1, 1, {0, 4, 1, 5, 7, 0}},
      {StereoLayout::anaglyph, Eye::right, 3, 2, 1, 1, {0, 4, 1, 5, 7, 0}},
      {StereoLayout::sideBySide, Eye::left, 6, 2, 2, 1, {0, 4, 0, 0, 0, 1, 4, 7, 0, 1, 7, 0}},
      {StereoLayout::crossEyed, Eye::left, 6, 2, 2, 1, {0, 0, 1, 0, 4, 0, 1, 7, 0, 4, 7, 0}},
      {StereoLayout::overUnder, Eye::left, 3, 4, 1, 2, {0, 4, 0, 4, 7, 0, 0, 0, 1, 1, 7, 0}},
      {StereoLayout::left, Eye::right, 3, 2, 1, 1, {0, 4, 0, 4, 7, 0}},
      {StereoLayout::right, Eye::left, 3, 2, 1, 1, {0, 0, 1, 1, 7, 0}},
      {StereoLayout::wiggle, Eye::left, 3, 2, 1, 1, {0, 4, 0, 4, 7, 0}},
      {StereoLayout::wiggle, Eye::right, 3, 2, 1, 1, {0, 0, 1, 1, 7, 0}},
  };
  const PlanarScreen screen = smallScreen();
  std::array<Rgb6, 16> palette{};
  palette[4] = {63, 0, 0};
  palette[1] = {0, 0, 63};
  palette[7] = {42, 42, 42};
  LayoutImage image;
  // A buffer left from a larger image must not leak into a smaller one.
  image.pixels.assign(100, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    composeLayout(c.layout, screen, palette, PictureColours::anaglyph, c.wiggleEye, image);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.picturesAcross, c.across);
    EXPECT_EQ(image.picturesDown, c.down);
    EXPECT_EQ(image.pixels, c.pixels);
    EXPECT_EQ(image.palette, palette);
    EXPECT_EQ(picturesAcross(c.layout), c.across);
    EXPECT_EQ(picturesDown(c.layout), c.down);
  }
}

// A 4 x 4 screen for the layouts that squeeze or interlace:
//   4 1 1 4
//   0 5 0 4
//   1 7 4 0
//   0 0 4 1
PlanarScreen squareScreen() {
  PlanarScreen screen;
  screen.resize(4, 4);
  const std::uint8_t values[4][4] = {{4, 1, 1, 4}, {0, 5, 0, 4}, {1, 7, 4, 0}, {0, 0, 4, 1}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) screen.writePixel(x, y, values[y][x]);
  return screen;
}

TEST(StereoLayout, SqueezedAndInterlacedLayoutsOfTheSquareScreen) {
  // Its left picture is 4 0 0 4 / 0 4 0 4 / 0 7 4 0 / 0 0 4 0,
  // its right picture  0 1 1 0 / 0 1 0 0 / 1 7 0 0 / 0 0 0 1.
  const struct {
    StereoLayout layout;
    std::vector<std::uint8_t> pixels;
  } cases[] = {
      // Halves: of each pair of columns (rows) the first that is not background.
      {StereoLayout::halfSideBySide, {4, 4, 1, 1, 4, 4, 1, 0, 7, 4, 1, 0, 0, 4, 0, 1}},
      {StereoLayout::halfOverUnder, {4, 4, 0, 4, 0, 7, 4, 0, 0, 1, 1, 0, 1, 7, 0, 1}},
      // Even rows (columns) the left picture's, odd ones the right's.
      {StereoLayout::rowInterlaced, {4, 0, 0, 4, 0, 1, 0, 0, 0, 7, 4, 0, 0, 0, 0, 1}},
      {StereoLayout::columnInterlaced, {4, 1, 0, 0, 0, 1, 0, 0, 0, 7, 4, 0, 0, 0, 4, 1}},
  };
  const PlanarScreen screen = squareScreen();
  LayoutImage image;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    composeLayout(c.layout, screen, {}, PictureColours::anaglyph, Eye::left, image);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.picturesAcross, 1);  // one screen's size, shown 4:3
    EXPECT_EQ(image.picturesDown, 1);
    EXPECT_EQ(image.pixels, c.pixels);
    // The text cursor belongs where the screen's pixels stay in place.
    EXPECT_EQ(image.screenPlaces,
              c.layout == StereoLayout::rowInterlaced || c.layout == StereoLayout::columnInterlaced);
  }
}

// Every layout but the anaglyph shows each eye only its own picture, so by
// default both pictures take the text colour; DUOVIEWSTEREOCOLORS=anaglyph
// keeps their own. The rest of the palette is the screen's.
TEST(StereoLayout, SeparatePicturesTakeTheTextColourUnlessAnaglyphIsAsked) {
  std::array<Rgb6, 16> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = Rgb6{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i), static_cast<std::uint8_t>(3 * i)};
  const PlanarScreen screen = squareScreen();
  for (int i = 0; i <= static_cast<int>(StereoLayout::columnInterlaced); ++i) {
    const auto layout = static_cast<StereoLayout>(i);
    SCOPED_TRACE(i);
    LayoutImage neutral;
    LayoutImage anaglyph;
    composeLayout(layout, screen, palette, PictureColours::neutral, Eye::left, neutral);
    composeLayout(layout, screen, palette, PictureColours::anaglyph, Eye::left, anaglyph);
    EXPECT_EQ(anaglyph.palette, palette);
    EXPECT_EQ(neutral.pixels, anaglyph.pixels);  // the colours only
    auto expected = palette;
    if (layout != StereoLayout::anaglyph) expected[4] = expected[1] = palette[7];
    EXPECT_EQ(neutral.palette, expected);
  }
}

// A viewer's snapshot split by its bit planes, the way the eyes' filters
// split it: plane 2 the left picture, plane 0 the right, and a pixel with
// plane 1 or 3 (text) in both as it is.
struct PlaneSplit {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> left;
  std::vector<std::uint8_t> right;
  std::uint8_t at(const std::vector<std::uint8_t>& eye, int x, int y) const {
    if (x >= width || y >= height) return 0;
    return eye[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

PlaneSplit splitByPlanes(const testing_support::IndexedImage& snapshot) {
  PlaneSplit split{snapshot.width, snapshot.height, {}, {}};
  for (const std::uint8_t value : snapshot.indices) {
    const bool text = (value & 0x02) != 0 || (value & 0x08) != 0;
    split.left.push_back(text ? value : static_cast<std::uint8_t>((value >> 2 & 1) << 2));
    split.right.push_back(text ? value : static_cast<std::uint8_t>(value & 1));
  }
  return split;
}

// Each layout of a real frame (the README's picture, the viewer's own
// snapshot), pixel by pixel against its planes split independently.
TEST(StereoLayout, EveryLayoutOfASnapshotAgainstItsPlaneSplit) {
  const auto snapshot = testing_support::readIndexedPng(desktop_testing::sourcePath("docs/duoview.png"));
  ASSERT_EQ(snapshot.width, 640);
  ASSERT_EQ(snapshot.height, 480);
  PlanarScreen screen;
  screen.resize(snapshot.width, snapshot.height);
  for (int y = 0; y < snapshot.height; ++y)
    for (int x = 0; x < snapshot.width; ++x) screen.writePixel(x, y, snapshot.at(x, y));
  const PlaneSplit eyes = splitByPlanes(snapshot);
  // Both pictures must be there, or the comparison proves little.
  ASSERT_GT(std::count(eyes.left.begin(), eyes.left.end(), 4), 100);
  ASSERT_GT(std::count(eyes.right.begin(), eyes.right.end(), 1), 100);
  const int w = eyes.width;
  const int h = eyes.height;
  const auto firstLit = [](std::uint8_t a, std::uint8_t b) { return a != 0 ? a : b; };

  const struct {
    StereoLayout layout;
    Eye wiggleEye;
    int width, height;
    std::function<std::uint8_t(int, int)> expected;
  } cases[] = {
      {StereoLayout::anaglyph, Eye::left, w, h, [&](int x, int y) { return snapshot.at(x, y); }},
      {StereoLayout::left, Eye::left, w, h, [&](int x, int y) { return eyes.at(eyes.left, x, y); }},
      {StereoLayout::right, Eye::left, w, h, [&](int x, int y) { return eyes.at(eyes.right, x, y); }},
      {StereoLayout::wiggle, Eye::right, w, h, [&](int x, int y) { return eyes.at(eyes.right, x, y); }},
      {StereoLayout::sideBySide, Eye::left, 2 * w, h,
       [&](int x, int y) { return x < w ? eyes.at(eyes.left, x, y) : eyes.at(eyes.right, x - w, y); }},
      {StereoLayout::crossEyed, Eye::left, 2 * w, h,
       [&](int x, int y) { return x < w ? eyes.at(eyes.right, x, y) : eyes.at(eyes.left, x - w, y); }},
      {StereoLayout::overUnder, Eye::left, w, 2 * h,
       [&](int x, int y) { return y < h ? eyes.at(eyes.left, x, y) : eyes.at(eyes.right, x, y - h); }},
      {StereoLayout::halfSideBySide, Eye::left, w, h,
       [&](int x, int y) {
         const auto& eye = x < w / 2 ? eyes.left : eyes.right;
         const int column = 2 * (x % (w / 2));
         return firstLit(eyes.at(eye, column, y), eyes.at(eye, column + 1, y));
       }},
      {StereoLayout::halfOverUnder, Eye::left, w, h,
       [&](int x, int y) {
         const auto& eye = y < h / 2 ? eyes.left : eyes.right;
         const int row = 2 * (y % (h / 2));
         return firstLit(eyes.at(eye, x, row), eyes.at(eye, x, row + 1));
       }},
      {StereoLayout::rowInterlaced, Eye::left, w, h,
       [&](int x, int y) { return eyes.at(y % 2 == 0 ? eyes.left : eyes.right, x, y); }},
      {StereoLayout::columnInterlaced, Eye::left, w, h,
       [&](int x, int y) { return eyes.at(x % 2 == 0 ? eyes.left : eyes.right, x, y); }},
  };
  LayoutImage image;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    composeLayout(c.layout, screen, {}, PictureColours::neutral, c.wiggleEye, image);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    long wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        wrong += image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
                              static_cast<std::size_t>(x)] != c.expected(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace platform
