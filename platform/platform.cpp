#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/key_source.h"
#include "platform/line_input.h"
#include "platform/png_snapshot.h"
#include "platform/sdl_window.h"

namespace platform {

namespace {

// An environment variable's value; unset and empty are the same.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string unknownValueMessage(const char* name, const std::string& value, const char* allowed) {
  return std::string(name) + ": unknown value \"" + value + "\" (use " + allowed + ")";
}

std::optional<std::string> readWholeFile(const std::string& path, std::string& reason) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  if (failed) {
    reason = std::strerror(readErrno);
    return std::nullopt;
  }
  return bytes;
}

// Makes the directory (and its parents) if needed and checks that a file
// can be created in it, so a bad setting fails at start and not at the
// first snapshot.
bool prepareSnapshotDir(const std::string& dir, std::string& error) {
  std::error_code failure;
  std::filesystem::create_directories(dir, failure);
  if (failure) {
    error = "DUOVIEWSNAPSHOTS: cannot create directory " + dir + ": " + failure.message();
    return false;
  }
  const std::string trial = dir + "/.duoview-write-check-" + std::to_string(getpid());
  const int fd = ::open(trial.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    error = "DUOVIEWSNAPSHOTS: cannot write into " + dir + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(trial.c_str());
  return true;
}

}  // namespace

std::optional<Settings> settingsFromEnvironment(std::string& error) {
  Settings settings;
  if (const auto display = environmentValue("DUOVIEWDISPLAY")) {
    if (*display == "window") {
      settings.display = DisplayKind::window;
    } else if (*display == "headless") {
      settings.display = DisplayKind::headless;
    } else {
      error = unknownValueMessage("DUOVIEWDISPLAY", *display, "window or headless");
      return std::nullopt;
    }
  }
  if (const auto adapter = environmentValue("DUOVIEWADAPTER")) {
    if (*adapter == "vga") {
      settings.adapter = Adapter::vga;
    } else if (*adapter == "ega") {
      settings.adapter = Adapter::ega;
    } else if (*adapter == "none") {
      settings.adapter = Adapter::none;
    } else {
      error = unknownValueMessage("DUOVIEWADAPTER", *adapter, "vga, ega or none");
      return std::nullopt;
    }
  }
  settings.keysFile = environmentValue("DUOVIEWKEYS");
  settings.snapshotDir = environmentValue("DUOVIEWSNAPSHOTS");
  return settings;
}

struct Platform::Impl final : ScreenObserver {
  Impl(const Settings& chosen, std::string title)
      : settings(chosen), windowTitle(std::move(title)), kit(chosen.adapter) {}

  bool modeOpened(int width, int height) override {
    if (settings.display == DisplayKind::headless) return true;
    // The kit tries a second mode after a failure; one explanation is enough.
    if (windowFailed) return false;
    std::string error;
    window = SdlWindow::open(kit, windowTitle, width, height, error);
    if (!window) {
      windowFailed = true;
      std::fprintf(stderr, "%s; DUOVIEWDISPLAY=headless runs without a window\n", error.c_str());
      return false;
    }
    return true;
  }

  void modeClosed() override { window.reset(); }

  std::function<void(const GraphicsKit&)> waitObserver;

  // What every wait for the user does first: the output is complete, the
  // screen is shown, and a snapshot records it.
  void beforeWait() {
    std::fflush(stdout);
    if (window) {
      window->pollEvents();
      window->present();
    }
    takeSnapshot();
    if (waitObserver && kit.inGraphicsMode()) waitObserver(kit);
  }

  void takeSnapshot() {
    if (!settings.snapshotDir || !kit.inGraphicsMode()) return;
    ++snapshotNumber;
    char name[32];
    std::snprintf(name, sizeof name, "/screen-%04d.png", snapshotNumber);
    std::string error;
    if (!writeIndexedPng(*settings.snapshotDir + name, kit.screen(), kit.shownColours(), error))
      std::fprintf(stderr, "DUOVIEWSNAPSHOTS: %s\n", error.c_str());
  }

  int nextKeyCode() {
    if (fileKeys) {
      if (window && window->closed()) return windowClosed;
      return fileKeys->next();
    }
    if (window) return window->waitKeyCode();
    // A window display without an open window has no keyboard.
    return escapeCode;
  }

  // While a line is read from standard input, the window stays alive.
  bool waitForStdin(int fd) {
    for (;;) {
      pollfd watch{fd, POLLIN, 0};
      if (::poll(&watch, 1, 25) != 0) return true;
      window->pollEvents();
      if (window->closed()) return false;
    }
  }

  Settings settings;
  std::string windowTitle;
  GraphicsKit kit;
  std::optional<FileKeySource> fileKeys;  // the key file, or the empty stream of a headless run
  std::unique_ptr<SdlWindow> window;      // while a mode is open in the window display
  bool windowFailed = false;
  bool userClosedWindow = false;  // every later read reports it
  bool secondCodeDue = false;     // the last code was the 0 of an extended key
  int snapshotNumber = 0;
  StdinLineReader stdinLines;
  WindowLineEditor typedLines;
};

std::unique_ptr<Platform> Platform::create(const Settings& settings, std::string windowTitle, std::string& error) {
  auto impl = std::make_unique<Impl>(settings, std::move(windowTitle));
  if (settings.keysFile) {
    std::string reason;
    auto bytes = readWholeFile(*settings.keysFile, reason);
    if (!bytes) {
      error = "DUOVIEWKEYS: cannot read " + *settings.keysFile + ": " + reason;
      return nullptr;
    }
    impl->fileKeys.emplace(std::move(*bytes));
  } else if (settings.display == DisplayKind::headless) {
    impl->fileKeys.emplace(std::string());
  }
  if (settings.snapshotDir && !prepareSnapshotDir(*settings.snapshotDir, error)) return nullptr;
  impl->kit.setObserver(impl.get());
  return std::unique_ptr<Platform>(new Platform(std::move(impl)));
}

Platform::Platform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Platform::~Platform() {
  std::fflush(stdout);
  impl_->kit.setObserver(nullptr);
}

GraphicsKit& Platform::kit() { return impl_->kit; }

void Platform::setWaitObserver(std::function<void(const GraphicsKit&)> observer) {
  impl_->waitObserver = std::move(observer);
}

void Platform::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (impl_->kit.inGraphicsMode()) impl_->kit.drawConsoleText(text);
}

void Platform::flush() { std::fflush(stdout); }

int Platform::readKeyCode() {
  Impl& machine = *impl_;
  if (machine.userClosedWindow) return windowClosed;
  // The scan code of an extended key is already there: no new wait.
  const bool newWait = !machine.secondCodeDue;
  if (newWait)
    machine.beforeWait();
  else
    std::fflush(stdout);
  const int code = machine.nextKeyCode();
  if (code == windowClosed) machine.userClosedWindow = true;
  machine.secondCodeDue = newWait && code == 0;
  return code;
}

std::optional<std::string> Platform::readLine(std::size_t maxChars) {
  Impl& machine = *impl_;
  if (machine.userClosedWindow) return std::nullopt;
  machine.secondCodeDue = false;
  machine.beforeWait();
  std::optional<std::string> line;
  if (machine.window && ::isatty(0))
    line = machine.typedLines.readLine(*machine.window, machine.kit, maxChars);
  else if (machine.window)
    line = machine.stdinLines.readLine(maxChars, [&machine](int fd) { return machine.waitForStdin(fd); });
  else
    line = machine.stdinLines.readLine(maxChars);
  if (!line) machine.userClosedWindow = true;
  return line;
}

}  // namespace platform
