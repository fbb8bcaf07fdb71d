/*
 * Collects answer lines, either from the bytes of standard input or from keys typed into the
 * window. Both readers hand out at most the number of characters asked for and keep the rest for
 * the next call, one in its input, the other in pending_. An empty optional means the line was
 * given up, while an empty string is still an answer.
 */
#include "platform/line_input.h"

#include <cstdio>
#include <string_view>

#include "platform/base/console_codes.h"
#include "platform/screen/graphics.h"
#include "platform/window/window.h"

namespace platform {

std::optional<std::string> StdinLineReader::readLine(std::size_t maxChars, const WaitForInput& wait) {
  input_.setWaitForInput(wait);
  std::string line;
  // The limit is tested before a byte is taken, so "abc" and its line end read with a limit of 3
  // give "abc", then "" for the line end left behind.
  while (line.size() < maxChars) {
    const int byte = input_.get();
    if (byte == TextModeReader::gaveUp) return std::nullopt;
    if (byte == TextModeReader::endOfInput || byte == '\n') break;
    line.push_back(static_cast<char>(byte));
  }
  return line;
}

std::optional<std::string> WindowLineEditor::typeLine(Window& window, GraphicsKit& kit) {
  window.setLineMode(true);
  std::string line;
  bool entered = false;
  for (;;) {
    int code = window.waitKeyCode();
    // An extended key types nothing; only a close during it counts.
    if (code == 0) code = window.waitKeyCode() == windowClosed ? windowClosed : 0;
    if (code == windowClosed) break;
    if (code == enterCode) {
      kit.drawConsoleText("\n");
      entered = true;
      break;
    }
    if (code == ctrlCCode) {
      breakPressed_ = true;
      break;
    }
    if (code == backspaceCode || code == escapeCode) {
      if (line.empty()) continue;
      const std::size_t erased = code == escapeCode ? line.size() : 1;
      line.resize(line.size() - erased);
      // Step back, blank the character, step back again.
      for (std::size_t i = 0; i < erased; ++i) kit.drawConsoleText("\b \b");
    } else if (code >= ' ' && code != deleteCode && line.size() < consoleLineLength) {
      line.push_back(static_cast<char>(code));
      kit.drawConsoleText(std::string_view(&line.back(), 1));
    } else {
      continue;
    }
    window.present();
  }
  // Each way out of the loop breaks to here, so line mode does not outlast the typing.
  window.setLineMode(false);
  if (!entered) return std::nullopt;
  const std::string echoed = line + '\n';
  std::fwrite(echoed.data(), 1, echoed.size(), stdout);
  std::fflush(stdout);
  return line;
}

std::optional<std::string> WindowLineEditor::readLine(Window& window, GraphicsKit& kit, std::size_t maxChars) {
  if (pending_.empty()) {
    const auto typed = typeLine(window, kit);
    if (!typed) return std::nullopt;
    // With a limit of 3, "hello" gives "hel" now and "lo" at the next call.
    pending_ = *typed + '\n';
  }
  std::string answer;
  std::size_t used = 0;
  while (used < pending_.size() && answer.size() < maxChars) {
    const char c = pending_[used++];
    if (c == '\n') break;
    answer.push_back(c);
  }
  pending_.erase(0, used);
  return answer;
}

}  // namespace platform
