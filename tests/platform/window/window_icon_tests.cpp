// The viewer's window carries the same picture as the installed icon, so a
// desktop that takes the icon from the window shows ours.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "tests/support/display.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"

namespace {

using display_testing::BackgroundProcess;

using testing_support::readRgbaPng;
using testing_support::RgbaImage;

// _NET_WM_ICON as xprop prints it with the 32c format: width, height, then
// one ARGB cardinal a pixel, unpacked here to R, G, B, A bytes.
RgbaImage windowIcon(const std::string& display, const std::string& id) {
  const auto xprop = testing_support::findProgram("xprop");
  if (!xprop) return {};
  testing_support::ProcessOptions options;
  // The format "$0+" makes xprop print the first value and all that follow, separated by commas,
  // and -notype keeps the type name out of the output.
  options.args = {"-id", id, "-notype", "-f", "_NET_WM_ICON", "32c", "$0+\n", "_NET_WM_ICON"};
  options.env = {{"DISPLAY", display}};
  const auto result = testing_support::runProcess(*xprop, options);
  if (result.exitCode != 0) return {};
  // The property name printed first has no digit in it, so the first digit found begins the width.
  std::string text = result.out.substr(result.out.find_first_of("0123456789"));
  for (char& c : text)
    if (c == ',') c = ' ';
  std::istringstream numbers(text);
  RgbaImage icon;
  numbers >> icon.width >> icon.height;
  unsigned long argb = 0;
  // Reading stops when the numbers run out. The shifts put alpha last: 0xFF102030 becomes the
  // bytes 10 20 30 FF. Everything after the height counts as pixels, so a second icon in the
  // property would lengthen rgba and break the comparison.
  while (numbers >> argb)
    for (const int shift : {16, 8, 0, 24}) icon.rgba.push_back(static_cast<std::uint8_t>(argb >> shift));
  return icon;
}

TEST(WindowIcon, IsTheInstalledIconOfTheSameSize) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  // Checked here as well as in windowIcon, so that a machine without xprop skips the test instead
  // of reporting a missing icon.
  if (!testing_support::findProgram("xprop")) GTEST_SKIP() << "xprop is not installed";
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  testing_support::TempDir dir;
  const std::string figure = std::string(DUOVIEW_SOURCE_DIR) + "/figures/cube.fig";

  BackgroundProcess::Options options;
  options.args = {figure};
  options.workDir = dir.path();
  // Inherited values could feed the viewer keys from a file or steer SDL away from the Xvfb
  // display.
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWKEYS", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  options.env = display_testing::windowEnvironment(server.display());
  BackgroundProcess run(testing_support::programPath("duoview"), options);
  const auto window = display_testing::findViewerWindow(server.display(), figure);
  ASSERT_TRUE(window.has_value()) << run.errors();
  // Read before q is sent, since the property goes away with the window.
  const RgbaImage shown = windowIcon(server.display(), window->id);
  ASSERT_TRUE(display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", "q"}));
  EXPECT_EQ(run.waitForExit(), 0);

  ASSERT_GT(shown.width, 0) << "no _NET_WM_ICON on the window";
  // The window's own width selects the file to compare with: 48 would read 48x48/apps/duoview.png.
  // The icon is taken to be square, and the height is checked below.
  const std::string size = std::to_string(shown.width);
  const RgbaImage installed = readRgbaPng(std::string(DUOVIEW_SOURCE_DIR) + "/desktop/icons/hicolor/" + size + "x" +
                                          size + "/apps/duoview.png");
  EXPECT_EQ(shown.width, installed.width);
  EXPECT_EQ(shown.height, installed.height);
  // Compared inside EXPECT_TRUE so that a mismatch prints this message and not the pixel bytes.
  EXPECT_TRUE(shown.rgba == installed.rgba) << "the window's icon differs from the installed one";
}

}  // namespace
