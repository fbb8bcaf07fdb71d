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
using testing_support::IndexedImage;
using testing_support::TempDir;
using namespace std::chrono_literals;

std::string snapshot(const std::string& dir, int number) { return testing_support::snapshotPath(dir, number); }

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
    const long last = display_testing::settledMismatches(
        server.display(), dir.file("shot.ppm"),
        [&](const display_testing::RgbImage& shot) {
          return display_testing::mismatchesAtIntegerScale(shot, *window, frame);
        });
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
