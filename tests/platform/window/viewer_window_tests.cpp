// The viewer itself in a real window under Xvfb: keys typed into the window
// change the picture exactly as the same keys from a key file do headless,
// and q ends it normally.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/support/display.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using display_testing::BackgroundProcess;
using display_testing::RgbImage;
using display_testing::WindowGeometry;
using testing_support::IndexedImage;
using testing_support::Rgb8;
using testing_support::TempDir;
using namespace std::chrono_literals;

std::string snapshot(const std::string& dir, int number) { return testing_support::snapshotPath(dir, number); }

// Window pixels that differ from the 640 x 480 `screen` at the window's
// integer scale, centred, with black bars.
long mismatches(const RgbImage& shot, const WindowGeometry& window, const IndexedImage& screen) {
  const int scale = std::min(window.width / 640, window.height / 480);
  if (scale < 1 || screen.width != 640 || screen.height != 480) return -1;
  const int left = (window.width - 640 * scale) / 2;
  const int top = (window.height - 480 * scale) / 2;
  long bad = 0;
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const int sx = x - left;
      const int sy = y - top;
      const bool inside = sx >= 0 && sy >= 0 && sx < 640 * scale && sy < 480 * scale;
      const Rgb8 expected = inside ? screen.palette[screen.at(sx / scale, sy / scale)] : Rgb8{};
      bad += shot.at(window.x + x, window.y + y) != expected;
    }
  }
  return bad;
}

TEST(ViewerWindow, RightStarAndQInTheWindowMatchTheHeadlessRunOfTheSameKeys) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  TempDir dir;
  const std::string figure = std::string(DUOVIEW_SOURCE_DIR) + "/figures/cube.fig";
  const std::string viewer = testing_support::programPath("duoview");

  // Headless: Right (0, 77), "*", q from a key file; a snapshot at each of
  // the three waits before q.
  const auto reference = testing_support::runViewer(dir.path(), {figure, std::string("\0\x4d*q", 4), std::nullopt, {}});
  ASSERT_EQ(reference.process.exitCode, 0) << reference.process.err;
  const std::vector<IndexedImage> frames = testing_support::readSnapshots(reference);
  ASSERT_EQ(frames.size(), 3U);
  // Each key visibly changed the picture, so the comparison below means something.
  ASSERT_NE(frames[0].indices, frames[1].indices);
  ASSERT_NE(frames[1].indices, frames[2].indices);

  BackgroundProcess::Options options;
  options.args = {figure};
  options.workDir = dir.path();
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWKEYS", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  options.env = display_testing::windowEnvironment(server.display());
  options.env.emplace_back("DUOVIEWSNAPSHOTS", dir.file("window"));
  BackgroundProcess run(viewer, options);
  // The title names the figure and the view; the search takes a pattern.
  const std::string title = "duoview - " + figure + " - distance 6000 - zoom 1 - large steps - \\? for keys";
  const auto window = display_testing::findWindow(server.display(), title);
  ASSERT_TRUE(window.has_value()) << run.errors();
  const auto windowName = [&] {
    return display_testing::xdotool(server.display(), {"getwindowname", window->id}).value_or("");
  };

  const auto showsFrame = [&](const IndexedImage& frame) {
    long last = -1;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
      if (const auto shot = display_testing::screenshot(server.display(), dir.file("shot.ppm")))
        last = mismatches(*shot, *window, frame);
      if (last == 0) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return last;
  };
  const auto press = [&](const std::string& key) {
    return display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", key}).has_value();
  };

  EXPECT_EQ(showsFrame(frames[0]), 0);
  ASSERT_TRUE(press("Right"));
  ASSERT_TRUE(display_testing::waitForFile(snapshot(dir.file("window"), 2)));
  EXPECT_EQ(showsFrame(frames[1]), 0);
  ASSERT_TRUE(press("asterisk"));
  ASSERT_TRUE(display_testing::waitForFile(snapshot(dir.file("window"), 3)));
  EXPECT_EQ(showsFrame(frames[2]), 0);
  // The title follows the key: the zoom after one large step.
  EXPECT_EQ(windowName(), "duoview - " + figure + " - distance 6000 - zoom 1.2 - large steps - ? for keys\n");
  ASSERT_TRUE(press("q"));
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(run.output(), "");
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(testing_support::readIndexedPng(snapshot(dir.file("window"), n)).indices, frames[n - 1].indices) << n;
}

}  // namespace
