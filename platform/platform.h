// The machine the viewer runs on: the graphics adapter and kit, the console
// (key input, line input, text output shown also over the graphics) and how
// the screen is presented (an SDL window, or kept in memory), chosen from the
// environment (settings.h). The viewer sees only these headers, graphics.h
// and console_codes.h; none of them brings SDL or libpng, which the seam test in
// tests/seam checks for every file of the viewer, the figure library and
// loopgen.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/console_codes.h"
#include "platform/screen/graphics.h"
#include "platform/screen/picture_scaling.h"
#include "platform/screen/stereo_layout.h"
#include "platform/settings.h"

namespace platform {

// Another figure the user asked for between keys.
struct FigureRequest {
  enum class Why {
    dropped,    // a file dropped on the window: a new figure, the view as at start
    rewritten,  // the watched file changed: the same figure anew, the view kept
  };
  std::string path;
  Why why = Why::dropped;
};

class Platform {
 public:
  // Prepares the machine; nothing is shown until a graphics mode opens.
  // Returns null with a one-line `error` when a setting cannot be honoured
  // (a key file that cannot be read, a snapshot directory that cannot be
  // made or written, a recording that cannot be written).
  static std::unique_ptr<Platform> create(const Settings& settings, std::string& error);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  GraphicsKit& kit();

  // Completes what the run leaves behind: the recording gets its name.
  // False with a one-line `error` when it cannot be written. Without this
  // call an unfinished recording is removed.
  bool finish(std::string& error);

  // Standard output; while graphics are on the text is also drawn over the
  // screen, as the console did.
  void write(std::string_view text);
  void flush();

  // One key code without echo: a character key gives its code, an extended
  // key 0 and then its scan code (set 1), two calls. Waits for a key.
  // Returns 0..255, or `windowClosed`. When the key file is exhausted
  // every call returns escapeCode.
  int readKeyCode();

  // One answer line: characters up to the line end (consumed, not stored)
  // or until `maxChars` are stored (the rest stays for the next read). At
  // the end of input the characters read so far form the line, and every
  // later read returns an empty line at once. Returns nothing when the user
  // closed the window.
  // With a window, the answer comes from standard input when that is a
  // pipe, a socket or a regular file (a script answering); otherwise it is
  // typed into the window, echoed there and, with its line end, on
  // standard output. There Esc clears the typing and Ctrl-C ends the
  // process with exit code 255 once graphics are closed, as a break at the
  // console did.
  std::optional<std::string> readLine(std::size_t maxChars);

  // Why the machine cannot go on (a snapshot or the recording that could not be written), in
  // one line naming the file and the system's reason; nothing while all is
  // well. Once set, every read reports windowClosed.
  const std::optional<std::string>& failure() const;
  // The window's title from now on (empty until set); nothing without a window.
  void setWindowTitle(const std::string& title);

  // The name the platform's own lines on standard error begin with
  // ("duoview" until set).
  void setProgramName(std::string name);

  // Whether the mouse may give keys at the next reads (not at a screen
  // that waits for any key).
  void allowPointerKeys(bool on);

  // With DUOVIEWWATCH=1, the file at `path` is watched from now on (in
  // place of any other): each time it is written and closed, or another
  // file is renamed over it, a request to load it again is due. Without the
  // setting this does nothing. False with a one-line `error` when the
  // watch cannot be set up.
  bool watchFigure(const std::string& path, std::string& error);

  // While on, readKeyCode returns figureRequested as soon as a request is
  // due (in a headless run: due at the wait, never while waiting), and
  // takeFigureRequest() gives it. Off, requests wait; only the latest of
  // each kind is kept.
  void acceptFigureRequests(bool on);
  std::optional<FigureRequest> takeFigureRequest();

  // One line over the window's picture for a few seconds; presentation
  // only, nothing without a window.
  void showNotice(const std::string& line);

  // Called at every wait for input while graphics are on, with the screen
  // the user sees then: for tests and fuzzing that look at every frame.
  void setWaitObserver(std::function<void(const GraphicsKit&)> observer);

 private:
  struct Impl;
  explicit Platform(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
