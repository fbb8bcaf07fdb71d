// The window kept live on a desktop, under Xvfb: files dropped on it by a
// real XDND drop, the watched figure renamed over, F12's screenshot. Each
// frame the window shows is compared with a headless run; the notices over
// the picture are in the window only, never in the snapshots.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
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

// The rows of the 1280 x 960 window that a notice covers: a line of the
// 16-line font with two rows above and below, twice the size, at the bottom.
constexpr int noticeTop = 960 - 40;

using display_testing::doubledMismatches;

class LiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
    server_ = std::make_unique<display_testing::XvfbServer>();
    ASSERT_TRUE(server_->running()) << server_->failure();
  }

  const std::string& display() const { return server_->display(); }

  // The frames of a headless run of `keys` then q, answers on standard input.
  static std::vector<IndexedImage> headlessFrames(const std::string& figure, const std::string& keys,
                                                  const std::string& answers = "",
                                                  std::vector<std::pair<std::string, std::string>> env = {}) {
    TempDir work;
    const auto run = testing_support::runViewer(work.path(), {figure, keys + "q", answers, std::move(env)});
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    return testing_support::readSnapshots(run);
  }

  // The viewer in a window on `figure`, its snapshots in shots().
  void start(const std::string& figure, std::vector<std::pair<std::string, std::string>> env = {},
             bool snapshots = true) {
    BackgroundProcess::Options options;
    options.args = {figure};
    options.workDir = dir_.path();
    options.unsetEnv = {"DUOVIEWCOLORS",   "DUOVIEWADAPTER", "DUOVIEWKEYS",  "WAYLAND_DISPLAY",
                        "SDL_VIDEODRIVER", "DUOVIEWSCALE",   "DUOVIEWMOUSE", "DUOVIEWWATCH"};
    options.env = display_testing::windowEnvironment(display());
    if (snapshots)
      options.env.emplace_back("DUOVIEWSNAPSHOTS", shots());
    else
      options.unsetEnv.emplace_back("DUOVIEWSNAPSHOTS");
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.input = display_testing::StdinKind::devNull;
    run_ = std::make_unique<BackgroundProcess>(testing_support::programPath("duoview"), options);
    const auto found = display_testing::findViewerWindow(display(), figure);
    ASSERT_TRUE(found.has_value()) << run_->errors();
    window_ = *found;
  }

  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"windowfocus", "--sync", window_.id});
    ASSERT_TRUE(display_testing::xdotool(display(), args).has_value());
  }

  bool drop(const std::vector<std::string>& files) {
    testing_support::ProcessOptions options;
    options.args = {window_.id};
    options.args.insert(options.args.end(), files.begin(), files.end());
    options.env = {{"DISPLAY", display()}};
    const auto result = testing_support::runProcess(display_testing::dropFilesPath(), options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode == 0;
  }

  // Waits until the window shows `frame` in rows `top` to `bottom`; the
  // mismatches at the last look.
  long settled(const IndexedImage& frame, int top = 0, int bottom = 960) {
    const long last = display_testing::settledMismatches(
        display(), dir_.file("shot.ppm"),
        [&](const display_testing::RgbImage& shot) { return doubledMismatches(shot, window_, frame, top, bottom); });
    return last;
  }

  // The notice's rows differ from `frame` now: a line is shown there.
  long noticeShown(const IndexedImage& frame) {
    const auto shot = display_testing::screenshot(display(), dir_.file("shot.ppm"));
    return shot ? doubledMismatches(*shot, window_, frame, noticeTop, 960) : -1;
  }

  std::string title() { return display_testing::xdotool(display(), {"getwindowname", window_.id}).value_or(""); }

  std::string shots() const { return dir_.file("shots"); }

  TempDir dir_;
  std::unique_ptr<BackgroundProcess> run_;
  WindowGeometry window_;

 private:
  std::unique_ptr<display_testing::XvfbServer> server_;
};

