// Graphics set-up: the modes tried in order, the screen mapping taken from
// the mode that opened, and the colours it starts with.
#include "viewer/display_setup.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/viewer/five_colours.h"
#include "viewer/colour_file.h"

namespace viewer {
namespace {

using test::defaults;
using test::shownFive;

struct ModeCase {
  platform::Adapter adapter;
  bool opens;
  ScreenGeometry geometry;
  int height;
};

// The centre is half the highest coordinate, rounded down: 639 / 2 is 319, 479 / 2 is 239 and 349
// / 2 is 174. In the last row no mode opens, and the geometry must be all zeros.
const ModeCase modeCases[] = {
    {platform::Adapter::vga, true, {319, 239, 10000, 10000}, 480},
    {platform::Adapter::ega, true, {319, 174, 7750, 10000}, 350},
    {platform::Adapter::none, false, {0, 0, 0, 0}, 0},
};

TEST(SetUpGraphics, VgaThenEgaThenNothing) {
  for (const ModeCase& c : modeCases) {
    // A new kit and geometry for each row, so no earlier mode can supply the values.
    platform::GraphicsKit kit(c.adapter);
    ScreenGeometry geometry;
    EXPECT_EQ(setUpGraphics(kit, geometry, ColourFileLocations{"", std::nullopt}), c.opens);
    EXPECT_EQ(geometry.centreX, c.geometry.centreX);
    EXPECT_EQ(geometry.centreY, c.geometry.centreY);
    EXPECT_EQ(geometry.xAspect, c.geometry.xAspect);
    EXPECT_EQ(geometry.yAspect, c.geometry.yAspect);
    EXPECT_EQ(kit.inGraphicsMode(), c.opens);
    // Height, colours and closing are checked only after a mode opened; the last row's height of 0
    // is never compared.
    if (c.opens) {
      EXPECT_EQ(kit.screen().height(), c.height);
      EXPECT_EQ(shownFive(kit), defaults);
      closeGraphics(kit);
      EXPECT_FALSE(kit.inGraphicsMode());
    }
  }
}

}  // namespace
}  // namespace viewer
