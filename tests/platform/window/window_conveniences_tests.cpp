// What the viewer's window offers beyond the keyboard, under Xvfb: the mouse
// as keys (each generated key gives exactly the frames of that key typed),
// full screen, PrintScreen's screenshot and the fit scaling.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "platform/screen/picture_scaling.h"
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

int snapshotCount(const std::string& dir) {
  int count = 0;
  while (std::filesystem::exists(snapshot(dir, count + 1))) ++count;
  return count;
}

class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
    server_ = std::make_unique<display_testing::XvfbServer>();
    ASSERT_TRUE(server_->running()) << server_->failure();
  }

  const std::string& display() const { return server_->display(); }

  // The frames of a headless run of `keys` (then q).
  std::vector<IndexedImage> headlessFrames(const std::string& keys) {
    TempDir work;
    const auto run = testing_support::runViewer(work.path(), {figure_, keys + "q", std::nullopt, {}});
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    return testing_support::readSnapshots(run);
  }

  // The viewer in a window on the cube, its snapshots in shots().
  void start(std::vector<std::pair<std::string, std::string>> env = {}) {
    BackgroundProcess::Options options;
    options.args = {figure_};
    options.workDir = dir_.path();
    options.unsetEnv = {"DUOVIEWCOLORS",   "DUOVIEWADAPTER", "DUOVIEWKEYS", "WAYLAND_DISPLAY",
                        "SDL_VIDEODRIVER", "DUOVIEWSCALE",   "DUOVIEWMOUSE"};
    options.env = display_testing::windowEnvironment(display());
    options.env.emplace_back("DUOVIEWSNAPSHOTS", shots());
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.input = display_testing::StdinKind::devNull;
    run_ = std::make_unique<BackgroundProcess>(testing_support::programPath("duoview"), options);
    const auto found = display_testing::findViewerWindow(display(), figure_);
    ASSERT_TRUE(found.has_value()) << run_->errors();
    window_ = *found;
    ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 1)));
  }

  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"windowfocus", "--sync", window_.id});
    ASSERT_TRUE(display_testing::xdotool(display(), args).has_value());
  }

  // Ends the run with q once `frames` snapshots exist, and checks them
  // against `expected`, one by one and in number.
  void quitAndCompare(const std::vector<IndexedImage>& expected) {
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), static_cast<int>(expected.size()))));
    xdo({"key", "q"});
    ASSERT_EQ(run_->waitForExit(), 0) << run_->errors();
    ASSERT_EQ(snapshotCount(shots()), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(testing_support::readIndexedPng(snapshot(shots(), static_cast<int>(i + 1))).indices,
                expected[i].indices)
          << "frame " << i + 1;
  }

  template <typename Count>
  long settled(Count mismatches) {
    const long last = display_testing::settledMismatches(
        display(), dir_.file("shot.ppm"), [&](const display_testing::RgbImage& shot) { return mismatches(shot); });
    return last;
  }

  std::string shots() const { return dir_.file("shots"); }

  TempDir dir_;
  std::string figure_ = std::string(DUOVIEW_SOURCE_DIR) + "/figures/cube.fig";
  std::unique_ptr<BackgroundProcess> run_;
  WindowGeometry window_;

 private:
  std::unique_ptr<display_testing::XvfbServer> server_;
};

// The window is 1280 x 960, twice the screen: a drag step of 10 screen
// pixels is 20 window pixels.
TEST_F(ViewerWindowTest, MouseGesturesGiveTheFramesOfTheirKeys) {
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> actions;  // xdotool commands, in turn
    std::string keys;                               // what a keyboard would have typed
  } cases[] = {
      {"left drag right",
       {{"mousemove", "--window", "", "400", "400"},
        {"mousedown", "1"},
        {"mousemove_relative", "--", "85", "0"},
        {"mouseup", "1"}},
       "6666"},
      {"left drag down and left",
       {{"mousemove", "--window", "", "600", "400"},
        {"mousedown", "1"},
        {"mousemove_relative", "--", "-40", "45"},
        {"mouseup", "1"}},
       "4422"},
      {"right drag",
       {{"mousemove", "--window", "", "600", "400"},
        {"mousedown", "3"},
        {"mousemove_relative", "--", "60", "0"},
        {"mouseup", "3"}},
       "333"},
      {"wheel", {{"click", "4"}, {"click", "4"}, {"click", "5"}}, "**/"},
      {"double click",
       {{"mousemove", "--window", "", "600", "400"}, {"click", "--repeat", "2", "--delay", "80", "1"}},
       "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Turned first, so that the reset of a double click changes the picture.
    const std::string before = c.keys == "7" ? "66" : "";
    const auto expected = headlessFrames(before + c.keys);
    ASSERT_EQ(expected.size(), before.size() + c.keys.size() + 1);
    for (std::size_t i = 1; i < expected.size(); ++i) ASSERT_NE(expected[i].indices, expected[i - 1].indices) << i;

    std::filesystem::remove_all(shots());
    start();
    if (!before.empty()) xdo({"key", "6", "6"});
    for (auto action : c.actions) {
      for (auto& arg : action)
        if (arg.empty()) arg = window_.id;
      xdo(action);
    }
    quitAndCompare(expected);
  }
}

