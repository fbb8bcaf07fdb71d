/*
 * Checks how colours reach the four bit planes of a pixel, where plane n is bit n of its value.
 * Some tests drive a kit through its ports and lineto, others a PlanarScreen directly. The Map
 * Mask decides which planes a write may change, and the write mode whether it replaces or flips
 * them. Because lineto sets the mask back to 0x0F when it is done, a test must select planes again
 * before each masked line.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/screen/graphics.h"
#include "tests/platform/screen/graphics_test_util.h"

namespace platform {
namespace {

using test::openVga;
using test::selectPlanes;

// A line in one colour into the plane of that colour, as the frame does it.
void planeLine(GraphicsKit& kit, int colour, int x0, int y0, int x1, int y1) {
  kit.setcolor(colour);
  // The colour doubles as the mask: 4 enables plane 2 alone, so a line in colour 4 sets that bit
  // and keeps a 1 drawn earlier.
  selectPlanes(kit, static_cast<std::uint8_t>(colour));
  kit.moveto(x0, y0);
  kit.lineto(x1, y1);
  selectPlanes(kit, 0x0F);
}

TEST(MapMask, CrossingRedAndBlueLinesHoldBothPlanesInEitherOrder) {
  for (const bool redFirst : {true, false}) {
    SCOPED_TRACE(redFirst ? "red first" : "blue first");
    auto kit = openVga();
    if (redFirst) {
      planeLine(*kit, 4, 100, 200, 300, 200);
      planeLine(*kit, 1, 200, 100, 200, 300);
    } else {
      planeLine(*kit, 1, 200, 100, 200, 300);
      planeLine(*kit, 4, 100, 200, 300, 200);
    }
    // At the crossing both bits are set, 4 | 1 = 5. Without the mask the later line would replace
    // the earlier one, and the two orders would differ.
    EXPECT_EQ(kit->screen().pixel(200, 200), 5);
    EXPECT_EQ(kit->screen().pixel(150, 200), 4);
    EXPECT_EQ(kit->screen().pixel(200, 150), 1);
    EXPECT_EQ(kit->screen().pixel(150, 150), 0);
  }
}

TEST(MapMask, CoveringLinesOfBothColoursGiveFive) {
  auto kit = openVga();
  planeLine(*kit, 4, 10, 10, 600, 400);
  planeLine(*kit, 1, 600, 400, 10, 10);
  const auto pixels = kit->screen().pixels();
  // The longer axis runs from 10 to 600, which is 591 pixels. The second line is drawn backwards,
  // so both directions must choose the same pixels, or some would hold 4 or 1 alone.
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint8_t{5}), 591);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint8_t{0}),
            static_cast<std::ptrdiff_t>(pixels.size()) - 591);
}

TEST(MapMask, MaskedWriteChangesOnlyTheEnabledPlanes) {
  struct Case {
    std::uint8_t before;  // pixel value before the write
    std::uint8_t mask;    // Map Mask during the write
    std::uint8_t colour;  // drawing colour
    std::uint8_t after;
  };
  const Case cases[] = {
      {0x0, 0x04, 0xF, 0x4},  // only plane 2 takes the colour's 1
      {0xF, 0x04, 0x0, 0xB},  // only plane 2 takes the colour's 0
      {0xA, 0x05, 0x5, 0xF},  // planes 0 and 2 set, 1 and 3 kept
      {0xA, 0x00, 0x5, 0xA},  // nothing enabled: nothing changes
      {0x3, 0x0F, 0xC, 0xC},  // all planes: plain replace
      {0x6, 0xF0, 0x9, 0x6},  // the upper bits enable nothing
  };
  // The result is (before & ~mask) | (colour & mask), using the mask's low four bits. For 0xA,
  // mask 0x05 and colour 0x5 that is 0xA | 0x5 = 0xF.
  for (const Case& c : cases) {
    PlanarScreen screen;
    screen.resize(4, 4);
    // Filled before the mask is set, so the starting value does not depend on the row's mask.
    screen.fill(c.before);
    screen.setMapMask(c.mask);
    screen.writePixel(1, 2, c.colour);
    EXPECT_EQ(screen.pixel(1, 2), c.after)
        << "before " << int{c.before} << " mask " << int{c.mask} << " colour " << int{c.colour};
    // The pixel with x and y swapped must be untouched, which catches mixed-up coordinates as well
    // as a write that spreads.
    EXPECT_EQ(screen.pixel(2, 1), c.before);
  }
}

TEST(MapMask, OnlyTheMapMaskIndexSelectsTheMask) {
  auto kit = openVga();
  selectPlanes(*kit, 0x04);
  EXPECT_EQ(kit->screen().mapMask(), 0x04);
  kit->outportb(sequencerIndexPort, 0x01);  // clocking mode, not emulated
  // If the index were ignored, this write would turn the mask into 0x01.
  kit->outportb(sequencerDataPort, 0x01);
  EXPECT_EQ(kit->screen().mapMask(), 0x04);
  kit->outportb(0x3C6, 0x01);  // not a sequencer port
  EXPECT_EQ(kit->screen().mapMask(), 0x04);
  kit->outportb(sequencerIndexPort, mapMaskIndex);
  kit->outportb(sequencerDataPort, 0xF2);
  // Only the low four bits count: 0xF2 becomes 0x02.
  EXPECT_EQ(kit->screen().mapMask(), 0x02);
  kit->outportb(sequencerDataPort, 0x08);  // the index stays selected
  EXPECT_EQ(kit->screen().mapMask(), 0x08);
}

TEST(MapMask, LinetoEnablesAllPlanesAgainAfterDrawing) {
  auto kit = openVga();
  kit->setcolor(15);
  selectPlanes(*kit, 0x04);
  kit->moveto(0, 0);
  kit->lineto(10, 0);
  EXPECT_EQ(kit->screen().pixel(5, 0), 4);
  EXPECT_EQ(kit->screen().mapMask(), 0x0F);
  // Starts at 10,0, where the last line ended, with no new plane selection, so all four bits of
  // colour 15 arrive.
  kit->lineto(10, 10);
  EXPECT_EQ(kit->screen().pixel(10, 5), 15);
}

TEST(WriteMode, ExclusiveOrFlipsTheEnabledPlanesAndZeroReplaces) {
  auto kit = openVga();
  kit->setcolor(6);
  kit->moveto(0, 3);
  kit->lineto(20, 3);
  kit->setwritemode(1);
  kit->setcolor(3);
  kit->moveto(5, 3);
  kit->lineto(5, 3);
  // A line from a point to itself flips one pixel: 6 ^ 3 = 5, and the second drawing gives 5 ^ 3 =
  // 6 again.
  EXPECT_EQ(kit->screen().pixel(5, 3), 6 ^ 3);
  kit->moveto(5, 3);
  kit->lineto(5, 3);
  EXPECT_EQ(kit->screen().pixel(5, 3), 6);
  kit->setwritemode(0);
  kit->moveto(5, 3);
  kit->lineto(5, 3);
  // A plain replacement gives 3, where merging the bits would give 6 | 3 = 7.
  EXPECT_EQ(kit->screen().pixel(5, 3), 3);
}

TEST(Cleardevice, ZeroesAllPlanesWhateverTheMaskAndHomesThePosition) {
  auto kit = openVga();
  kit->setcolor(15);
  kit->moveto(0, 0);
  kit->lineto(639, 479);
  kit->moveto(300, 200);
  // With only plane 0 enabled, a clear that obeyed the mask would leave 14 along the line.
  selectPlanes(*kit, 0x01);
  kit->cleardevice();
  const auto pixels = kit->screen().pixels();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; }));
  EXPECT_EQ(kit->getx(), 0);
  EXPECT_EQ(kit->gety(), 0);
}

TEST(PlanarScreen, ScrollUpMovesRowsAndClearsTheBottom) {
  PlanarScreen screen;
  screen.resize(3, 4);
  // Numbers the pixels from 1 row by row, so the rows start with 1, 4, 7 and 10 and each value
  // tells where it came from.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) screen.writePixel(x, y, static_cast<std::uint8_t>(y * 3 + x + 1));
  screen.scrollUp(1);
  EXPECT_EQ(screen.pixel(0, 0), 4);
  EXPECT_EQ(screen.pixel(2, 2), 12);
  EXPECT_EQ(screen.pixel(1, 3), 0);
  // Scrolling by more than the four rows must clear the screen.
  screen.scrollUp(7);
  const auto pixels = screen.pixels();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; }));
}

TEST(PlanarScreen, OffScreenWritesAreIgnoredAndReadAsZero) {
  PlanarScreen screen;
  screen.resize(2, 2);
  screen.writePixel(-1, 0, 15);
  screen.writePixel(0, 2, 15);
  screen.writePixel(2, 1, 15);
  const auto pixels = screen.pixels();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; }));
  screen.fill(9);
  // Reads outside stay zero even when each pixel on the screen holds 9.
  EXPECT_EQ(screen.pixel(5, 5), 0);
  EXPECT_EQ(screen.pixel(1, 1), 9);
}

}  // namespace
}  // namespace platform
