// duocal in a real window under Xvfb, as a user runs it: the first page
// shown as the headless run draws it, keys typed into the window change the
// colour, Enter through the steps writes the file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "duocal/calibration.h"
#include "figure/text_input.h"
#include "tests/support/display.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "viewer/display_setup.h"

namespace {

using display_testing::BackgroundProcess;
using testing_support::TempDir;
using namespace std::chrono_literals;

// The first page of a headless run, as the window should show it.
testing_support::IndexedImage headlessFirstPage(const TempDir& dir) {
  testing_support::ProcessOptions options;
  options.workDir = dir.path();
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", "/dev/null"}, {"DUOVIEWSNAPSHOTS", dir.file("ref")}};
  options.unsetEnv = {"DUOVIEWSTEREO", "DUOVIEWADAPTER"};
  const auto run = testing_support::runProcess(testing_support::programPath("duocal"), options);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  return testing_support::readIndexedPng(dir.file("ref/screen-0001.png"));
}

TEST(DuocalWindow, KeysTypedIntoTheWindowTuneAndWriteTheFile) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  TempDir dir;
  const auto firstPage = headlessFirstPage(dir);
  ASSERT_EQ(firstPage.width, 640);
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  BackgroundProcess::Options options;
  options.workDir = dir.path();
  options.env = display_testing::windowEnvironment(server.display());
  options.unsetEnv = {"DUOVIEWKEYS", "DUOVIEWSTEREO", "DUOVIEWADAPTER", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  BackgroundProcess run(testing_support::programPath("duocal"), options);
  const auto window = display_testing::findWindow(server.display(), "duocal");
  ASSERT_TRUE(window.has_value()) << run.errors();
  const long last = display_testing::settledMismatches(
      server.display(), dir.file("shot.ppm"), [&](const display_testing::RgbImage& shot) {
        return display_testing::mismatchesAtIntegerScale(shot, *window, firstPage);
      });
  EXPECT_EQ(last, 0);
  // Shift+Q: the left red ten units up; then Enter through the five steps.
  ASSERT_TRUE(display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", "shift+q",
                                                          "Return", "Return", "Return", "Return", "Return"}));
  ASSERT_EQ(run.waitForExit(), 0) << run.errors();
  EXPECT_NE(run.output().find("DUOVIEWCOLORS="), std::string::npos);
  platform::GraphicsKit kit(platform::Adapter::vga);
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  const std::string bytes = testing_support::readFile(dir.file("colors"));
  figure::TextInput input(bytes);
  viewer::loadColours(input, kit);
  EXPECT_EQ(kit.shownColours()[4], (platform::Rgb6{52, 0, 0}));
  EXPECT_EQ(kit.shownColours()[1], (platform::Rgb6{0, 0, 42}));
  EXPECT_EQ(kit.shownColours()[5], (platform::Rgb6{52, 0, 42}));
}

}  // namespace