// The key help waits for a key: the wheel there gives none, so the help
// stays until q, and the q after it ends the viewer. Nor at a prompt. With
// the mouse off the wheel gives nothing anywhere.
TEST_F(ViewerWindowTest, TheMouseGivesNoKeysAtTheHelpAtPromptsOrWhenTurnedOff) {
  {
    SCOPED_TRACE("at the help");
    const auto expected = headlessFrames("?q");
    start();
    xdo({"key", "question"});
    ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 2)));
    xdo({"click", "4"});
    xdo({"click", "4"});
    xdo({"key", "q"});
    quitAndCompare(expected);
  }
  {
    // An answer typed with the wheel turned in the middle is the answer
    // typed without it: the wheel gives neither a key nor text there.
    SCOPED_TRACE("at a prompt");
    std::vector<std::vector<IndexedImage>> runs;
    for (const bool wheel : {false, true}) {
      std::filesystem::remove_all(shots());
      start();
      xdo({"key", "Return", "1"});
      if (wheel) {
        xdo({"click", "4"});
        xdo({"click", "5"});
      }
      xdo({"key", "0", "0", "Return", "6"});
      ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 4)));
      xdo({"key", "q"});
      ASSERT_EQ(run_->waitForExit(), 0) << run_->errors();
      EXPECT_EQ(run_->output(), "Distance between eyes (620): 100\n");
      ASSERT_EQ(snapshotCount(shots()), 4);
      runs.emplace_back();
      for (int n = 1; n <= 4; ++n) runs.back().push_back(testing_support::readIndexedPng(snapshot(shots(), n)));
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(runs[0][i].indices, runs[1][i].indices) << "frame " << i + 1;
  }
  {
    SCOPED_TRACE("turned off");
    std::filesystem::remove_all(shots());
    const auto expected = headlessFrames("6");
    start({{"DUOVIEWMOUSE", "off"}});
    xdo({"click", "4"});
    xdo({"mousemove", "--window", window_.id, "400", "400"});
    xdo({"mousedown", "1"});
    xdo({"mousemove_relative", "--", "100", "0"});
    xdo({"mouseup", "1"});
    xdo({"click", "--repeat", "2", "1"});
    xdo({"key", "6"});
    quitAndCompare(expected);
  }
}

// F11 and Alt+Enter toggle full screen and back: the picture is the same
// at every step, and neither is a key (no frame more).
TEST_F(ViewerWindowTest, FullScreenTogglesBackAndForthWithThePictureUnchanged) {
  const auto expected = headlessFrames("");
  start();
  const WindowGeometry original = window_;
  const auto isOriginalSize = [&](const WindowGeometry& g) {
    return g.width == original.width && g.height == original.height;
  };
  // The window manager's answer to a toggle can take a while on a loaded
  // machine: wait (up to 10 s) for the size the press asks for.
  const auto geometryOnceSettled = [&](bool wantOriginal) {
    std::optional<WindowGeometry> now;
    for (int attempt = 0; attempt < 200; ++attempt) {
      now = display_testing::windowGeometry(display(), window_.id);
      if (now && isOriginalSize(*now) == wantOriginal) break;
      std::this_thread::sleep_for(50ms);
    }
    return now;
  };
  for (const char* toggle : {"F11", "alt+Return"}) {
    SCOPED_TRACE(toggle);
    for (int press = 0; press < 2; ++press) {
      xdo({"key", toggle});
      const auto now = geometryOnceSettled(press == 1);
      ASSERT_TRUE(now.has_value());
      EXPECT_EQ(isOriginalSize(*now), press == 1) << "press " << press;
      EXPECT_EQ(settled([&](const RgbImage& shot) {
                  return display_testing::mismatchesAtIntegerScale(shot, *now, expected[0]);
                }),
                0);
    }
    const auto back = display_testing::windowGeometry(display(), window_.id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, original.width);
    EXPECT_EQ(back->height, original.height);
  }
  quitAndCompare(expected);
}

