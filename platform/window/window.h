// The window as the rest of the platform sees it. The SDL code behind it is
// a module loaded only when a window is wanted, so that a run without one
// never loads SDL and the libraries it pulls in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/screen/graphics.h"
#include "platform/screen/picture_scaling.h"
#include "platform/screen/stereo_layout.h"

namespace platform {

// How the window presents and what the mouse does; chosen by the settings.
struct WindowOptions {
  StereoLayout stereo = StereoLayout::anaglyph;
  PictureColours colours = PictureColours::neutral;  // of the pictures when the layout separates them
  ScaleMode scale = ScaleMode::integer;
  bool mouse = true;  // drags, the wheel and double clicks give view keys
};

class Window {
 public:
  virtual ~Window() = default;

  // Shows the kit's screen as it stands, laid out as the window's layout
  // says, through its shown colours.
  virtual void present() = 0;

  // The next key code (0..255; an extended key is 0 and then its scan code)
  // or windowClosed (for good, once the window was closed). Waits for it;
  // meanwhile an exposed or resized window is presented again.
  virtual int waitKeyCode() = 0;

  // Handles the events already waiting without blocking: presents again
  // if needed, keeps keys for later, notes a close.
  virtual void pollEvents() = 0;

  virtual bool closed() const = 0;

  // While on, an answer is being typed: keypad keys give the text they
  // type (NumLock digits), a text cursor blinks at the console's text
  // position, and the mouse gives no keys.
  virtual void setLineMode(bool on) = 0;

  // Whether the mouse may give keys now (not while the key help shows).
  virtual void setPointerKeys(bool on) = 0;

  virtual void setTitle(const std::string& title) = 0;

  // Called when the user asks for a screenshot (PrintScreen or F12), which
  // is never a key.
  virtual void onScreenshotKey(std::function<void()> handler) = 0;

  // Shows `line` over the picture for `milliseconds`, in the window only
  // (never on the screen the snapshots take); a new line replaces the last.
  virtual void showNotice(const std::string& line, int milliseconds) = 0;

  // Called with the first file of each drop of files on the window.
  virtual void onFileDropped(std::function<void(const std::string&)> handler) = 0;

  // While on, waitKeyCode also returns, with figureRequested, once a file
  // was dropped or `descriptor` (when not -1) can be read; off, drops are
  // still handed to the handler and the descriptor is not looked at.
  virtual void interruptWaits(bool on, int descriptor) = 0;
};

// Loads the window module (once) and opens a window for a `width` x
// `height` screen of `kit`, presented as `options` say. Null with a one-line
// `error` when the module cannot be loaded, or SDL cannot start or cannot
// open a window.
std::unique_ptr<Window> openWindow(const GraphicsKit& kit, const std::string& title, int width, int height,
                                   const WindowOptions& options, std::string& error);

// Shows `text` in a small window called `title`, with one button, and waits
// until the user closes it. False with a one-line `error` when no window can
// be shown (no display, no module).
bool showMessageWindow(const std::string& title, const std::string& text, std::string& error);

// The module's entry points, looked up by these names. The module and the
// program are built together, so C++ types may cross.
using OpenWindowEntry = Window* (*)(const GraphicsKit& kit, const std::string& title, int width, int height,
                                    const WindowOptions& options, std::string& error);
inline constexpr const char* openWindowEntryName = "duoview_open_window";
using ShowMessageEntry = bool (*)(const std::string& title, const std::string& text, std::string& error);
inline constexpr const char* showMessageEntryName = "duoview_show_message";

}  // namespace platform
