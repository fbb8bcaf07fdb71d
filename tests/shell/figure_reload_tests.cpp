// DUOVIEWWATCH=1 headless: the figure's file is looked at at each wait for
// a key, so a script can rewrite it, send a key, and find in the next
// snapshot the new figure, seen as the keys so far left the view. A file
// that does not load keeps the last good figure; without the setting the
// file is never read again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::TempDir;

// Two figures that look nothing alike: a slanted triangle and a square.
const std::string triangle = "5000\n1\n3\n-600 -200 -300 M\n500 300 400 L\n0 0 600 L\n";
const std::string square = "5000\n1\n5\n-400 -400 0 M\n400 -400 0 L\n400 400 0 L\n-400 400 0 L\n-400 -400 0 L\n";
const std::string broken = "5000\n1\n5\n-400 -400 0 M\n400 -400 zero L\n";

std::string snapshot(const std::string& shots, int number) { return testing_support::snapshotPath(shots, number); }

int snapshotCount(const std::string& shots) {
  int count = 0;
  while (std::filesystem::exists(snapshot(shots, count + 1))) ++count;
  return count;
}

// The snapshots of a headless run of `keys` on `text`.
std::vector<std::string> framesOf(const std::string& text, const std::string& keys) {
  TempDir dir;
  testing_support::writeFile(dir.file("figure.fig"), text);
  const auto run = testing_support::runViewer(dir.path(), {dir.file("figure.fig"), keys, {}, {}});
  EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
  return testing_support::snapshotBytes(run);
}

