/*
 * Runs programs beside the test and measures what they draw on a private X server. A child is
 * forked with pipes on its outputs; waiting for its text or its exit keeps emptying those pipes
 * into strings, so it can't stall on a full one. For pictures, xdotool supplies a window's place,
 * import writes the root window to a PPM file, and the parsed pixels are compared with the
 * expected ones. The server must be up before windows are looked for, as its display name reaches
 * the tools through DISPLAY.
 */
#include "tests/support/display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/process.h"

namespace display_testing {

namespace {

using Clock = std::chrono::steady_clock;

// Caps one wait at 100 ms, so callers look at their condition again even when nothing arrives: 20
// s left gives 100, 40 ms left gives 40, a passed deadline gives 0.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 100)) : 0;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there without blocking; false once the other end closed.
bool drain(int fd, std::string& sink) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Zero is end of file. EAGAIN means the pipe is empty for now, and EINTR leaves the rest to
    // the next pump; other errors count as closed, so the caller gives up the descriptor.
    return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR));
  }
}

std::optional<RgbImage> readPpm(const std::string& path) {
  const std::string bytes = testing_support::readFile(path);
  std::istringstream header(bytes);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  if (!header || magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) return std::nullopt;
  // tellg stands just behind the last digit of maxValue. For "P6\n2 1\n255\n" that is 10, so the
  // pixels start at 11 and the two of them need 17 bytes in all.
  const auto start = static_cast<std::size_t>(header.tellg()) + 1;  // one white-space byte
  const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (bytes.size() < start + 3 * count) return std::nullopt;
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    image.pixels[i] = {static_cast<std::uint8_t>(bytes[start + 3 * i]),
                       static_cast<std::uint8_t>(bytes[start + 3 * i + 1]),
                       static_cast<std::uint8_t>(bytes[start + 3 * i + 2])};
  }
  return image;
}

int shellValue(const std::string& text, const std::string& name) {
  const std::string key = name + "=";
  std::istringstream lines(text);
  std::string line;
  // rfind at position 0 matches only at the start of a line, so "X=160" gives 160 for X. The -1
  // for an absent name makes windowGeometry reject a missing size.
  while (std::getline(lines, line))
    if (line.rfind(key, 0) == 0) return std::atoi(line.c_str() + key.size());
  return -1;
}

}  // namespace

std::string probePath() { return DUOVIEW_BIN_DIR "/display_probe"; }
std::string closeWindowPath() { return DUOVIEW_BIN_DIR "/close_window"; }
std::string dropFilesPath() { return DUOVIEW_BIN_DIR "/drop_files"; }

long mismatchesAtIntegerScale(const RgbImage& shot, const WindowGeometry& window,
                              const testing_support::IndexedImage& picture) {
  if (picture.width <= 0 || picture.height <= 0) return -1;
  // Whole-number division picks the scale: a 320 x 200 picture in a 1280 x 960 window gives min(4,
  // 4) = 4, so left is 0 and top is (960 - 800) / 2 = 80.
  const int scale = std::min(window.width / picture.width, window.height / picture.height);
  if (scale < 1) return -1;
  const int left = (window.width - picture.width * scale) / 2;
  const int top = (window.height - picture.height * scale) / 2;
  long bad = 0;
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const int px = x - left;
      const int py = y - top;
      const bool inside = px >= 0 && py >= 0 && px < picture.width * scale && py < picture.height * scale;
      const testing_support::Rgb8 expected =
          inside ? picture.palette[picture.at(px / scale, py / scale)] : testing_support::Rgb8{};
      // The window must lie wholly within the shot, because at() indexes without checking its
      // arguments.
      bad += shot.at(window.x + x, window.y + y) != expected;
    }
  }
  return bad;
}

std::vector<std::pair<std::string, std::string>> windowEnvironment(const std::string& display) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A later sanitizer option overrides an earlier one, so the caller's settings go first: "a=1"
  // becomes "a=1:detect_leaks=0".
  std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string();
  return {{"DISPLAY", display}, {"DUOVIEWDISPLAY", "window"}, {"ASAN_OPTIONS", options + "detect_leaks=0"}};
}

bool waitForFile(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (Clock::now() >= deadline) return false;
    ::poll(nullptr, 0, 20);
  }
  return true;
}

std::optional<std::string> missingWindowTool() {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!testing_support::findProgram(tool)) return std::string(tool);
  return std::nullopt;
}

