#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"
#include "platform/display_loss.h"
#include "platform/file_watch.h"
#include "platform/files/gif_recorder.h"
#include "platform/files/png_snapshot.h"
#include "platform/key_source.h"
#include "platform/line_input.h"
#include "platform/window/window.h"

namespace platform {

namespace {

// The name of picture `number` of a series: "screen-" and four digits,
// wider past 9999.
std::string numberedName(std::string_view prefix, long number) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%04ld", number);
  return std::string(prefix) + digits + ".png";
}

std::string snapshotName(long number) { return numberedName("screen-", number); }

// The series a directory holds: the snapshots, or the stereo pairs' three.
constexpr std::string_view snapshotSeries[] = {"screen-"};
constexpr std::string_view pairSeries[] = {"left-", "right-", "pair-"};

// Whether `name` is exactly a name numberedName gives for one of `series`.
bool isNumberedName(const char* name, std::span<const std::string_view> series) {
  const std::string_view text(name);
  constexpr std::string_view suffix = ".png";
  for (const std::string_view prefix : series) {
    if (!text.starts_with(prefix) || !text.ends_with(suffix)) continue;
    const std::string_view digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 10) return false;
    long number = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + (c - '0');
    }
    return number >= 1 && numberedName(prefix, number) == text;
  }
  return false;
}

// Removes the pictures an earlier run left, so the directory holds only
// this run's: regular files with exactly our names, nothing else, and a
// symlink of such a name is left alone, as is what it points to.
bool removeOldPictures(const std::string& setting, int dirFd, const std::string& dir,
                       std::span<const std::string_view> series, std::string& error) {
  const int listFd = ::dup(dirFd);
  DIR* listing = listFd < 0 ? nullptr : ::fdopendir(listFd);
  if (listing == nullptr) {
    error = setting + ": cannot read directory " + shownValue(dir) + ": " + std::strerror(errno);
    if (listFd >= 0) ::close(listFd);
    return false;
  }
  bool removed = true;
  while (const dirent* entry = ::readdir(listing)) {
    if (!isNumberedName(entry->d_name, series)) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlinkat(dirFd, entry->d_name, 0) != 0 && errno != ENOENT) {
      error = setting + ": cannot remove the earlier " + shownValue(dir + "/" + entry->d_name) + ": " +
              std::strerror(errno);
      removed = false;
      break;
    }
  }
  ::closedir(listing);
  return removed;
}

// Makes the directory (and its parents) if needed, opens it once for the
// whole run (every picture goes where it was then, even if the name is
// later swapped for a link) and checks that a file can be created in it, so
// a bad setting fails at start and not at the first picture; then clears
// out an earlier run's pictures of `series`. The directory's descriptor, or -1.
int preparePictureDir(const std::string& setting, const std::string& dir, std::span<const std::string_view> series,
                      std::string& error) {
  std::error_code failure;
  std::filesystem::create_directories(dir, failure);
  if (failure) {
    error = setting + ": cannot create directory " + shownValue(dir) + ": " + failure.message();
    return -1;
  }
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    error = setting + ": cannot read directory " + shownValue(dir) + ": " + std::strerror(errno);
    return -1;
  }
  // The trial is an unfinished file like any other: a kill takes it along.
  std::string reason;
  auto trial = AtomicFile::beginAt(dirFd, "duoview-write-check", dir, AtomicFile::Name::own, reason);
  if (!trial) {
    error = setting + ": cannot write into " + shownValue(dir) + ": " + std::strerror(errno);
    ::close(dirFd);
    return -1;
  }
  trial->abandon();
  if (!removeOldPictures(setting, dirFd, dir, series, error)) {
    ::close(dirFd);
    return -1;
  }
  return dirFd;
}

// How long a notice over the picture stays: long enough to read a path.
constexpr int noticeMilliseconds = 4000;
constexpr int screenshotNoticeMilliseconds = 2000;

constexpr int breakExitCode = 255;  // what a break at a console prompt ended a program with

// A script feeding answers: a pipe, a socket or a file. A terminal,
// /dev/null, another device or a closed standard input means the user is
// at the window.
bool stdinAnswers() {
  struct stat status {};
  if (::fstat(0, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode);
}

}  // namespace

