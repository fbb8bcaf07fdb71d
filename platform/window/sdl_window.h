// The SDL2 window that shows the emulated screen, and the keyboard as the
// DOS console delivered it. SDL itself stays inside sdl_window.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/screen/graphics.h"
#include "platform/window/window.h"

namespace platform {

class SdlWindow {
 public:
  // Opens a window for a screen `width` pixels wide of `kit`, shown as a
  // 4:3 picture (or two, as the stereo layout places them) at the largest
  // integer scale that fits the desktop. Null
  // with `error` set (one line) when SDL cannot start or cannot open a
  // window.
  static std::unique_ptr<SdlWindow> open(const GraphicsKit& kit, const std::string& title, int width,
                                         const WindowOptions& options, std::string& error);
  // A small window with `text` and one button, until the user closes it;
  // false with a one-line `error` when SDL cannot show one.
  static bool showMessage(const std::string& title, const std::string& text, std::string& error);

  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Shows the kit's screen as it stands, laid out as the window's layout
  // says, through its shown colours.
  void present();

  // The next key code (0..255; an extended key is 0 and then its scan code)
  // or windowClosed (for good, once the window was closed). Waits for it;
  // meanwhile an exposed or resized window is presented again.
  int waitKeyCode();

  // Handles the events already waiting without blocking: presents again
  // if needed, keeps keys for later, notes a close.
  void pollEvents();

  bool closed() const;

  // While on, an answer is being typed: keypad keys give the text they
  // type (NumLock digits), a text cursor blinks at the console's text
  // position, and the mouse gives no keys.
  void setLineMode(bool on);

  // Whether the mouse may give keys now (not while the key help shows).
  void setPointerKeys(bool on);

  void setTitle(const std::string& title);

  // Called when the user asks for a screenshot (PrintScreen or F12), which
  // is never a key.
  void onScreenshotKey(std::function<void()> handler);

  // As in Window.
  void showNotice(const std::string& line, int milliseconds);
  void onFileDropped(std::function<void(const std::string&)> handler);
  void interruptWaits(bool on, int descriptor);

 private:
  struct State;
  explicit SdlWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
