// The stereo layouts in a real window under Xvfb: the window shows what the
// recording of the same layout stores, at its integer scale.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/support/display.h"
#include "tests/support/gif_read.h"
#include "tests/support/process.h"

namespace {

using display_testing::BackgroundProcess;
using display_testing::RgbImage;
using display_testing::WindowGeometry;
using testing_support::IndexedImage;
using testing_support::Rgb8;
using testing_support::TempDir;
using namespace std::chrono_literals;

// Window pixels that differ from two pictures woven by the window's own
// rows (or columns), even ones the left picture's, each picture centred at
// the integer scale with black bars; -1 when it does not fit once.
long wovenMismatches(const RgbImage& shot, const WindowGeometry& window, const IndexedImage& left,
                     const IndexedImage& right, bool byRows) {
  const int scale = std::min(window.width / left.width, window.height / left.height);
  if (scale < 1) return -1;
  const int leftEdge = (window.width - left.width * scale) / 2;
  const int top = (window.height - left.height * scale) / 2;
  long bad = 0;
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const int px = x - leftEdge;
      const int py = y - top;
      const IndexedImage& picture = (byRows ? y : x) % 2 == 0 ? left : right;
      const bool inside = px >= 0 && py >= 0 && px < picture.width * scale && py < picture.height * scale;
      const Rgb8 expected = inside ? picture.palette[picture.at(px / scale, py / scale)] : Rgb8{};
      bad += shot.at(window.x + x, window.y + y) != expected;
    }
  }
  return bad;
}

class StereoWindow : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string figure = std::string(DUOVIEW_SOURCE_DIR) + "/figures/cube.fig";
  const std::string viewer = testing_support::programPath("duoview");

  // The frames a headless recording of the first wait in `layout` holds.
  std::vector<IndexedImage> recordedFirstWait(const std::string& layout) {
    testing_support::writeFile(dir.file("keys"), "");
    testing_support::ProcessOptions headless;
    headless.args = {figure};
    headless.workDir = dir.path();
    headless.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS"};
    headless.env = {{"DUOVIEWDISPLAY", "headless"},
                    {"DUOVIEWKEYS", dir.file("keys")},
                    {"DUOVIEWSTEREO", layout},
                    {"DUOVIEWRECORD", dir.file(layout + ".gif")}};
    const auto reference = testing_support::runProcess(viewer, headless);
    EXPECT_EQ(reference.exitCode, 0) << reference.err;
    std::vector<IndexedImage> frames;
    for (auto& frame : testing_support::readGif(dir.file(layout + ".gif")).frames)
      frames.push_back(std::move(frame.image));
    return frames;
  }

  // The viewer in a window in `layout`, recording into window.gif.
  std::unique_ptr<BackgroundProcess> openWindow(const std::string& display, const std::string& layout) {
    BackgroundProcess::Options options;
    options.args = {figure};
    options.workDir = dir.path();
    options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWKEYS", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    options.env = display_testing::windowEnvironment(display);
    options.env.emplace_back("DUOVIEWSTEREO", layout);
    options.env.emplace_back("DUOVIEWSNAPSHOTS", dir.file("shots"));
    options.env.emplace_back("DUOVIEWRECORD", dir.file("window.gif"));
    return std::make_unique<BackgroundProcess>(viewer, options);
  }
};

TEST_F(StereoWindow, SideBySideShowsTheRecordedPairInAWindowTwiceAsWide) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  const auto frames = recordedFirstWait("side-by-side");
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].width, 1280);
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  auto run = openWindow(server.display(), "side-by-side");
  const auto window = display_testing::findViewerWindow(server.display(), figure);
  ASSERT_TRUE(window.has_value()) << run->errors();
  // The picture is 1280 x 480: at least that, and with no room for a larger integer scale.
  EXPECT_GE(window->width, 1280);
  EXPECT_GE(window->height, 480);
  const long last = display_testing::settledMismatches(
      server.display(), dir.file("shot.ppm"), [&](const display_testing::RgbImage& shot) {
        return display_testing::mismatchesAtIntegerScale(shot, *window, frames[0]);
      });
  EXPECT_EQ(last, 0);
  // The snapshot stays the 640 x 480 anaglyph.
  ASSERT_TRUE(display_testing::waitForFile(dir.file("shots/screen-0001.png")));
  EXPECT_EQ(testing_support::readIndexedPng(dir.file("shots/screen-0001.png")).width, 640);
  ASSERT_TRUE(display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", "q"}));
  EXPECT_EQ(run->waitForExit(), 0);
  // The window's own recording holds the same pair as the headless one.
  const auto recorded = testing_support::readGif(dir.file("window.gif"));
  ASSERT_EQ(recorded.frames.size(), 1u);
  EXPECT_EQ(recorded.frames[0].image.indices, frames[0].indices);
  EXPECT_EQ(recorded.frames[0].image.palette, frames[0].palette);
}

TEST_F(StereoWindow, WiggleShowsEachEyesPictureInTurnWhileWaiting) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  const auto frames = recordedFirstWait("wiggle");
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_NE(frames[0].indices, frames[1].indices);
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  auto run = openWindow(server.display(), "wiggle");
  const auto window = display_testing::findViewerWindow(server.display(), figure);
  ASSERT_TRUE(window.has_value()) << run->errors();
  // Without any key the window changes between the two pictures by itself.
  std::set<std::size_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    if (const auto shot = display_testing::screenshot(server.display(), dir.file("shot.ppm")))
      for (std::size_t eye = 0; eye < 2; ++eye)
        if (display_testing::mismatchesAtIntegerScale(*shot, *window, frames[eye]) == 0) seen.insert(eye);
  }
  EXPECT_EQ(seen.size(), 2u);
  ASSERT_TRUE(display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", "q"}));
  EXPECT_EQ(run->waitForExit(), 0);
  EXPECT_EQ(run->output(), "");
}

// A 3D TV's half side-by-side is one screen's size, shown as the recording
// stores it; the interlaced layouts alternate the window's own rows or
// columns between the two pictures, each scaled whole, so that in full
// screen they are the display's (the recording interlaces the screen's).
TEST_F(StereoWindow, HalfAndInterlacedLayoutsInAWindow) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  const auto leftFrames = recordedFirstWait("left");
  const auto rightFrames = recordedFirstWait("right");
  const auto halfFrames = recordedFirstWait("half-side-by-side");
  ASSERT_EQ(leftFrames.size(), 1u);
  ASSERT_EQ(rightFrames.size(), 1u);
  ASSERT_EQ(halfFrames.size(), 1u);
  ASSERT_EQ(halfFrames[0].width, 640);
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  for (const char* layout : {"half-side-by-side", "row-interlaced", "column-interlaced"}) {
    SCOPED_TRACE(layout);
    auto run = openWindow(server.display(), layout);
    const auto window = display_testing::findViewerWindow(server.display(), figure);
    ASSERT_TRUE(window.has_value()) << run->errors();
    // Twice the screen at least, where the window's rows are not the screen's.
    EXPECT_GE(window->width, 1280);
    const std::string name = layout;
    const long last = display_testing::settledMismatches(
        server.display(), dir.file("shot.ppm"), [&](const display_testing::RgbImage& shot) {
          return name == "half-side-by-side"
                     ? display_testing::mismatchesAtIntegerScale(shot, *window, halfFrames[0])
                     : wovenMismatches(shot, *window, leftFrames[0], rightFrames[0], name == "row-interlaced");
        });
    EXPECT_EQ(last, 0);
    ASSERT_TRUE(display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", "q"}));
    EXPECT_EQ(run->waitForExit(), 0);
  }
}

}  // namespace