// stdinFd_ ends up as the write end of the pipe or the master side of the terminal. With devNull
// it stays -1, which turns writeStdin and closeStdin into no-ops.
BackgroundProcess::BackgroundProcess(const std::string& program, const Options& options) {
  int inPipe[2] = {-1, -1};
  int outPipe[2];
  int errPipe[2];
  std::string terminalName;
  if (options.input == StdinKind::terminal) {
    // O_NOCTTY keeps the terminal from becoming the controlling one. The other side can be opened
    // only after grantpt and unlockpt, which is why the child opens it later by name.
    stdinFd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (stdinFd_ < 0 || grantpt(stdinFd_) != 0 || unlockpt(stdinFd_) != 0) throw std::runtime_error("openpt");
    terminalName = ptsname(stdinFd_);
  } else if (options.input == StdinKind::pipe && pipe(inPipe) != 0) {
    throw std::runtime_error("pipe");
  }
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    if (options.input == StdinKind::terminal) {
      close(stdinFd_);
      const int terminal = open(terminalName.c_str(), O_RDWR | O_NOCTTY);
      dup2(terminal, 0);
      close(terminal);
    } else if (options.input == StdinKind::devNull) {
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
      close(devNull);
    } else {
      dup2(inPipe[0], 0);
      close(inPipe[0]);
      // If the child kept its own copy of the write end, it would never see end of file after
      // closeStdin.
      close(inPipe[1]);
    }
    testing_support::execInChild(program, options.args, options.env, options.unsetEnv, options.workDir, outPipe,
                                 errPipe);
  }
  if (options.input == StdinKind::pipe) {
    close(inPipe[0]);
    stdinFd_ = inPipe[1];
  }
  // While the parent held these write ends, read could never report end of file, and the last loop
  // of waitForExit would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  // drain reads until EAGAIN, so a blocking descriptor would hang it as soon as the pipe was
  // empty.
  setNonBlocking(outFd_);
  setNonBlocking(errFd_);
}

BackgroundProcess::~BackgroundProcess() {
  // A reaped PID may already belong to another process, so it must not be signalled again.
  if (!ended_) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  for (int fd : {stdinFd_, outFd_, errFd_})
    if (fd >= 0) close(fd);
}

void BackgroundProcess::writeStdin(std::string_view bytes) {
  // Otherwise writing to a pipe whose reader has gone would end the test process; now write fails
  // and the loop returns. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  while (!bytes.empty() && stdinFd_ >= 0) {
    const ssize_t n = ::write(stdinFd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void BackgroundProcess::closeStdin() {
  if (stdinFd_ >= 0) close(stdinFd_);
  // The -1 stops the destructor from closing a number that may have been given out again.
  stdinFd_ = -1;
}

bool BackgroundProcess::reap(bool block) {
  if (ended_) return true;
  // With WNOHANG, waitpid returns 0 while the child runs. Success is remembered in ended_, since a
  // child can be waited for only once and status_ must keep its value.
  if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) ended_ = true;
  return ended_;
}

void BackgroundProcess::pump(int timeoutMs) {
  std::vector<pollfd> watch;
  if (outFd_ >= 0) watch.push_back({outFd_, POLLIN, 0});
  if (errFd_ >= 0) watch.push_back({errFd_, POLLIN, 0});
  // With both pipes closed, poll on no descriptors serves as a sleep, so waitForExit doesn't spin.
  if (watch.empty()) {
    ::poll(nullptr, 0, timeoutMs);
    return;
  }
  ::poll(watch.data(), watch.size(), timeoutMs);
  if (outFd_ >= 0 && !drain(outFd_, out_)) {
    close(outFd_);
    outFd_ = -1;
  }
  if (errFd_ >= 0 && !drain(errFd_, err_)) {
    close(errFd_);
    errFd_ = -1;
  }
}

bool BackgroundProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    pump(0);
    // The search covers everything read so far, so text split over two reads is found, and so is
    // text from before this call. It comes before the check for a closed pipe, so that a process's
    // last words still count.
    if (out_.find(text) != std::string::npos) return true;
    if (outFd_ < 0 || Clock::now() >= deadline) return false;
    pump(remainingMs(deadline));
  }
}

std::optional<int> BackgroundProcess::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!reap(false)) {
    if (Clock::now() >= deadline) return std::nullopt;
    // At most 20 ms pass between looks at the child, because its exit need not wake the poll. The
    // lower bound of 1 keeps a nearly spent deadline from causing a busy loop.
    pump(std::max(1, std::min(remainingMs(deadline), 20)));
  }
  while (outFd_ >= 0 || errFd_ >= 0) pump(20);
  // Both pipes have reached their end by now, so output() and errors() are complete.
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

