// Key sources that a whole-file read cannot take: a FIFO that a script
// writes key by key while it looks at each snapshot, and sources that never
// end or are far larger than any key file. The keys are read as they are
// needed, so each key gives its frame at once and memory stays flat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"
#include "tests/support/sanitizer.h"

namespace {

using testing_support::TempDir;

using testing_support::sanitizedBuild;

const std::string figureText = "5000\n1\n3\n-600 -200 -300 M\n500 300 400 L\n0 0 600 L\n";

// The headless viewer started in the background on the figure, its keys
// from `keySource`, its snapshots in `shots`.
class BackgroundViewer : public hardening::BackgroundRun {
 public:
  BackgroundViewer(const TempDir& dir, const std::string& keySource, const std::string& shots)
      : BackgroundRun(testing_support::programPath("duoview"), options(dir, keySource, shots)) {}

 private:
  static Options options(const TempDir& dir, const std::string& keySource, const std::string& shots) {
    const std::string figure = dir.file("figure.fig");
    testing_support::writeFile(figure, figureText);
    Options chosen;
    chosen.args = {figure};
    chosen.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", keySource}, {"DUOVIEWSNAPSHOTS", shots}};
    chosen.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
    chosen.workDir = dir.path();
    return chosen;
  }
};

std::string snapshot(const std::string& shots, int number) { return testing_support::snapshotPath(shots, number); }

// Waits until snapshot `number` is there (it appears whole, by rename) or
// the viewer ended; false when it did not come within 20 s.
bool waitForSnapshot(BackgroundViewer& viewer, const std::string& shots, int number) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(snapshot(shots, number))) return true;
    if (!viewer.running()) return std::filesystem::exists(snapshot(shots, number));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int snapshotCount(const std::string& shots) {
  int count = 0;
  while (std::filesystem::exists(snapshot(shots, count + 1))) ++count;
  return count;
}

TEST(StreamedKeys, AFifoWrittenKeyByKeyGivesEachFrameAtOnce) {
  const std::string keys = "6*8";
  // The same keys from a regular file: the frames to expect.
  TempDir reference;
  testing_support::writeFile(reference.file("figure.fig"), figureText);
  const auto expected = testing_support::runViewer(reference.path(), {reference.file("figure.fig"), keys, {}, {}});
  ASSERT_EQ(expected.process.exitCode, 0) << expected.process.err;
  ASSERT_EQ(expected.snapshotPaths.size(), keys.size() + 1);

  struct Case {
    const char* what;
    std::string last;  // written after the keys; empty: the writer just closes (Esc)
  };
  const Case cases[] = {
      {"ended by q", "q"},
      {"ended by closing the FIFO", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string fifo = dir.file("keys");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string shots = dir.file("shots");
    BackgroundViewer viewer(dir, fifo, shots);

    // The first frame comes before the script has even opened the FIFO.
    ASSERT_TRUE(waitForSnapshot(viewer, shots, 1)) << c.what << ": no first frame before any key\n" << viewer.err();
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Each key's frame comes while the FIFO stays open, and only then.
      EXPECT_EQ(snapshotCount(shots), static_cast<int>(i) + 1) << c.what << ": a frame ahead of its key";
      ASSERT_EQ(::write(writer, &keys[i], 1), 1);
      EXPECT_TRUE(waitForSnapshot(viewer, shots, static_cast<int>(i) + 2))
          << c.what << ": key " << i + 1 << " gave no frame while the FIFO stays open";
    }
    if (!c.last.empty()) {
      // A gtest assertion is an if-else statement of its own.
      ASSERT_EQ(::write(writer, c.last.data(), c.last.size()), 1);
    }
    ::close(writer);
    EXPECT_EQ(viewer.exitCode(), 0) << c.what << ": " << viewer.err();
    EXPECT_EQ(viewer.err(), "") << c.what;
    EXPECT_EQ(viewer.out(), "") << c.what;
    ASSERT_EQ(snapshotCount(shots), static_cast<int>(keys.size()) + 1) << c.what;
    for (std::size_t i = 0; i < expected.snapshotPaths.size(); ++i)
      EXPECT_EQ(testing_support::readFile(snapshot(shots, static_cast<int>(i) + 1)),
                testing_support::readFile(expected.snapshotPaths[i]))
          << c.what << ", frame " << i + 1;
  }
}

