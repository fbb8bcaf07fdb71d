// Every program that writes a file it was given the name of keeps one rule:
// a symlink, a FIFO or a device of that name is written into, never
// replaced by a file of its own; a regular file is replaced whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/generator/worked_example.h"
#include "tests/support/process.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

// Both figure-reading writers below get this input: five points, the last equal to the first, so
// the outline closes.
const std::string squareFigure = "5000\n1\n5\n-200 0 -200 M\n200 0 -200 L\n200 0 200 L\n-200 0 200 L\n-200 0 -200 L\n";

// One program under test, and the parameter of every OutputRule test. `magic` must not be empty,
// since every string starts with an empty one and the content checks would then pass on no output
// at all.
struct Writer {
  const char* name;
  std::string magic;  // how what it writes begins
  // Runs the program in `dir` so that it writes `output`.
  std::function<ProcessResult(const TempDir& dir, const std::string& output)> run;
};

// The temporary directory becomes the working directory, so the relative name "out" that the tests
// pass means the entry they prepared there.
ProcessOptions in(const TempDir& dir) {
  ProcessOptions options;
  options.workDir = dir.path();
  options.timeout = std::chrono::seconds(30);
  return options;
}

// Each entry creates the input its program needs, then hands over the output name in that
// program's own way: as an argument, as a line of standard input or in an environment variable.
std::vector<Writer> writers() {
  return {
      {"figconv", "10000\r\n",
       [](const TempDir& dir, const std::string& output) {
         testing_support::writeFile(dir.file("track.csv"), "0 0 0\n1 1 1\n");
         ProcessOptions options = in(dir);
         options.args = {"track.csv", "-o", output};
         return testing_support::runProcess(testing_support::programPath("figconv"), options);
       }},
      {"duoview-thumbnailer", "\x89PNG",
       [](const TempDir& dir, const std::string& output) {
         testing_support::writeFile(dir.file("square.fig"), squareFigure);
         ProcessOptions options = in(dir);
         options.args = {"square.fig", output};
         return testing_support::runProcess(testing_support::programPath("duoview-thumbnailer"), options);
       }},
      {"duokeys", "4",
       [](const TempDir& dir, const std::string& output) {
         ProcessOptions options = in(dir);
         options.args = {"-o", output, "left"};
         return testing_support::runProcess(testing_support::programPath("duokeys"), options);
       }},
      {"loopgen", generator::workedExampleText.substr(0, 8),
       [](const TempDir& dir, const std::string& output) {
         ProcessOptions options = in(dir);
         // The output name is the first line the program reads; the remaining lines are fixed
         // input.
         options.stdinData = output + "\n100\n8\n1\n90\n2\n0\n3\n0\n";
         return testing_support::runProcess(testing_support::programPath("loopgen"), options);
       }},
      {"duocal", "0 0 0",
       [](const TempDir& dir, const std::string& output) {
         testing_support::writeFile(dir.file("keys"), std::string(10, '\r'));  // through every step
         ProcessOptions options = in(dir);
         options.args = {"-o", output};
         options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}};
         // Cleared so that values from the environment the tests are started in cannot change the
         // run.
         options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS"};
         return testing_support::runProcess(testing_support::programPath("duocal"), options);
       }},
      {"duoview recording", "GIF89a",
       [](const TempDir& dir, const std::string& output) {
         testing_support::writeFile(dir.file("square.fig"), squareFigure);
         testing_support::writeFile(dir.file("keys"), "q");
         ProcessOptions options = in(dir);
         options.args = {"square.fig"};
         options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWRECORD", output}};
         options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS"};
         return testing_support::runProcess(testing_support::programPath("duoview"), options);
       }},
  };
}

