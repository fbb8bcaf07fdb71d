// Answer lines from standard input, read through our own buffer on fd 0 the
// way the DOS console's text mode delivered them: carriage returns dropped,
// Ctrl-Z ends the input, and once the input has ended it stays ended.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class StdinLineReader {
 public:
  // Called before each read that would block; returns once `fd` may be
  // read, or false to give the line up (the user closed the window).
  using WaitForInput = std::function<bool(int fd)>;

  explicit StdinLineReader(int fd = 0) : fd_(fd) {}

  // Characters up to the line end (consumed, not stored) or until
  // `maxChars` are stored; the rest of a longer line stays for the next
  // call. At the end of input the characters read so far form the line;
  // every later call returns "" at once. Nothing when `wait` gave up.
  std::optional<std::string> readLine(std::size_t maxChars, const WaitForInput& wait = {});

  bool atEnd() const { return ended_; }

 private:
  static constexpr int endOfInput = -1;
  static constexpr int gaveUp = -2;

  // The next byte of the input, endOfInput or gaveUp.
  int nextByte(const WaitForInput& wait);

  int fd_;
  bool ended_ = false;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
};

}  // namespace platform