struct Platform::Impl final : ScreenObserver {
  explicit Impl(const Settings& chosen) : settings(chosen), kit(chosen.adapter) {}
  ~Impl() override {
    for (const int fd : {snapshotDirFd, pairDirFd})
      if (fd >= 0) ::close(fd);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  bool modeOpened(int width, int height) override {
    if (settings.display == DisplayKind::headless) return true;
    // The kit tries a second mode after a failure; one explanation is enough.
    if (windowFailed) return false;
    std::string error;
    window = openWindow(kit, windowTitle, width, height,
                        WindowOptions{settings.stereo, settings.stereoColours, settings.scale, settings.mouse}, error);
    if (!window) {
      windowFailed = true;
      writeErrorLine(programName, error + "; DUOVIEWDISPLAY=headless runs without a window");
      return false;
    }
    endCleanlyWhenTheDisplayIsLost();
    window->onScreenshotKey([this] { saveScreenshot(); });
    window->onFileDropped([this](const std::string& path) {
      droppedFile = FigureRequest{path, FigureRequest::Why::dropped};
    });
    window->setPointerKeys(pointerKeys);
    return true;
  }

  // The screen as it stands, under the next free duoview-NNNN.png.
  void saveScreenshot() {
    if (!kit.inGraphicsMode()) return;
    const int directoryFd = snapshotDirFd >= 0 ? snapshotDirFd : AT_FDCWD;
    std::string name;
    do {
      char text[32];
      std::snprintf(text, sizeof text, "duoview-%04d.png", ++screenshotNumber);
      name = text;
    } while (::faccessat(directoryFd, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0);
    const std::string path = settings.snapshotDir ? *settings.snapshotDir + "/" + name : name;
    std::string error;
    // A failed screenshot is reported and the session goes on: unlike the
    // snapshots, no script depends on it.
    // Confirmed over the picture too: a viewer opened from the file manager
    // has no standard error to look at.
    const std::string line =
        writeIndexedPngAt(directoryFd, name, path, AtomicFile::Name::own, kit.screen(), kit.shownColours(), error)
            ? "screenshot saved as " + shownValue(path)
            : "no screenshot: " + error;
    writeErrorLine(programName, line);
    if (window) window->showNotice(line, screenshotNoticeMilliseconds);
  }

  // Whether a figure request is due now; reads the watch's events.
  bool figureRequestDue() {
    if (figureWatch.changed()) rewriteDue = true;
    return droppedFile.has_value() || rewriteDue;
  }

  void modeClosed() override { window.reset(); }

  std::function<void(const GraphicsKit&)> waitObserver;

  // What every wait for the user does first: the output is complete, the
  // screen is shown, and a snapshot records it. False when the machine
  // failed and the session must end.
  bool beforeWait() {
    std::fflush(stdout);
    if (window) {
      window->pollEvents();
      window->present();
    }
    if (!takeSnapshot() || !writePair()) return false;
    if (recorder && kit.inGraphicsMode()) {
      std::string error;
      if (!recorder->record(kit.screen(), kit.shownColours(), error)) {
        failure = error;
        return false;
      }
    }
    if (waitObserver && kit.inGraphicsMode()) waitObserver(kit);
    return true;
  }

  // A snapshot that cannot be written ends the session: a script reading
  // the directory must not find a gap or a stale file where a frame was due.
  bool takeSnapshot() {
    if (!settings.snapshotDir || !kit.inGraphicsMode()) return true;
    ++snapshotNumber;
    std::string error;
    const std::string name = snapshotName(snapshotNumber);
    if (writeIndexedPngAt(snapshotDirFd, name, *settings.snapshotDir + "/" + name, AtomicFile::Name::own, kit.screen(),
                          kit.shownColours(), error))
      return true;
    failure = error;
    return false;
  }

  // The stereo pair of the same wait: the left and the right picture, then
  // both side by side (left on the left), in the pictures' colours. Like a
  // snapshot, a pair that cannot be written ends the session.
  bool writePair() {
    if (!settings.pairDir || !kit.inGraphicsMode()) return true;
    ++pairNumber;
    const struct {
      std::string_view series;
      StereoLayout layout;
    } pictures[] = {{pairSeries[0], StereoLayout::left},
                    {pairSeries[1], StereoLayout::right},
                    {pairSeries[2], StereoLayout::sideBySide}};
    for (const auto& picture : pictures) {
      composeLayout(picture.layout, kit.screen(), kit.shownColours(), settings.stereoColours, Eye::left, pairPicture);
      std::string error;
      const std::string name = numberedName(picture.series, pairNumber);
      if (!writeIndexedPngAt(pairDirFd, name, *settings.pairDir + "/" + name, AtomicFile::Name::own, pairPicture,
                             error)) {
        failure = error;
        return false;
      }
    }
    return true;
  }

  int nextKeyCode() {
    if (fileKeys) {
      if (window && window->closed()) return windowClosed;
      const int code = fileKeys->next();
      if (code != FileKeySource::readFailed) return code;
      failure = "DUOVIEWKEYS: cannot read " + shownValue(settings.keysFile.value_or("")) + ": " +
                std::strerror(fileKeys->error());
      return windowClosed;
    }
    if (window) {
      for (;;) {
        window->interruptWaits(acceptingRequests, acceptingRequests ? figureWatch.descriptor() : -1);
        const int code = window->waitKeyCode();
        window->interruptWaits(false, -1);
        // Another file of the watched directory changed: wait on.
        if (code == figureRequested && !figureRequestDue()) continue;
        return code;
      }
    }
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
  std::string programName = "duoview";  // of the lines on standard error
  std::string windowTitle;
  GraphicsKit kit;
  std::unique_ptr<FileKeySource> fileKeys;  // the key file, or the empty stream of a headless run
  std::unique_ptr<Window> window;           // while a mode is open in the window display
  std::unique_ptr<GifRecorder> recorder;    // with DUOVIEWRECORD, until finish()
  bool windowFailed = false;
  bool pointerKeys = true;
  bool userClosedWindow = false;  // every later read reports it
  bool secondCodeDue = false;     // the last code was the 0 of an extended key
  long snapshotNumber = 0;
  long pairNumber = 0;
  int snapshotDirFd = -1;  // the picture directories, each opened once, when set
  int pairDirFd = -1;
  LayoutImage pairPicture;             // reused for each picture of a pair
  std::optional<std::string> failure;  // why the machine stopped, once it did
  int screenshotNumber = 0;            // the last one taken or found taken
  StdinLineReader stdinLines;
  WindowLineEditor typedLines;
  FileWatch figureWatch;                     // with DUOVIEWWATCH, the figure's file
  bool rewriteDue = false;                   // the watched file changed since it was last loaded
  std::optional<FigureRequest> droppedFile;  // the latest drop not yet taken
  bool acceptingRequests = false;
};

std::unique_ptr<Platform> Platform::create(const Settings& settings, std::string& error) {
  auto impl = std::make_unique<Impl>(settings);
  if (settings.keysFile) {
    std::string reason;
    impl->fileKeys = FileKeySource::open(*settings.keysFile, reason);
    if (!impl->fileKeys) {
      error = "DUOVIEWKEYS: cannot read " + shownValue(*settings.keysFile) + ": " + reason;
      return nullptr;
    }
  } else if (settings.display == DisplayKind::headless) {
    impl->fileKeys = std::make_unique<FileKeySource>(std::string());
  }
  // A kill in the middle of a picture leaves no unfinished file.
  if (settings.snapshotDir || settings.pairDir) removeUnfinishedFilesAtSignals();
  if (settings.snapshotDir) {
    impl->snapshotDirFd = preparePictureDir("DUOVIEWSNAPSHOTS", *settings.snapshotDir, snapshotSeries, error);
    if (impl->snapshotDirFd < 0) return nullptr;
  }
  if (settings.pairDir) {
    impl->pairDirFd = preparePictureDir("DUOVIEWPAIR", *settings.pairDir, pairSeries, error);
    if (impl->pairDirFd < 0) return nullptr;
  }
  if (settings.recordFile) {
    impl->recorder = GifRecorder::start({*settings.recordFile, settings.recordDelayHundredths, settings.recordSkipSame,
                                         settings.stereo, settings.stereoColours},
                                        error);
    if (!impl->recorder) return nullptr;
  }
  impl->kit.setObserver(impl.get());
  return std::unique_ptr<Platform>(new Platform(std::move(impl)));
}

Platform::Platform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Platform::~Platform() {
  std::fflush(stdout);
  impl_->kit.setObserver(nullptr);
}

GraphicsKit& Platform::kit() { return impl_->kit; }

bool Platform::finish(std::string& error) {
  if (!impl_->recorder) return true;
  const bool written = impl_->recorder->finish(error);
  impl_->recorder.reset();
  return written;
}

void Platform::setWaitObserver(std::function<void(const GraphicsKit&)> observer) {
  impl_->waitObserver = std::move(observer);
}

void Platform::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (impl_->kit.inGraphicsMode()) impl_->kit.drawConsoleText(text);
}

void Platform::flush() { std::fflush(stdout); }

const std::optional<std::string>& Platform::failure() const { return impl_->failure; }
void Platform::setProgramName(std::string name) { impl_->programName = std::move(name); }

void Platform::setWindowTitle(const std::string& title) {
  if (impl_->windowTitle == title) return;
  impl_->windowTitle = title;
  if (impl_->window) impl_->window->setTitle(title);
}

bool Platform::watchFigure(const std::string& path, std::string& error) {
  if (!impl_->settings.watch) return true;
  impl_->rewriteDue = false;
  return impl_->figureWatch.start(path, error);
}

void Platform::acceptFigureRequests(bool on) { impl_->acceptingRequests = on; }

std::optional<FigureRequest> Platform::takeFigureRequest() {
  Impl& machine = *impl_;
  if (!machine.figureRequestDue()) return std::nullopt;
  // A drop replaces the figure, and with it what a rewrite would reload.
  if (machine.droppedFile) {
    FigureRequest request = *machine.droppedFile;
    machine.droppedFile.reset();
    machine.rewriteDue = false;
    return request;
  }
  machine.rewriteDue = false;
  return FigureRequest{machine.figureWatch.path(), FigureRequest::Why::rewritten};
}

void Platform::showNotice(const std::string& line) {
  if (impl_->window) impl_->window->showNotice(line, noticeMilliseconds);
}

void Platform::allowPointerKeys(bool on) {
  impl_->pointerKeys = on;
  if (impl_->window) impl_->window->setPointerKeys(on);
}

int Platform::readKeyCode() {
  Impl& machine = *impl_;
  if (machine.userClosedWindow) return windowClosed;
  // The scan code of an extended key is already there: no new wait.
  const bool newWait = !machine.secondCodeDue;
  if (newWait && !machine.beforeWait()) {
    machine.userClosedWindow = true;
    return windowClosed;
  }
  if (!newWait) std::fflush(stdout);
  const int code = machine.nextKeyCode();
  if (code == windowClosed) machine.userClosedWindow = true;
  machine.secondCodeDue = newWait && code == 0;
  return code;
}

std::optional<std::string> Platform::readLine(std::size_t maxChars) {
  Impl& machine = *impl_;
  if (machine.userClosedWindow) return std::nullopt;
  machine.secondCodeDue = false;
  if (!machine.beforeWait()) {
    machine.userClosedWindow = true;
    return std::nullopt;
  }
  std::optional<std::string> line;
  if (machine.window && !stdinAnswers()) {
    line = machine.typedLines.readLine(*machine.window, machine.kit, maxChars);
    if (machine.typedLines.breakPressed()) {
      // An interrupted run: a recording under way leaves no file (exit()
      // runs no destructor of ours).
      machine.recorder.reset();
      machine.kit.closegraph();
      std::exit(breakExitCode);
    }
  } else if (machine.window)
    line = machine.stdinLines.readLine(maxChars, [&machine](int fd) { return machine.waitForStdin(fd); });
  else
    line = machine.stdinLines.readLine(maxChars);
  if (!line) machine.userClosedWindow = true;
  return line;
}

}  // namespace platform
