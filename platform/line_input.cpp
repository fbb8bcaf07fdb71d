#include "platform/line_input.h"

#include <unistd.h>

#include <cerrno>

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

}  // namespace platform
