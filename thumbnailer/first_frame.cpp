#include "thumbnailer/first_frame.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/atomic_file.h"

namespace thumbnailer {

namespace {

namespace fs = std::filesystem;

// What a signal that ends us must clean up: the viewer's process group and
// the scratch directory. Plain memory, so that the handler can read it.
volatile sig_atomic_t viewerGroup = 0;
char scratchPath[PATH_MAX] = {};

// The ending signals held back while the two above change.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ}) sigaddset(&held, signalNumber);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Removes what the directory open as `directoryFd` holds, folders a few
// levels down included, with system calls only (it runs in a signal handler).
void removeEntriesNow(int directoryFd, int depth) {
  struct Entry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  for (bool removed = true; removed;) {
    removed = false;
    ::lseek(directoryFd, 0, SEEK_SET);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, directoryFd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
        at += entry->length;
        const char* name = entry->name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (::unlinkat(directoryFd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (depth >= 4) continue;
        const int inner = ::openat(directoryFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        removeEntriesNow(inner, depth + 1);
        ::close(inner);
        if (::unlinkat(directoryFd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

void removeScratchNow() {
  if (scratchPath[0] == '\0') return;
  const int fd = ::open(scratchPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    removeEntriesNow(fd, 0);
    ::close(fd);
  }
  ::rmdir(scratchPath);
}

extern "C" void cleanUpAndEnd(int signalNumber) {
  const int saved = errno;
  if (viewerGroup > 0) ::kill(-viewerGroup, SIGKILL);
  removeScratchNow();
  platform::removeUnfinishedFiles();
  errno = saved;
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

// A directory of our own under TMPDIR (or /tmp), gone with this object, or
// with us at a signal.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/duoview-thumbnail.XXXXXX";
    if (pattern.size() >= sizeof scratchPath) return;
    const SignalsHeld held;
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    std::memcpy(scratchPath, pattern.c_str(), pattern.size() + 1);
  }
  ~ScratchDirectory() {
    if (path_.empty()) return;
    const SignalsHeld held;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    scratchPath[0] = '\0';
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
[[noreturn]] void runViewer(const std::string& scratch, char* const* argv, char* const* envp, pid_t parent) {
  // A group of its own, for us to end whole; and it ends when we do, even
  // when we are killed outright.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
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
  const pid_t parent = ::getpid();
  pid_t child = -1;
  {
    // The group is noted before any signal can ask for it.
    const SignalsHeld held;
    child = ::fork();
    if (child == 0) {
      ::sigprocmask(SIG_SETMASK, &previous, nullptr);
      for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ}) ::signal(signalNumber, SIG_DFL);
      runViewer(scratch.path(), argv.data(), envp.data(), parent);
    }
    if (child > 0) {
      ::setpgid(child, child);
      viewerGroup = child;
    }
  }
  if (child < 0) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    frame.error = std::string("cannot start the viewer: ") + std::strerror(errno);
    return frame;
  }
  const int code = waitWithLimit(child, childEnded, limit);
  {
    // Whatever the viewer left running in its group ends with it.
    const SignalsHeld held;
    ::kill(-child, SIGKILL);
    viewerGroup = 0;
  }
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

void cleanUpAtSignals() {
  for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ}) {
    struct sigaction action {};
    if (::sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = cleanUpAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signalNumber, &action, nullptr);
  }
}

std::string viewerBeside(const std::string& program) {
  const fs::path beside = fs::path(program).parent_path() / "duoview";
  if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  return "duoview";
}

}  // namespace thumbnailer
