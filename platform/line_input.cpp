#include "platform/line_input.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/console_codes.h"
#include "platform/graphics.h"
#include "platform/sdl_window.h"

namespace platform {

namespace {

constexpr char ctrlZ = 26;  // ends a text-mode input

}  // namespace

int StdinLineReader::nextByte(const WaitForInput& wait) {
  while (!ended_) {
    if (position_ < buffer_.size()) {
      const char byte = buffer_[position_++];
      if (byte == '\r') continue;
      if (byte == ctrlZ) {
        ended_ = true;
        break;
      }
      return static_cast<unsigned char>(byte);
    }
    if (wait && !wait(fd_)) return gaveUp;
    buffer_.resize(4096);
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) {
      buffer_.clear();
      position_ = 0;
      continue;
    }
    // A closed or unreadable fd 0 is treated like the end of the input.
    buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    position_ = 0;
    if (got <= 0) ended_ = true;
  }
  return endOfInput;
}

std::optional<std::string> StdinLineReader::readLine(std::size_t maxChars, const WaitForInput& wait) {
  std::string line;
  while (line.size() < maxChars) {
    const int byte = nextByte(wait);
    if (byte == gaveUp) return std::nullopt;
    if (byte == endOfInput || byte == '\n') break;
    line.push_back(static_cast<char>(byte));
  }
  return line;
}

std::optional<std::string> WindowLineEditor::typeLine(SdlWindow& window, GraphicsKit& kit) {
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
    if (code == backspaceCode) {
      if (line.empty()) continue;
      line.pop_back();
      kit.drawConsoleText("\b \b");
    } else if (code >= ' ' && code != deleteCode && line.size() < consoleLineLength) {
      line.push_back(static_cast<char>(code));
      kit.drawConsoleText(std::string_view(&line.back(), 1));
    } else {
      continue;
    }
    window.present();
  }
  window.setLineMode(false);
  if (!entered) return std::nullopt;
  return line;
}

std::optional<std::string> WindowLineEditor::readLine(SdlWindow& window, GraphicsKit& kit, std::size_t maxChars) {
  if (pending_.empty()) {
    const auto typed = typeLine(window, kit);
    if (!typed) return std::nullopt;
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
