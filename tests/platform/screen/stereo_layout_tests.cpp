// The layouts of the two eyes' pictures: the plane split of each pixel and
// where each layout places the pictures.
#include "platform/screen/stereo_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    composeLayout(c.layout, screen, palette, c.wiggleEye, image);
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

}  // namespace
}  // namespace platform