XvfbServer::XvfbServer(int width, int height) {
  const auto program = testing_support::findProgram("Xvfb");
  if (!program) {
    failure_ = "Xvfb is not installed";
    return;
  }
  int numberPipe[2];
  if (pipe(numberPipe) != 0) throw std::runtime_error("pipe");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // -displayfd: the server picks a free display number and tells it.
  std::vector<std::string> args{*program,    "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", screen,
                                "-nolisten", "tcp"};
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Only the read end is closed here: the write end stays open across execv, under the number
    // given in the arguments.
    close(numberPipe[0]);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program->c_str(), argv.data());
    _exit(127);
  }
  // With the parent's copy gone, a server that dies early causes end of file and ends the loop
  // below, instead of using up the 20 s.
  close(numberPipe[1]);
  std::string number;
  const auto deadline = Clock::now() + 20s;
  // The number may arrive in pieces, so only the newline shows that it is whole.
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd watch{numberPipe[0], POLLIN, 0};
    if (::poll(&watch, 1, remainingMs(deadline)) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(numberPipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(numberPipe[0]);
  // pid_ stays set here, so the destructor still stops a server that was merely too slow.
  if (number.find('\n') == std::string::npos) {
    failure_ = "Xvfb did not start";
    return;
  }
  // "99\n" becomes ":99". Filling display_ is also what makes running() true.
  display_.assign(1, ':').append(number, 0, number.find('\n'));
}

XvfbServer::~XvfbServer() {
  // pid_ is -1 when no server was launched, and kill with -1 would signal every process the user
  // may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::optional<std::string> xdotool(const std::string& display, const std::vector<std::string>& args) {
  const auto program = testing_support::findProgram("xdotool");
  if (!program) return std::nullopt;
  testing_support::ProcessOptions options;
  options.args = args;
  options.env = {{"DISPLAY", display}};
  const auto result = testing_support::runProcess(*program, options);
  if (result.exitCode != 0) return std::nullopt;
  return result.out;
}

std::optional<WindowGeometry> windowGeometry(const std::string& display, const std::string& id) {
  const auto shell = xdotool(display, {"getwindowgeometry", "--shell", id});
  if (!shell) return std::nullopt;
  WindowGeometry geometry{id, shellValue(*shell, "X"), shellValue(*shell, "Y"), shellValue(*shell, "WIDTH"),
                          shellValue(*shell, "HEIGHT")};
  if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return geometry;
}

std::optional<WindowGeometry> findWindow(const std::string& display, const std::string& title) {
  // --sync makes xdotool wait for a match. The title is used as a regular expression, anchored to
  // exclude partial matches, so callers must escape special characters.
  const auto ids = xdotool(display, {"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
  if (!ids) return std::nullopt;
  std::istringstream list(*ids);
  std::string id;
  // A window that closed after the search has no geometry and is passed over for the next one.
  while (list >> id)
    if (auto geometry = windowGeometry(display, id)) return geometry;
  return std::nullopt;
}

std::optional<WindowGeometry> findViewerWindow(const std::string& display, const std::string& figure) {
  // The question mark is escaped because it would otherwise make the space before it optional.
  return findWindow(display, "duoview - " + figure + " - .* - \\? for keys");
}

long doubledMismatches(const RgbImage& shot, const WindowGeometry& window, const testing_support::IndexedImage& screen,
                       int top, int bottom) {
  if (window.width != 1280 || window.height != 960 || screen.width != 640 || screen.height != 480) return -1;
  long bad = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < 1280; ++x)
      bad += shot.at(window.x + x, window.y + y) != screen.palette[screen.at(x / 2, y / 2)];
  return bad;
}

std::optional<RgbImage> screenshot(const std::string& display, const std::string& scratchFile) {
  const auto program = testing_support::findProgram("import");
  if (!program) return std::nullopt;
  testing_support::ProcessOptions options;
  // Eight bits per channel give the maximum value 255 that readPpm insists on, and the "ppm:"
  // prefix sets the format whatever the file is called.
  options.args = {"-window", "root", "-depth", "8", "ppm:" + scratchFile};
  options.env = {{"DISPLAY", display}};
  if (testing_support::runProcess(*program, options).exitCode != 0) return std::nullopt;
  return readPpm(scratchFile);
}

long settledMismatches(const std::string& display, const std::string& scratchFile,
                       const std::function<long(const RgbImage&)>& mismatches) {
  long last = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  do {
    // A failed screenshot leaves the previous count standing. Only 0 ends the loop early, so a -1
    // from the callback is tried again too.
    if (const auto shot = screenshot(display, scratchFile)) last = mismatches(*shot);
    if (last == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return last;
}

}  // namespace display_testing
