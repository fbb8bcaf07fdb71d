// Answer lines as the console's line input took them: from standard input
// in text mode (see text_mode.h), or typed into the window.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/text_mode.h"

namespace platform {

class GraphicsKit;
class Window;

class StdinLineReader {
 public:
  // Called before each read that would block; returns once `fd` may be
  // read, or false to give the line up (the user closed the window).
  using WaitForInput = TextModeReader::WaitForInput;

  explicit StdinLineReader(int fd = 0) : input_(fd, chunkSize) {}

  // Characters up to the line end (consumed, not stored) or until
  // `maxChars` are stored; the rest of a longer line stays for the next
  // call. At the end of input the characters read so far form the line;
  // every later call returns "" at once. A closed or unreadable fd 0 is
  // treated like the end of the input. Nothing when `wait` gave up.
  std::optional<std::string> readLine(std::size_t maxChars, const WaitForInput& wait = {});

 private:
  static constexpr std::size_t chunkSize = 4096;

  TextModeReader input_;
};

// A line typed into the window, echoed and edited on the screen as the
// console's line input did it: up to a console line, Backspace erasing,
// Esc clearing it, Enter ending it. The finished line is also written to
// standard output with its line end, as a console shows what was typed.
class WindowLineEditor {
 public:
  // Up to `maxChars` characters of the typed line; its line end is taken
  // only when it comes before the limit, so a longer line leaves its rest,
  // line end included, for the next call, which then types nothing new.
  // Nothing when the window was closed before Enter.
  // Nothing as well when Ctrl-C was pressed: breakPressed() tells.
  std::optional<std::string> readLine(Window& window, GraphicsKit& kit, std::size_t maxChars);

  bool breakPressed() const { return breakPressed_; }

 private:
  static constexpr std::size_t consoleLineLength = 127;  // what a console input line holds

  // The line as the user typed it, edited on the screen; nothing when the
  // window was closed or Ctrl-C pressed first.
  std::optional<std::string> typeLine(Window& window, GraphicsKit& kit);

  std::string pending_;  // what the last reads left of the typed line, line end included
  bool breakPressed_ = false;
};

}  // namespace platform
