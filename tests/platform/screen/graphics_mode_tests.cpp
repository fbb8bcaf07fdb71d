/*
 * Opens kits on different adapters through initgraph and checks the result code, screen size,
 * aspect ratio, drawing state and observer calls that follow. A table pairs each adapter with a
 * driver and mode. Separate tests retry after a failure, let an observer accept or refuse a mode,
 * open a second mode over changed state, and draw after closing. Most tests read graphresult
 * straight after initgraph, because reading it also resets it to grOk, so a second read says
 * nothing about the opening.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/screen/graphics.h"

namespace platform {
namespace {

// One adapter with one requested pair and the outcome expected. Rows are filled by position, so
// the field order must match the table's columns.
struct ModeCase {
  const char* name;
  Adapter adapter;
  int driver;
  int mode;
  int result;  // what graphresult reports
  int maxX;    // only checked when the mode opened
  int maxY;
  int xAspect;
  int yAspect;
};

class ModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTable, OpensOrFailsWithTheKitsValues) {
  const ModeCase& c = GetParam();
  GraphicsKit kit(c.adapter);
  // The row is const and initgraph takes addresses, so it gets local copies.
  int driver = c.driver;
  int mode = c.mode;
  kit.initgraph(&driver, &mode, "");
  EXPECT_EQ(kit.graphresult(), c.result);
  EXPECT_EQ(kit.graphresult(), grOk) << "reading the result resets it";
  EXPECT_EQ(kit.inGraphicsMode(), c.result == grOk);
  // Rows for modes that fail hold zeros in the size and aspect columns, so the comparison has to
  // stop here.
  if (c.result != grOk) return;
  EXPECT_EQ(kit.getmaxx(), c.maxX);
  EXPECT_EQ(kit.getmaxy(), c.maxY);
  // getmaxx is the last column, not the width: 639 goes with a screen 640 wide.
  EXPECT_EQ(kit.screen().width(), c.maxX + 1);
  EXPECT_EQ(kit.screen().height(), c.maxY + 1);
  int xAspect = 0;
  int yAspect = 0;
  kit.getaspectratio(&xAspect, &yAspect);
  EXPECT_EQ(xAspect, c.xAspect);
  EXPECT_EQ(yAspect, c.yAspect);
}

// The row's name becomes part of the test's name, so it must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Adapters, ModeTable,
    ::testing::Values(
        //       name            adapter        driver     mode       result         maxX maxY xAsp   yAsp
        ModeCase{"VgaVgaMode", Adapter::vga, vgaDriver, vgaHiMode, grOk, 639, 479, 10000, 10000},
        ModeCase{"VgaEgaMode", Adapter::vga, egaDriver, egaHiMode, grOk, 639, 349, 7750, 10000},
        ModeCase{"EgaVgaMode", Adapter::ega, vgaDriver, vgaHiMode, grNotDetected, 0, 0, 0, 0},
        ModeCase{"EgaEgaMode", Adapter::ega, egaDriver, egaHiMode, grOk, 639, 349, 7750, 10000},
        ModeCase{"NoneVgaMode", Adapter::none, vgaDriver, vgaHiMode, grNotDetected, 0, 0, 0, 0},
        ModeCase{"NoneEgaMode", Adapter::none, egaDriver, egaHiMode, grNotDetected, 0, 0, 0, 0},
        // Pairs the kit was never asked for do not open either.
        ModeCase{"VgaDriverEgaModeNumber", Adapter::vga, vgaDriver, egaHiMode, grNotDetected, 0, 0, 0, 0},
        ModeCase{"EgaDriverVgaModeNumber", Adapter::vga, egaDriver, vgaHiMode, grNotDetected, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

TEST(GraphicsKit, FallsBackFromVgaToEgaModeOnAnEgaAdapter) {
  GraphicsKit kit(Adapter::ega);
  int driver = vgaDriver;
  int mode = vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  ASSERT_NE(kit.graphresult(), grOk);
  // The same kit is asked again, so a failed opening must leave it able to open another mode.
  driver = egaDriver;
  mode = egaHiMode;
  kit.initgraph(&driver, &mode, "");
  EXPECT_EQ(kit.graphresult(), grOk);
  EXPECT_EQ(kit.getmaxy(), 349);
}

// Writes each notification down as text, so one comparison covers the kind, size and order of
// events. The constructor's flag is the answer given to modeOpened, and false refuses the mode.
class RecordingObserver : public ScreenObserver {
 public:
  explicit RecordingObserver(bool accept) : accept_(accept) {}
  bool modeOpened(int width, int height) override {
    events.push_back("open " + std::to_string(width) + "x" + std::to_string(height));
    return accept_;
  }
  void modeClosed() override { events.push_back("close"); }
  std::vector<std::string> events;

 private:
  bool accept_;
};

TEST(GraphicsKit, ObserverIsToldOfOpeningAndClosing) {
  // Declared before the kit, so it is destroyed after the kit that holds its address.
  RecordingObserver observer(true);
  GraphicsKit kit(Adapter::vga);
  kit.setObserver(&observer);
  kit.closegraph();  // nothing open yet: nothing to tell
  int driver = egaDriver;
  int mode = egaHiMode;
  kit.initgraph(&driver, &mode, "");
  ASSERT_EQ(kit.graphresult(), grOk);
  kit.closegraph();
  EXPECT_FALSE(kit.inGraphicsMode());
  EXPECT_EQ(observer.events, (std::vector<std::string>{"open 640x350", "close"}));
}

TEST(GraphicsKit, ObserverRefusingTheModeMakesItFail) {
  RecordingObserver observer(false);
  GraphicsKit kit(Adapter::vga);
  kit.setObserver(&observer);
  int driver = vgaDriver;
  int mode = vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  EXPECT_EQ(kit.graphresult(), grNotDetected);
  EXPECT_FALSE(kit.inGraphicsMode());
  kit.closegraph();
  // The refused opening is recorded, but closegraph adds no "close", since no mode was ever open.
  EXPECT_EQ(observer.events, (std::vector<std::string>{"open 640x480"}));
}

TEST(GraphicsKit, InitgraphResetsTheDrawingState) {
  GraphicsKit kit(Adapter::vga);
  int driver = vgaDriver;
  int mode = vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  ASSERT_EQ(kit.graphresult(), grOk);
  // Taken before the palette and DAC changes below, to compare with the colours after the second
  // opening.
  const auto defaults = kit.shownColours();

  kit.setcolor(4);
  kit.setwritemode(1);
  kit.setpalette(0, 63);
  kit.setDacRegister(4, 1, 2, 3);
  kit.moveto(10, 10);
  kit.lineto(100, 20);
  // Comes after lineto, which would set the Map Mask back to 0x0F and leave the reset nothing to
  // undo.
  kit.outportb(sequencerIndexPort, mapMaskIndex);
  kit.outportb(sequencerDataPort, 0x02);

  // The second mode opens without closegraph in between, so initgraph itself has to clear what the
  // first one left.
  driver = egaDriver;
  mode = egaHiMode;
  kit.initgraph(&driver, &mode, "");
  ASSERT_EQ(kit.graphresult(), grOk);
  EXPECT_EQ(kit.getcolor(), 15);
  EXPECT_EQ(kit.getx(), 0);
  EXPECT_EQ(kit.gety(), 0);
  EXPECT_EQ(kit.screen().mapMask(), 0x0F);
  EXPECT_EQ(kit.shownColours(), defaults);
  const auto pixels = kit.screen().pixels();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; }));
  // Write mode 0 again: a second line over the first leaves it set.
  kit.moveto(0, 5);
  kit.lineto(9, 5);
  kit.moveto(0, 5);
  kit.lineto(9, 5);
  // If exclusive-or mode had survived, the second line would give 15 ^ 15 = 0 here.
  EXPECT_EQ(kit.screen().pixel(4, 5), 15);
}

TEST(GraphicsKit, ClosegraphLeavesGraphicsAndLinesNoLongerDraw) {
  GraphicsKit kit(Adapter::vga);
  int driver = vgaDriver;
  int mode = vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  ASSERT_EQ(kit.graphresult(), grOk);
  kit.closegraph();
  EXPECT_FALSE(kit.inGraphicsMode());
  kit.moveto(0, 0);
  kit.lineto(20, 0);
  EXPECT_EQ(kit.screen().pixel(10, 0), 0);
  EXPECT_EQ(kit.getx(), 20) << "the position still moves";
}

}  // namespace
}  // namespace platform
