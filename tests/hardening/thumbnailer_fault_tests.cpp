// The thumbnailer as a file manager runs it on whatever lies in a download
// folder: a link planted where it writes, and a kill while its viewer waits
// on a figure that never comes. It writes nothing through the link, and
// leaves neither its viewer nor its scratch directory behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string squareFigure = "5000\n1\n5\n-200 0 -200 M\n200 0 -200 L\n200 0 200 L\n-200 0 200 L\n-200 0 -200 L\n";

// Its partial file once had a name anyone could guess: OUTPUT.part-PID.
TEST(ThumbnailerFaults, ALinkPlantedAtAGuessableNameIsNotWrittenThrough) {
  TempDir dir;
  testing_support::writeFile(dir.file("square.fig"), squareFigure);
  testing_support::writeFile(dir.file("victim"), "must stay as it is\n");
  ProcessOptions options;
  // $$ is the shell's process, which exec makes the thumbnailer's.
  options.args = {"-c", "ln -s victim out.png.part-$$ && exec \"$0\" square.fig out.png",
                  testing_support::programPath("duoview-thumbnailer")};
  options.workDir = dir.path();
  const ProcessResult result = testing_support::runProcess("/bin/sh", options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(testing_support::readFile(dir.file("victim")), "must stay as it is\n");
  EXPECT_TRUE(testing_support::readFile(dir.file("out.png")).starts_with("\x89PNG"));
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (command) state ppid ...: the command may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
      children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Alive: there and not a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(ThumbnailerFaults, AKilledThumbnailerTakesItsViewerAndScratchDirectoryWithIt) {
  const struct {
    int signalNumber;
    bool scratchRemoved;  // nothing can clean up after SIGKILL but the viewer's own end
  } cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGINT, true}, {SIGKILL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signalNumber));
    TempDir dir;
    const std::string scratchBase = dir.file("tmp");
    fs::create_directory(scratchBase);
    // The viewer blocks opening a FIFO that nobody writes.
    const std::string figure = dir.file("never.fig");
    ASSERT_EQ(::mkfifo(figure.c_str(), 0600), 0);
    const std::string program = testing_support::programPath("duoview-thumbnailer");
    const std::string output = dir.file("out.png");
    const pid_t thumbnailer = ::fork();
    ASSERT_GE(thumbnailer, 0);
    if (thumbnailer == 0) {
      ::setenv("TMPDIR", scratchBase.c_str(), 1);
      const int devNull = ::open("/dev/null", O_RDWR);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
      ::execl(program.c_str(), program.c_str(), figure.c_str(), output.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::vector<pid_t> viewers;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (viewers.empty() && std::chrono::steady_clock::now() < deadline) {
      viewers = childrenOf(thumbnailer);
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(viewers.size(), 1u) << "no viewer started";
    ASSERT_FALSE(fs::is_empty(scratchBase)) << "no scratch directory made";
    // Let the viewer reach its blocking open of the figure.
    std::this_thread::sleep_for(200ms);
    ::kill(thumbnailer, c.signalNumber);
    int status = 0;
    ASSERT_EQ(::waitpid(thumbnailer, &status, 0), thumbnailer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber);
    bool viewerGone = false;
    for (int i = 0; i < 100 && !viewerGone; ++i) {
      viewerGone = !alive(viewers[0]);
      if (!viewerGone) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(viewerGone) << "the viewer outlived the thumbnailer";
    if (!viewerGone) ::kill(viewers[0], SIGKILL);
    if (c.scratchRemoved) {
      EXPECT_TRUE(fs::is_empty(scratchBase)) << "the scratch directory was left behind";
    }
    EXPECT_FALSE(fs::exists(output));
  }
}

}  // namespace
