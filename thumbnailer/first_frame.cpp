#include "thumbnailer/first_frame.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace thumbnailer {

namespace {

namespace fs = std::filesystem;

// A directory of our own under TMPDIR (or /tmp), gone with this object.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/duoview-thumbnail.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The viewer's environment: what it needs and nothing of ours, except the
// sanitizer and loader settings a test or a relocated install runs with.
std::vector<std::string> viewerEnvironment(const std::string& scratch) {
  std::vector<std::string> env = {"DUOVIEWDISPLAY=headless", "DUOVIEWKEYS=" + scratch + "/keys",
                                  "DUOVIEWSNAPSHOTS=" + scratch + "/shots"};
  for (const char* name : {"PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

// Pointers into `strings`, ended by a null pointer, as exec wants them.
std::vector<char*> execList(const std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (const std::string& entry : strings) list.push_back(const_cast<char*>(entry.c_str()));
  list.push_back(nullptr);
  return list;
}

// In the forked child: no input, everything it says into the scratch
// directory's "output", then the viewer. Never returns.
[[noreturn]] void runViewer(const std::string& scratch, char* const* argv, char* const* envp) {
  const int devNull = ::open("/dev/null", O_RDONLY);
  const std::string outputPath = scratch + "/output";
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (devNull < 0 || output < 0 || ::dup2(devNull, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0 ||
      ::chdir(scratch.c_str()) != 0)
    ::_exit(127);
  ::execvpe(argv[0], argv, envp);
  ::_exit(127);
}

// The exit code, or -1 when the child was killed (by us at the limit or by
// anything else). SIGCHLD is blocked by the caller, so that its arrival can
// be waited for with a time limit instead of polling.
int waitWithLimit(pid_t child, const sigset_t& childEnded, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return -1;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
    ::sigtimedwait(&childEnded, nullptr, &wait);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

}  // namespace

FirstFrame renderFirstFrame(const std::string& viewer, const std::string& figure, std::chrono::milliseconds limit) {
  FirstFrame frame;
  std::error_code error;
  const std::string absolute = fs::absolute(figure, error).string();
  ScratchDirectory scratch;
  if (scratch.path().empty()) {
    frame.error = std::string("cannot make a temporary directory: ") + std::strerror(errno);
    return frame;
  }
  // An empty key file: the viewer draws the first frame, takes its snapshot
  // and ends as if Esc was pressed.
  std::ofstream(scratch.path() + "/keys").close();
  const std::vector<std::string> args = {viewer, absolute};
  const std::vector<std::string> env = viewerEnvironment(scratch.path());
  const auto argv = execList(args);
  const auto envp = execList(env);
  // Whoever started us may have left SIGCHLD ignored, which would reap the
  // viewer before we can read its exit code.
  ::signal(SIGCHLD, SIG_DFL);
  sigset_t childEnded;
  sigset_t previous;
  sigemptyset(&childEnded);
  sigaddset(&childEnded, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &childEnded, &previous);
  const pid_t child = ::fork();
  if (child < 0) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    frame.error = std::string("cannot start the viewer: ") + std::strerror(errno);
    return frame;
  }
  if (child == 0) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    runViewer(scratch.path(), argv.data(), envp.data());
  }
  const int code = waitWithLimit(child, childEnded, limit);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  const std::string said = lastLine(scratch.path() + "/output");
  switch (code) {
    case 0:
      if (auto picture = readIndexedPng(scratch.path() + "/shots/screen-0001.png", frame.error)) {
        frame.outcome = FrameOutcome::rendered;
        frame.picture = std::move(*picture);
      }
      return frame;
    case 1:
      frame.outcome = FrameOutcome::notAFigure;
      frame.error = "not a figure file";
      return frame;
    case 2:
      frame.outcome = FrameOutcome::cannotOpen;
      frame.error = "cannot be opened";
      return frame;
    case 127:
      frame.error = "cannot run " + viewer;
      return frame;
    case -1:
      frame.error = "the viewer did not finish";
      return frame;
    default:
      frame.error = "the viewer ended with exit code " + std::to_string(code) + (said.empty() ? "" : ": " + said);
      return frame;
  }
}

std::string viewerBeside(const std::string& program) {
  const fs::path beside = fs::path(program).parent_path() / "duoview";
  if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  return "duoview";
}

}  // namespace thumbnailer