const std::string cube = std::string(DUOVIEW_SOURCE_DIR) + "/figures/cube.fig";
const std::string loop = std::string(DUOVIEW_SOURCE_DIR) + "/figures/loop.fig";

// A drop opens the first file: the view as at the start (the turn is gone),
// the eye distance, the shift and the step size kept. A file that does not load
// leaves the picture as it is, with the reason over it for a while.
TEST_F(LiveWindowTest, ADroppedFigureOpensInTheWindowWithTheEyesShiftAndStepsKept) {
  // The loop under a name a URI must encode, seen with other eyes.
  const std::string dropped = dir_.file("the loop.fig");
  std::filesystem::copy_file(loop, dropped);
  const std::vector<IndexedImage> expected = headlessFrames(loop, "\rj-", "1000\n1.5\n");
  ASSERT_EQ(expected.size(), 6U);
  const IndexedImage& loopSeen = expected[5];
  const std::vector<IndexedImage> cubeTurned = headlessFrames(cube, "6");

  start(cube);
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 1)));
  xdo({"key", "6"});
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 2)));
  xdo({"key", "Return"});
  xdo({"type", "1000"});
  xdo({"key", "Return", "j"});
  xdo({"type", "1.5"});
  xdo({"key", "Return", "minus"});
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 7)));
  const IndexedImage cubeSeen = testing_support::readIndexedPng(snapshot(shots(), 7));
  EXPECT_NE(cubeSeen.indices, cubeTurned[1].indices) << "the eyes did not change";
  EXPECT_EQ(settled(cubeSeen), 0);

  ASSERT_TRUE(drop({dropped, cube}));
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 8)));
  EXPECT_EQ(testing_support::readIndexedPng(snapshot(shots(), 8)).indices, loopSeen.indices);
  EXPECT_EQ(settled(loopSeen), 0);
  EXPECT_EQ(title(), "duoview - " + dropped + " - distance 6000 - zoom 1 - small steps - ? for keys\n");

  // A FIFO is never read (nor waited on); not a figure: the loop stays,
  // the reason shows over it, then goes.
  const std::string fifo = dir_.file("pipe.fig");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(drop({fifo}));
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 9)));
  const std::string bad = dir_.file("bad.fig");
  testing_support::writeFile(bad, "6000\n1\n2\n0 0 0 M\n");
  ASSERT_TRUE(drop({bad}));
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 10)));
  EXPECT_EQ(settled(loopSeen, 0, noticeTop), 0);
  EXPECT_GT(noticeShown(loopSeen), 0);
  EXPECT_EQ(settled(loopSeen), 0) << "the notice stayed";
  EXPECT_EQ(testing_support::readIndexedPng(snapshot(shots(), 10)).indices, loopSeen.indices);
  xdo({"key", "q"});
  ASSERT_EQ(run_->waitForExit(), 0) << run_->errors();
  EXPECT_EQ(run_->output(),
            "Distance between eyes (620): 1000\nShift two pictures relative to each other: (0.9): 1.5\n");
  EXPECT_EQ(run_->errors(), "duoview: " + fifo + ": not a regular file\nduoview: " + bad +
                                ": line 5, byte 1: x of point 2: expected a number, found the end of the file\n");
}