// A file written beside the figure and renamed over it, as an editor or a
// generator that writes atomically does.
void renameOver(const std::string& path, const std::string& text) {
  testing_support::writeFile(path + ".new", text);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// The same file truncated and written again in place.
void rewriteInPlace(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// The viewer headless in the background on dir/figure.fig, its keys from a
// FIFO the test writes key by key.
class WatchedRun {
 public:
  WatchedRun(const TempDir& dir, const std::string& watch) : shots_(dir.file("shots")) {
    const std::string fifo = dir.file("keys");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    hardening::BackgroundRun::Options options;
    options.args = {dir.file("figure.fig")};
    options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", fifo}, {"DUOVIEWSNAPSHOTS", shots_}};
    if (!watch.empty()) options.env.emplace_back("DUOVIEWWATCH", watch);
    options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
    if (watch.empty()) options.unsetEnv.emplace_back("DUOVIEWWATCH");
    options.workDir = dir.path();
    run_ = std::make_unique<hardening::BackgroundRun>(testing_support::programPath("duoview"), options);
    writer_ = ::open(fifo.c_str(), O_WRONLY);
  }
  ~WatchedRun() {
    if (writer_ >= 0) ::close(writer_);
  }

  // Sends one key and waits for the frame it gives.
  bool key(char code) {
    const int before = snapshotCount(shots_);
    if (::write(writer_, &code, 1) != 1) return false;
    return frame(before + 1);
  }

  bool frame(int number) {
    for (int i = 0; i < 2000; ++i) {
      if (std::filesystem::exists(snapshot(shots_, number))) return true;
      if (!run_->running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Ends the run with q; the snapshots it left.
  std::vector<std::string> quit() {
    const char q = 'q';
    EXPECT_EQ(::write(writer_, &q, 1), 1);
    ::close(writer_);
    writer_ = -1;
    EXPECT_EQ(run_->exitCode(), 0) << run_->err();
    std::vector<std::string> frames;
    for (int n = 1; n <= snapshotCount(shots_); ++n) frames.push_back(testing_support::readFile(snapshot(shots_, n)));
    return frames;
  }

  std::string err() const { return run_->err(); }

 private:
  std::string shots_;
  std::unique_ptr<hardening::BackgroundRun> run_;
  int writer_ = -1;
};

TEST(WatchedFigure, ARewriteIsShownAtTheNextWaitWithTheViewKept) {
  const std::vector<std::string> triangleFrames = framesOf(triangle, "6*");
  const std::vector<std::string> squareFrames = framesOf(square, "6*8");
  ASSERT_EQ(triangleFrames.size(), 3U);
  ASSERT_EQ(squareFrames.size(), 4U);
  ASSERT_NE(triangleFrames[2], squareFrames[2]);  // the change shows

  struct Case {
    const char* what;
    std::function<void(const std::string&, const std::string&)> write;
  };
  const std::vector<Case> cases = {{"renamed over", renameOver}, {"rewritten in place", rewriteInPlace}};
  for (const Case& c : cases) {
    TempDir dir;
    testing_support::writeFile(dir.file("figure.fig"), triangle);
    // Another file of the same directory changing is no reason to reload.
    WatchedRun run(dir, "1");
    ASSERT_TRUE(run.frame(1)) << c.what << ": " << run.err();
    ASSERT_TRUE(run.key('6')) << c.what;
    testing_support::writeFile(dir.file("other.fig"), square);
    ASSERT_TRUE(run.key('*')) << c.what;
    c.write(dir.file("figure.fig"), square);
    // The square, turned and zoomed as the triangle was, then turned on:
    // frames 3 and 4 of a run of the square alone.
    ASSERT_TRUE(run.key('8')) << c.what;
    const std::vector<std::string> frames = run.quit();
    ASSERT_EQ(frames.size(), 4U) << c.what;
    EXPECT_EQ(frames[0], triangleFrames[0]) << c.what;
    EXPECT_EQ(frames[1], triangleFrames[1]) << c.what;
    EXPECT_EQ(frames[2], triangleFrames[2]) << c.what << ": reloaded for another file";
    EXPECT_EQ(frames[3], squareFrames[3]) << c.what;
    EXPECT_EQ(run.err(), "") << c.what;
  }
}

TEST(WatchedFigure, AFileThatDoesNotLoadKeepsTheLastGoodFigureUntilRepaired) {
  const std::vector<std::string> triangleFrames = framesOf(triangle, "66");
  const std::vector<std::string> squareFrames = framesOf(square, "666");
  TempDir dir;
  testing_support::writeFile(dir.file("figure.fig"), triangle);
  WatchedRun run(dir, "1");
  ASSERT_TRUE(run.frame(1)) << run.err();
  renameOver(dir.file("figure.fig"), broken);
  ASSERT_TRUE(run.key('6'));
  ASSERT_TRUE(run.key('6'));
  renameOver(dir.file("figure.fig"), square);
  ASSERT_TRUE(run.key('6'));
  const std::vector<std::string> frames = run.quit();
  ASSERT_EQ(frames.size(), 4U);
  EXPECT_EQ(frames[1], triangleFrames[1]);
  EXPECT_EQ(frames[2], triangleFrames[2]) << "the broken file was looked at once, not at every wait";
  EXPECT_EQ(frames[3], squareFrames[3]);
  EXPECT_EQ(run.err(),
            "duoview: " + dir.file("figure.fig") + ": line 5, byte 10: z of point 2: expected a number, found \"z\"\n");
}

TEST(WatchedFigure, WithoutTheSettingTheFileIsReadOnce) {
  const std::vector<std::string> expected = framesOf(triangle, "66");
  for (const char* watch : {"", "0"}) {
    TempDir dir;
    testing_support::writeFile(dir.file("figure.fig"), triangle);
    WatchedRun run(dir, watch);
    ASSERT_TRUE(run.frame(1)) << run.err();
    renameOver(dir.file("figure.fig"), square);
    ASSERT_TRUE(run.key('6'));
    rewriteInPlace(dir.file("figure.fig"), square);
    ASSERT_TRUE(run.key('6'));
    EXPECT_EQ(run.quit(), expected) << "DUOVIEWWATCH=" << watch;
  }
}

}  // namespace
