// What the display tests need beyond running a program to its end: a
// program kept running in the background (with a pipe or a terminal as its
// standard input), a private Xvfb server, screenshots, and xdotool.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/png_read.h"

namespace display_testing {

using namespace std::chrono_literals;

std::string probePath();
std::string closeWindowPath();
std::string dropFilesPath();  // drops files on a window by XDND, as a file manager does

enum class StdinKind {
  pipe,      // the test writes to it
  terminal,  // a pseudo-terminal
  devNull,   // /dev/null, as from a desktop launcher
};

// A child process that runs while the test talks to it. The destructor
// kills it (by its PID) if it is still running.
class BackgroundProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // set or override
    std::vector<std::string> unsetEnv;
    StdinKind input = StdinKind::pipe;
    std::string workDir;  // empty: the current directory
  };

  BackgroundProcess(const std::string& program, const Options& options);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  void writeStdin(std::string_view bytes);
  void closeStdin();

  // Waits until standard output holds `text`; false when the process
  // ended first or `limit` passed.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = 20s);

  // The exit code once the process has ended; nothing when it did not end
  // within `limit` or was ended by a signal.
  std::optional<int> waitForExit(std::chrono::milliseconds limit = 20s);

  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }

 private:
  void pump(int timeoutMs);
  bool reap(bool block);

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string out_;
  std::string err_;
};

// An X server of our own on a free display number, with a screen larger
// than any window the tests open.
class XvfbServer {
 public:
  XvfbServer(int width = 1600, int height = 1200);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  const std::string& failure() const { return failure_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string failure_;
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<testing_support::Rgb8> pixels;
  const testing_support::Rgb8& at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// The whole X screen, taken with ImageMagick's import.
std::optional<RgbImage> screenshot(const std::string& display, const std::string& scratchFile);

// Takes screenshots until `mismatches` counts none (the window may not have
// been presented yet) or 15 s have passed; the last count, -1 when no
// screenshot could be taken.
long settledMismatches(const std::string& display, const std::string& scratchFile,
                       const std::function<long(const RgbImage&)>& mismatches);

struct WindowGeometry {
  std::string id;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Window pixels that differ from `picture` shown centred at the largest
// integer scale that fits the window, with black bars around it; -1 when
// the picture does not fit once.
long mismatchesAtIntegerScale(const RgbImage& shot, const WindowGeometry& window,
                              const testing_support::IndexedImage& picture);
// The pixels of rows `top` to `bottom` (exclusive) of a 1280 x 960 window
// that differ from the 640 x 480 `screen` shown at twice its size; -1 when
// the window or the screen is not that size.
long doubledMismatches(const RgbImage& shot, const WindowGeometry& window, const testing_support::IndexedImage& screen,
                       int top = 0, int bottom = 960);

// Runs xdotool on `display`; its standard output, or nothing when it failed.
std::optional<std::string> xdotool(const std::string& display, const std::vector<std::string>& args);

// The visible window with this exact title, once it has appeared.
std::optional<WindowGeometry> findWindow(const std::string& display, const std::string& title);
std::optional<WindowGeometry> windowGeometry(const std::string& display, const std::string& id);

// The viewer's window on `figure`, whatever view its title reports.
std::optional<WindowGeometry> findViewerWindow(const std::string& display, const std::string& figure);

// The environment a program showing a window runs with on `display`. Leak
// checking is off there: the X, D-Bus and GL libraries that SDL loads keep
// allocations to the end of the process, some in libraries already
// unloaded. The same platform code runs with leak checking in the headless
// tests.
std::vector<std::pair<std::string, std::string>> windowEnvironment(const std::string& display);

// Waits until the file exists (a snapshot being written by a child).
bool waitForFile(const std::string& path, std::chrono::milliseconds limit = 20s);

// The programs the window tests need, or the name of one that is missing.
std::optional<std::string> missingWindowTool();

}  // namespace display_testing
