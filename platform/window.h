// The window as the rest of the platform sees it. The SDL code behind it is
// a module loaded only when a window is wanted, so that a run without one
// never loads SDL and the libraries it pulls in.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics.h"
#include "platform/stereo_layout.h"

namespace platform {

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

  // While on, keypad keys give the text they type (NumLock digits into an
  // answer line) instead of their scan codes.
  virtual void setLineMode(bool on) = 0;
};

// Loads the window module (once) and opens a window for a `width` x
// `height` screen of `kit`, presented in `layout`. Null with a one-line
// `error` when the module cannot be loaded, or SDL cannot start or cannot
// open a window.
std::unique_ptr<Window> openWindow(const GraphicsKit& kit, const std::string& title, int width, int height,
                                   StereoLayout layout, std::string& error);

// The module's entry point, looked up by this name. The module and the
// program are built together, so C++ types may cross.
using OpenWindowEntry = Window* (*)(const GraphicsKit& kit, const std::string& title, int width, int height,
                                    StereoLayout layout, std::string& error);
inline constexpr const char* openWindowEntryName = "duoview_open_window";

}  // namespace platform