// DUOVIEWWATCH=1: a file renamed over the figure is shown at once, turned
// as the figure before it was; a broken one keeps the picture until mended.
TEST_F(LiveWindowTest, TheWatchedFigureRenamedOverIsShownAtOnceWithTheViewKept) {
  const std::string figure = dir_.file("figure.fig");
  std::filesystem::copy_file(cube, figure);
  const std::vector<IndexedImage> loopTurned = headlessFrames(loop, "6");
  const std::vector<IndexedImage> cubeTurned = headlessFrames(cube, "6");
  ASSERT_NE(loopTurned[1].indices, cubeTurned[1].indices);

  start(figure, {{"DUOVIEWWATCH", "1"}});
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 1)));
  xdo({"key", "6"});
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 2)));
  EXPECT_EQ(settled(cubeTurned[1]), 0);

  testing_support::writeFile(figure + ".new", "6000\n1\n3\n0 0 0 M\n");
  ASSERT_EQ(std::rename((figure + ".new").c_str(), figure.c_str()), 0);
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 3)));
  EXPECT_EQ(settled(cubeTurned[1], 0, noticeTop), 0);
  EXPECT_GT(noticeShown(cubeTurned[1]), 0);

  std::filesystem::copy_file(loop, figure + ".new");
  ASSERT_EQ(std::rename((figure + ".new").c_str(), figure.c_str()), 0);
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 4)));
  EXPECT_EQ(testing_support::readIndexedPng(snapshot(shots(), 4)).indices, loopTurned[1].indices);
  EXPECT_EQ(settled(loopTurned[1]), 0);
  xdo({"key", "q"});
  ASSERT_EQ(run_->waitForExit(), 0) << run_->errors();
  EXPECT_EQ(testing_support::readIndexedPng(snapshot(shots(), 3)).indices, cubeTurned[1].indices);
  EXPECT_EQ(run_->errors(),
            "duoview: " + figure + ": line 5, byte 1: x of point 2: expected a number, found the end of the file\n");
}

// F12, which the desktop leaves to the window, saves the screen as
// PrintScreen does; the name shows over the picture for two seconds, and so
// does the reason when the screenshot cannot be written.
TEST_F(LiveWindowTest, F12SavesTheScreenAndTheWindowSaysWhere) {
  const std::vector<IndexedImage> expected = headlessFrames(cube, "");
  start(cube);
  ASSERT_TRUE(display_testing::waitForFile(snapshot(shots(), 1)));
  xdo({"key", "F12"});
  ASSERT_TRUE(display_testing::waitForFile(shots() + "/duoview-0001.png"));
  EXPECT_EQ(testing_support::readIndexedPng(shots() + "/duoview-0001.png").indices, expected[0].indices);
  EXPECT_EQ(settled(expected[0], 0, noticeTop), 0);
  EXPECT_GT(noticeShown(expected[0]), 0);
  EXPECT_EQ(settled(expected[0]), 0) << "the notice stayed";
  xdo({"key", "q"});
  ASSERT_EQ(run_->waitForExit(), 0) << run_->errors();
  EXPECT_EQ(run_->errors(), "duoview: screenshot saved as " + shots() + "/duoview-0001.png\n");
  // F12 gives no key: one wait, one snapshot.
  EXPECT_FALSE(std::filesystem::exists(snapshot(shots(), 2)));

  // Into a working directory that is gone: the reason, over the picture too.
  const std::string gone = dir_.file("gone");
  std::filesystem::create_directory(gone);
  BackgroundProcess::Options options;
  options.args = {cube};
  options.workDir = gone;
  options.unsetEnv = {"DUOVIEWCOLORS",   "DUOVIEWADAPTER",  "DUOVIEWKEYS",
                      "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DUOVIEWSNAPSHOTS"};
  options.env = display_testing::windowEnvironment(display());
  options.input = display_testing::StdinKind::devNull;
  run_ = std::make_unique<BackgroundProcess>(testing_support::programPath("duoview"), options);
  const auto found = display_testing::findViewerWindow(display(), cube);
  ASSERT_TRUE(found.has_value());
  window_ = *found;
  EXPECT_EQ(settled(expected[0]), 0);
  std::filesystem::remove(gone);
  xdo({"key", "F12"});
  std::this_thread::sleep_for(200ms);
  EXPECT_GT(noticeShown(expected[0]), 0);
  xdo({"key", "q"});
  ASSERT_EQ(run_->waitForExit(), 0) << run_->errors();
  EXPECT_EQ(run_->errors(), "duoview: no screenshot: cannot write duoview-0001.png: No such file or directory\n");
}

}  // namespace