// PrintScreen saves the screen like a snapshot under the next free
// duoview-NNNN.png, in DUOVIEWSNAPSHOTS's directory or the current one,
// and says so on standard error.
TEST_F(ViewerWindowTest, PrintScreenSavesTheScreenUnderTheNextFreeNumber) {
  const auto expected = headlessFrames("6");
  start();
  xdo({"key", "Print"});
  ASSERT_TRUE(display_testing::waitForFile(shots() + "/duoview-0001.png"));
  xdo({"key", "6"});
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 2)));
  xdo({"key", "Print"});
  ASSERT_TRUE(display_testing::waitForFile(shots() + "/duoview-0002.png"));
  quitAndCompare(expected);
  EXPECT_EQ(run_->errors(), "duoview: screenshot saved as " + shots() +
                                "/duoview-0001.png\nduoview: screenshot saved as " + shots() + "/duoview-0002.png\n");
  for (int n = 1; n <= 2; ++n) {
    const IndexedImage saved = testing_support::readIndexedPng(shots() + "/duoview-000" + std::to_string(n) + ".png");
    EXPECT_EQ(saved.indices, expected[static_cast<std::size_t>(n - 1)].indices);
    EXPECT_EQ(saved.palette, expected[static_cast<std::size_t>(n - 1)].palette);
  }

  // Without DUOVIEWSNAPSHOTS: the current directory, past a number taken.
  TempDir work;
  testing_support::writeFile(work.file("duoview-0001.png"), "taken");
  BackgroundProcess::Options options;
  options.args = {figure_};
  options.workDir = work.path();
  options.unsetEnv = {"DUOVIEWCOLORS",   "DUOVIEWADAPTER",  "DUOVIEWKEYS",
                      "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DUOVIEWSNAPSHOTS"};
  options.env = display_testing::windowEnvironment(display());
  options.input = display_testing::StdinKind::devNull;
  BackgroundProcess plain(testing_support::programPath("duoview"), options);
  const auto found = display_testing::findViewerWindow(display(), figure_);
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(display_testing::xdotool(display(), {"windowfocus", "--sync", found->id, "key", "Print"}).has_value());
  ASSERT_TRUE(display_testing::waitForFile(work.file("duoview-0002.png")));
  ASSERT_TRUE(display_testing::xdotool(display(), {"windowfocus", "--sync", found->id, "key", "q"}).has_value());
  EXPECT_EQ(plain.waitForExit(), 0);
  EXPECT_EQ(plain.errors(), "duoview: screenshot saved as duoview-0002.png\n");
  EXPECT_EQ(testing_support::readFile(work.file("duoview-0001.png")), "taken");
  EXPECT_EQ(testing_support::readIndexedPng(work.file("duoview-0002.png")).indices, expected[0].indices);
}

// DUOVIEWSCALE=fit fills the window at any size: at a whole multiple of
// the screen every screen pixel is an exact block of that size; between
// multiples the window shows the layout's full-strength scaling of the screen.
TEST_F(ViewerWindowTest, FitFillsTheWindowAtAnySize) {
  const auto expected = headlessFrames("");
  const IndexedImage& screen = expected[0];
  start({{"DUOVIEWSCALE", "fit"}});
  const struct { int width, height; } sizes[] = {{1280, 960}, {1000, 750}, {1400, 1000}, {960, 720}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ASSERT_TRUE(display_testing::xdotool(display(), {"windowsize", "--sync", window_.id, std::to_string(size.width),
                                                     std::to_string(size.height)})
                    .has_value());
    const auto now = display_testing::windowGeometry(display(), window_.id);
    ASSERT_TRUE(now.has_value());
    ASSERT_EQ(now->width, size.width);
    if (size.width % 640 == 0 && size.height * 4 == size.width * 3) {
      EXPECT_EQ(
          settled([&](const RgbImage& shot) { return display_testing::mismatchesAtIntegerScale(shot, *now, screen); }),
          0);
      continue;
    }
    const platform::PictureLayout layout =
        platform::layoutPicture(platform::ScaleMode::fit, 640, 480, 1, 1, size.width, size.height);
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = static_cast<std::uint32_t>(screen.palette[i].red) << 16 |
                   static_cast<std::uint32_t>(screen.palette[i].green) << 8 | screen.palette[i].blue;
    std::vector<std::uint32_t> reference(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    platform::composePicture(layout, screen.indices, 640, colours, 0, std::nullopt, reference.data(), size.width);
    // The picture fills the window's width or height, centred.
    EXPECT_TRUE(layout.width == size.width || layout.height == size.height);
    EXPECT_EQ(settled([&](const RgbImage& shot) {
                long bad = 0;
                for (int y = 0; y < size.height; ++y) {
                  for (int x = 0; x < size.width; ++x) {
                    const std::uint32_t want =
                        reference[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                                  static_cast<std::size_t>(x)];
                    const Rgb8 got = shot.at(now->x + x, now->y + y);
                    bad += Rgb8{static_cast<std::uint8_t>(want >> 16), static_cast<std::uint8_t>(want >> 8),
                                static_cast<std::uint8_t>(want)} != got;
                  }
                }
                return bad;
              }),
              0);
  }
  quitAndCompare(expected);
}

}  // namespace
