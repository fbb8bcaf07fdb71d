/*
 * Runs a program in a forked child and serves its two output pipes and optional input pipe from a
 * single poll loop, so a child that fills one pipe is not stuck while the parent waits on another.
 * The loop ends at end of file on both outputs or at the deadline, which kills the child; the
 * child is then reaped and its status decoded. The remaining functions help around such runs with
 * temporary directories, whole-file reading and writing, and a PATH search.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// Names are unset before others are set, so a name in both lists ends up set. Exit code 126 means
// the working directory could not be entered, 127 that the program could not be started. _exit
// leaves out the exit handlers and buffered output inherited from the test process.
void execInChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env, const std::vector<std::string>& unsetEnv,
                 const std::string& workDir, const int (&outPipe)[2], const int (&errPipe)[2]) {
  dup2(outPipe[1], 1);
  dup2(errPipe[1], 2);
  close(outPipe[0]);
  close(outPipe[1]);
  close(errPipe[0]);
  close(errPipe[1]);
  for (const auto& name : unsetEnv) unsetenv(name.c_str());
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argStrings is complete, since growing it could move the strings.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

std::string programPath(const std::string& name) { return std::string(DUOVIEW_BIN_DIR) + "/" + name; }

ProcessResult runProcess(const std::string& program, const ProcessOptions& options) {
  // This holds for the whole test process from here on, and an ignored signal stays ignored across
  // execv, so the child starts that way too.
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  int inPipe[2] = {-1, -1};
  int outPipe[2];
  int errPipe[2];
  if (options.stdinData && pipe(inPipe) != 0) throw std::runtime_error("pipe");
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (options.stdinData) {
      dup2(inPipe[0], 0);
      close(inPipe[0]);
      close(inPipe[1]);
    } else if (options.stdinClosed) {
      close(0);
    } else {
      // With neither option set the child sees end of file at once, rather than the test's own
      // input.
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
      close(devNull);
    }
    execInChild(program, options.args, options.env, options.unsetEnv, options.workDir, outPipe, errPipe);
  }

  // While the parent held a write end, its own reads would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  setNonBlocking(outPipe[0]);
  setNonBlocking(errPipe[0]);
  int inFd = -1;
  std::size_t inWritten = 0;
  if (options.stdinData) {
    close(inPipe[0]);
    inFd = inPipe[1];
    setNonBlocking(inFd);
    // Empty input never counts as pending in the loop, so it has to be closed here for the child
    // to see its end.
    if (options.stdinData->empty() && !options.stdinKeptOpen) {
      close(inFd);
      inFd = -1;
    }
  }

  ProcessResult result;
  bool interruptSent = false;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  int openOutputs = 2;
  int fds[2] = {outPipe[0], errPipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  while (openOutputs > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    std::vector<pollfd> polls;
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) polls.push_back({fds[i], POLLIN, 0});
    // Polled only while data is left; an idle writable pipe would wake poll at once every time.
    const bool inputPending = inFd >= 0 && inWritten < options.stdinData->size();
    if (inputPending) polls.push_back({inFd, POLLOUT, 0});
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Waits at most 100 ms a round, or less near the deadline: 40 ms when 40 are left.
    if (poll(polls.data(), polls.size(), static_cast<int>(std::min<long long>(wait, 100))) < 0 && errno != EINTR) break;
    // Both pipes are tried whatever poll reported; an empty one gives -1 at once because it is
    // non-blocking.
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(fds[i], buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0) {
          close(fds[i]);
          fds[i] = -1;
          --openOutputs;
        }
        break;
      }
    }
    if (inputPending) {
      const std::string& data = *options.stdinData;
      // May take only part: if 65536 of 100000 bytes go in, the next round continues at 65536.
      const ssize_t n = write(inFd, data.data() + inWritten, data.size() - inWritten);
      if (n > 0) inWritten += static_cast<std::size_t>(n);
      if ((inWritten == data.size() && !options.stdinKeptOpen) || (n < 0 && errno == EPIPE)) {
        close(inFd);
        inFd = -1;
      }
    }
    // Searches everything collected so far, so a text split over two reads is still found.
    if (options.interruptAfterOutput && !interruptSent &&
        result.out.find(*options.interruptAfterOutput) != std::string::npos) {
      kill(pid, SIGINT);
      interruptSent = true;
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  // Closed before waitpid, so a child still reading its input sees the end instead of both sides
  // waiting.
  if (inFd >= 0) close(inFd);

  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "duoview-test-XXXXXX").string();
  // mkdtemp replaces the trailing X characters in place, so `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace testing_support
