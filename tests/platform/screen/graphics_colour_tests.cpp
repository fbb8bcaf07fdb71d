/*
 * Follows a colour from its 6-bit EGA value to what the screen shows. The conversion functions
 * egaColour, widenComponent and defaultDacRegister come first, then the kit's palette and DAC,
 * both observed through shownColours. On VGA a palette entry names a DAC register that holds the
 * colour; on EGA the entry's value is itself the colour.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/screen/graphics.h"
#include "tests/platform/screen/graphics_test_util.h"

namespace platform {
namespace {

using test::openEga;
using test::openVga;

TEST(EgaColour, DecodesTheSixColourBits) {
  struct Case {
    std::uint8_t value;
    Rgb6 colour;
  };
  // Bits 0 to 2 add 42 to blue, green and red, bits 3 to 5 add 21 in the same order. So 20 = 16 +
  // 4 is red 42 with green 21, and 57 has blue 42 + 21 = 63.
  const Case cases[] = {
      {0, {0, 0, 0}},     {1, {0, 0, 42}},    {2, {0, 42, 0}},    {4, {42, 0, 0}},   {8, {0, 0, 21}},
      {16, {0, 21, 0}},   {32, {21, 0, 0}},   {5, {42, 0, 42}},   {7, {42, 42, 42}}, {20, {42, 21, 0}},
      {56, {21, 21, 21}}, {57, {21, 21, 63}}, {63, {63, 63, 63}}, {68, {42, 0, 0}},  // bits above the six are ignored
  };
  for (const Case& c : cases) EXPECT_EQ(egaColour(c.value), c.colour) << int{c.value};
}

TEST(WidenComponent, RoundsEverySixBitValue) {
  for (int c = 0; c < 64; ++c)
    EXPECT_EQ(widenComponent(static_cast<std::uint8_t>(c)), std::lround(c * 255.0 / 63.0)) << c;
  EXPECT_EQ(widenComponent(21), 85);
  EXPECT_EQ(widenComponent(42), 170);
  EXPECT_EQ(widenComponent(63), 255);
}

TEST(DefaultDac, HoldsTheEgaColoursThenBlack) {
  for (int reg = 0; reg < 64; ++reg)
    EXPECT_EQ(defaultDacRegister(static_cast<std::uint8_t>(reg)), egaColour(static_cast<std::uint8_t>(reg))) << reg;
  // The registers from 64 up have no EGA colour; both ends of that range are checked.
  EXPECT_EQ(defaultDacRegister(64), (Rgb6{0, 0, 0}));
  EXPECT_EQ(defaultDacRegister(255), (Rgb6{0, 0, 0}));
}

// The standard 16 colours, the same on both adapters.
const std::array<Rgb6, 16> standardColours{{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

TEST(Palette, DefaultColoursOnBothAdapters) {
  EXPECT_EQ(openVga()->shownColours(), standardColours);
  EXPECT_EQ(openEga()->shownColours(), standardColours);
  EXPECT_EQ(GraphicsKit(Adapter::vga).shownColours(), standardColours) << "before any mode";
}

TEST(Palette, VgaShowsTheDacRegisterThatTheEntryNames) {
  auto kit = openVga();
  kit->setpalette(4, 4);
  kit->setDacRegister(4, 63, 10, 0);
  EXPECT_EQ(kit->shownColours()[4], (Rgb6{63, 10, 0}));
  kit->setpalette(9, 4);  // two entries on one register
  EXPECT_EQ(kit->shownColours()[9], (Rgb6{63, 10, 0}));
  // 97 keeps only its low six bits, 33, whose default colour is red 21 and blue 42.
  kit->setpalette(9, 64 + 33);  // the entry keeps 6 bits: register 33
  EXPECT_EQ(kit->shownColours()[9], egaColour(33));
  // Entry 9 follows its register without another setpalette, while entry 4 stays on register 4.
  kit->setDacRegister(33, 1, 2, 3);
  EXPECT_EQ(kit->shownColours()[9], (Rgb6{1, 2, 3}));
  EXPECT_EQ(kit->shownColours()[4], (Rgb6{63, 10, 0}));
}

TEST(Palette, EntriesOutsideTheSixteenAreIgnored) {
  auto kit = openVga();
  // The indices just outside 0..15 must change no entry.
  kit->setpalette(-1, 0);
  kit->setpalette(16, 0);
  EXPECT_EQ(kit->shownColours(), standardColours);
}

TEST(Dac, KeepsTheLowSixBitsOfEachComponent) {
  struct Case {
    std::uint8_t red, green, blue;
    Rgb6 stored;
  };
  // High bits are cut off, not clamped: 65 becomes 1 and 0x80 becomes 0.
  const Case cases[] = {
      {63, 63, 63, {63, 63, 63}},
      {64, 65, 127, {0, 1, 63}},
      {0xFF, 0xC1, 0x80, {63, 1, 0}},
      {42, 0, 21, {42, 0, 21}},
  };
  auto kit = openVga();
  for (const Case& c : cases) {
    // By default entry 5 names register 5, so the stored value can be read there.
    kit->setDacRegister(5, c.red, c.green, c.blue);
    EXPECT_EQ(kit->shownColours()[5], c.stored) << int{c.red} << "," << int{c.green} << "," << int{c.blue};
  }
}

TEST(Dac, RegisterNumberIsItsLowByte) {
  auto kit = openVga();
  // 0x107 & 0xFF is 7.
  kit->setDacRegister(0x107, 9, 8, 7);
  EXPECT_EQ(kit->shownColours()[7], (Rgb6{9, 8, 7}));
}

TEST(Dac, EgaHasNoneAndIgnoresTheCall) {
  auto kit = openEga();
  kit->setDacRegister(4, 63, 63, 0);
  kit->setDacRegister(0, 10, 10, 10);
  EXPECT_EQ(kit->shownColours(), standardColours);
  // The palette entry alone decides the colour there.
  kit->setpalette(4, 62);
  // 62 sets all bits but the lowest, giving red and green 63 with blue 21.
  kit->setpalette(1, 20);
  EXPECT_EQ(kit->shownColours()[4], (Rgb6{63, 63, 21}));
  EXPECT_EQ(kit->shownColours()[1], (Rgb6{42, 21, 0}));
}

TEST(Dac, VgaInTheEgaModeStillUsesTheDac) {
  // The adapter decides whether there is a DAC, not the driver and mode chosen.
  auto kit = test::openKit(Adapter::vga, egaDriver, egaHiMode);
  kit->setDacRegister(1, 0, 30, 60);
  EXPECT_EQ(kit->shownColours()[1], (Rgb6{0, 30, 60}));
}

}  // namespace
}  // namespace platform
