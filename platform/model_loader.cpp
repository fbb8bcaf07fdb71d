/*
 * Decides how a file is to be opened by running the launcher that sits beside the program and
 * reading its answer. openModelFile starts it with both outputs on pipes, readBoth drains them to
 * their ends, and only then is the child reaped and its exit status weighed together with what it
 * printed. When the launcher is absent or no process can be made, the file counts as a figure.
 */
#include "platform/model_loader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <string>

namespace platform {

namespace {

constexpr const char* launcherName = "duoview-open";
constexpr std::size_t longestAnswer = 64 * 1024;  // a path, or figconv's message

std::string launcherPath() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  // readlink writes no terminating zero, so the length it returns bounds the string. Cutting after
  // the last slash turns /opt/x/viewer into /opt/x/duoview-open.
  std::string path(self, static_cast<std::size_t>(length));
  path.erase(path.rfind('/') + 1);
  return path + launcherName;
}

bool namesFigure(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".fig";
}

// Both pipes read to their ends, each kept to `longestAnswer` bytes.
void readBoth(int outFd, int errFd, std::string& out, std::string& err) {
  // Both pipes are watched together: reading one to its end first could leave the child blocked on
  // the other, full one, and neither side would move.
  std::array<pollfd, 2> watch{pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
  std::array<std::string*, 2> into{&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(watch.data(), watch.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < watch.size(); ++i) {
      if (watch[i].fd < 0 || watch[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(watch[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        // Bytes past the limit are still read, then dropped, so that the child can finish writing.
        if (into[i]->size() < longestAnswer) into[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips a negative descriptor; openModelFile still closes the real one.
        watch[i].fd = -1;
        --open;
      }
    }
  }
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

ModelOpening openModelFile(const std::string& path, std::string& figurePath, std::string& message) {
  // A figure file never costs a conversion's start.
  if (namesFigure(path)) return ModelOpening::figure;
  const std::string launcher = launcherPath();
  if (launcher.empty() || ::access(launcher.c_str(), X_OK) != 0) return ModelOpening::figure;
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return ModelOpening::figure;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return ModelOpening::figure;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The child gets an empty standard input, so it cannot take bytes meant for the viewer.
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // The "--" keeps a path that starts with a dash from being read as an option.
    const char* args[] = {launcherName, figureOfOption, "--", path.c_str(), nullptr};
    ::execv(launcher.c_str(), const_cast<char* const*>(args));
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  std::string out;
  std::string err;
  // The parent's write ends had to be closed first, or the pipes would never reach their end.
  if (child > 0) readBoth(outPipe[0], errPipe[0], out, err);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  if (child < 0) return ModelOpening::figure;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out.empty() && out.back() == '\n') {
    // Just the final line end is removed, so a path that itself contains one survives.
    figurePath = out.substr(0, out.size() - 1);
    return figurePath == path ? ModelOpening::figure : ModelOpening::converted;
  }
  message = err.empty() ? std::string(launcherName) + ": " + path + ": cannot be converted" : firstLine(err);
  return ModelOpening::failed;
}

}  // namespace platform