// Everything written into the FIFO at `path` until its writer closes it, or
// what came by the deadline; opened without waiting, so a program that never
// opens the FIFO cannot hang the test.
std::string readFifo(const std::string& path, std::chrono::seconds limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The error comes back as if it were received bytes, so it reaches the caller's comparison
  // instead of stopping the reader thread with an exception.
  if (fd < 0) return "<cannot open the FIFO>";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string bytes;
  for (;;) {
    // Worked out anew on each pass, so a writer that sends a little at a time cannot stretch the
    // wait beyond `limit`. Less than a millisecond left counts as zero and ends the loop.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // A read of 0 alone can also mean that no writer has opened the FIFO yet; only together with
    // POLLHUP does it mean that one has closed it. Bytes still in the pipe are read first, because
    // n > 0 goes round again.
    if (n == 0 && (watch.revents & POLLHUP) != 0) break;
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  ::close(fd);
  return bytes;
}

// GoogleTest finds this by argument type and shows the program's name for a parameter instead of
// the bytes of the struct.
void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

class OutputRule : public testing::TestWithParam<Writer> {};

TEST_P(OutputRule, ASymlinkIsWrittenThroughAndStaysALink) {
  const Writer& writer = GetParam();
  TempDir dir;
  testing_support::writeFile(dir.file("target"), "old");
  // A relative target is resolved from the link's own directory, so this points at the "target"
  // file written just above.
  ASSERT_EQ(::symlink("target", dir.file("out").c_str()), 0);
  const ProcessResult result = writer.run(dir, "out");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  struct stat info {};
  // lstat looks at the link itself; stat would follow it and report a regular file whether or not
  // the link had survived.
  ASSERT_EQ(::lstat(dir.file("out").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
  EXPECT_TRUE(testing_support::readFile(dir.file("target")).starts_with(writer.magic)) << "the target was not written";
}

TEST_P(OutputRule, ALinkToStandardOutputWritesStandardOutput) {
  const Writer& writer = GetParam();
  TempDir dir;
  // /proc/self is resolved by the process that opens it, so the link leads to the standard output
  // of the program being run, which ends up in result.out.
  ASSERT_EQ(::symlink("/proc/self/fd/1", dir.file("out").c_str()), 0);
  const ProcessResult result = writer.run(dir, "out");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Searched for anywhere rather than at the start, so other text on standard output may come
  // before it.
  EXPECT_NE(result.out.find(writer.magic), std::string::npos) << "nothing arrived on standard output";
  struct stat info {};
  ASSERT_EQ(::lstat(dir.file("out").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
}

TEST_P(OutputRule, AFifoIsWrittenIntoAndStaysAFifo) {
  const Writer& writer = GetParam();
  TempDir dir;
  const std::string fifo = dir.file("out");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader needs its own thread: opening a FIFO for writing normally blocks until someone
  // reads, and run() returns only once the program is done. Its 25 seconds are shorter than the 30
  // the program gets.
  auto received = std::async(std::launch::async, readFifo, fifo, std::chrono::seconds(25));
  const ProcessResult result = writer.run(dir, "out");
  const std::string bytes = received.get();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(bytes.starts_with(writer.magic)) << "the FIFO's reader got " << bytes.size() << " bytes";
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

// A device of our own making (the null device's numbers), so that a writer
// that replaces devices replaces only this one.
TEST_P(OutputRule, ADeviceIsWrittenIntoAndStaysADevice) {
  const Writer& writer = GetParam();
  TempDir dir;
  const std::string device = dir.file("out");
  // Making a device node usually needs privileges, so without them the test is skipped rather than
  // failed.
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
  const ProcessResult result = writer.run(dir, "out");
  // The null device discards what it is given, so there are no bytes to compare with `magic`; the
  // exit code and the file type are the evidence.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  struct stat info {};
  ASSERT_EQ(::lstat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device was replaced";
}

TEST_P(OutputRule, ARegularFileIsReplacedWholeAndNothingElseIsLeft) {
  const Writer& writer = GetParam();
  TempDir dir;
  testing_support::writeFile(dir.file("out"), "old");
  const ProcessResult result = writer.run(dir, "out");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(testing_support::readFile(dir.file("out")).starts_with(writer.magic));
  // Inputs such as track.csv or keys rightly stay in the directory, so only names that begin with
  // a dot count as left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
}

// Test names may hold only letters, digits and underscores, so "duoview recording" becomes
// "duoview_recording".
INSTANTIATE_TEST_SUITE_P(EveryWriter, OutputRule, testing::ValuesIn(writers()), [](const auto& param) {
  std::string name = param.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