// A script that writes its keys at once, as soon as its open of the FIFO
// returns, and closes it: the viewer may not have drawn its first frame
// yet, and no key may be lost nor any write fail for want of a reader.
TEST(StreamedKeys, KeysWrittenBeforeTheFirstFrameAreAllTaken) {
  const std::string keys = "6*8";
  TempDir reference;
  testing_support::writeFile(reference.file("figure.fig"), figureText);
  const auto expected = testing_support::runViewer(reference.path(), {reference.file("figure.fig"), keys, {}, {}});
  ASSERT_EQ(expected.process.exitCode, 0) << expected.process.err;

  // A write that finds no reader is to be seen as a failure, not to end the test.
  struct IgnoredPipeSignal {
    void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
    ~IgnoredPipeSignal() { ::signal(SIGPIPE, before); }
  } ignored;
  for (int run = 0; run < 5; ++run) {
    TempDir dir;
    const std::string fifo = dir.file("keys");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string shots = dir.file("shots");
    BackgroundViewer viewer(dir, fifo, shots);
    const int writer = ::open(fifo.c_str(), O_WRONLY);  // returns once the viewer has the FIFO open
    ASSERT_GE(writer, 0);
    EXPECT_EQ(::write(writer, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()))
        << "run " << run << ": " << std::strerror(errno);
    ::close(writer);
    ASSERT_TRUE(waitForSnapshot(viewer, shots, static_cast<int>(keys.size()) + 1)) << "run " << run << ": keys lost";
    EXPECT_EQ(viewer.exitCode(), 0) << "run " << run << ": " << viewer.err();
    ASSERT_EQ(snapshotCount(shots), static_cast<int>(keys.size()) + 1) << "run " << run;
    for (std::size_t i = 0; i < expected.snapshotPaths.size(); ++i)
      EXPECT_EQ(testing_support::readFile(snapshot(shots, static_cast<int>(i) + 1)),
                testing_support::readFile(expected.snapshotPaths[i]))
          << "run " << run << ", frame " << i + 1;
  }
}

TEST(StreamedKeys, EndlessAndHugeSourcesRunOnInFlatMemory) {
  TempDir dir;
  // 150 MB of zero bytes without using the disk: every pair is an extended
  // key without action, so a redraw.
  const std::string huge = dir.file("huge-keys");
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 150L * 1024 * 1024), 0);
    ::close(fd);
  }
  const struct {
    const char* what;
    std::string source;
  } cases[] = {
      {"endless zero bytes", "/dev/zero"},
      {"a 150 MB key file", huge},
  };
  constexpr int frames = 300;
  for (const auto& c : cases) {
    TempDir run;
    const std::string shots = run.file("shots");
    BackgroundViewer viewer(run, c.source, shots);
    EXPECT_TRUE(waitForSnapshot(viewer, shots, frames)) << c.what << ": stopped early\n" << viewer.err();
    EXPECT_TRUE(viewer.running()) << c.what << ": ended although the keys go on\n" << viewer.err();
    const long peak = viewer.peakKib();
    viewer.stop();
    if (sanitizedBuild) continue;  // the sanitizer's own memory says nothing about the key reader
    EXPECT_GT(peak, 0) << c.what;
    EXPECT_LT(peak, 32 * 1024) << c.what << ": KiB at the peak, the key source was read into memory";
  }
}

TEST(StreamedKeys, AReadThatFailsIsNoEndOfTheKeys) {
  // The process's own memory file fails its first read (nothing is mapped
  // at offset 0) where a key file would end: taken for the end, it would
  // be Esc and exit 0.
  TempDir dir;
  testing_support::writeFile(dir.file("figure.fig"), figureText);
  const auto run = testing_support::runViewer(
      dir.path(), {dir.file("figure.fig"), "", std::string(), {{"DUOVIEWKEYS", "/proc/self/mem"}}});
  EXPECT_EQ(run.process.exitCode, 4) << run.process.err;
  EXPECT_EQ(run.process.err, "duoview: DUOVIEWKEYS: cannot read /proc/self/mem: Input/output error\n");
  // The first frame was shown before the first key was read.
  EXPECT_EQ(run.snapshotPaths.size(), 1U);
}

}  // namespace
