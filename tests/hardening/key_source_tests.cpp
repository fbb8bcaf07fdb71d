// Key sources that a whole-file read cannot take: a FIFO that a script
// writes key by key while it looks at each snapshot, and sources that never
// end or are far larger than any key file. The keys are read as they are
// needed, so each key gives its frame at once and memory stays flat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::TempDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitizedBuild = true;
#else
constexpr bool sanitizedBuild = false;
#endif
#else
constexpr bool sanitizedBuild = false;
#endif

const std::string figureText = "5000\n1\n3\n-600 -200 -300 M\n500 300 400 L\n0 0 600 L\n";

// The headless viewer started in the background, its snapshots in
// `shots`, standard output and error into files of `dir`.
class BackgroundViewer {
 public:
  BackgroundViewer(const TempDir& dir, const std::string& keySource, const std::string& shots)
      : out_(dir.file("out")), err_(dir.file("err")) {
    const std::string figure = dir.file("figure.fig");
    testing_support::writeFile(figure, figureText);
    const std::string program = testing_support::programPath("duoview");
    pid_ = fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      unsetenv("DUOVIEWCOLORS");
      unsetenv("DUOVIEWADAPTER");
      setenv("DUOVIEWDISPLAY", "headless", 1);
      setenv("DUOVIEWKEYS", keySource.c_str(), 1);
      setenv("DUOVIEWSNAPSHOTS", shots.c_str(), 1);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), figure.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~BackgroundViewer() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Whether the viewer is still running.
  bool running() {
    if (ended_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }

  // Waits for the end; the exit code, or -1 after a signal or 20 s.
  int exitCode() {
    for (int i = 0; i < 2000 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended_ || !WIFEXITED(status_)) return -1;
    return WEXITSTATUS(status_);
  }

  // Ends a viewer that would run on.
  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, &status_, 0);
    ended_ = true;
  }

  // Peak resident memory so far, in KiB (VmHWM), or -1.
  long peakKib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
  }

  std::string out() const { return testing_support::readFile(out_); }
  std::string err() const { return testing_support::readFile(err_); }

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

std::string snapshot(const std::string& shots, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/screen-%04d.png", number);
  return shots + name;
}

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

}  // namespace
