// Input read the way the old platform's text mode read it: carriage-return
// bytes vanish wherever they stand, a Ctrl-Z byte ends the input (nothing
// after it is ever delivered), interrupted reads are retried, and once the
// input has ended it stays ended. The figure and colour files, loopgen's
// answers and the viewer's answer lines are all read through this one
// reader; it has no SDL or libpng and is a library of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/base/console_codes.h"

namespace platform {

class TextModeReader {
 public:
  static constexpr int endOfInput = -1;
  static constexpr int gaveUp = -2;  // the wait gave up; the input has not ended

  // Called before each read of the file descriptor that could block;
  // returns once it may be read, or false to give the read up.
  using WaitForInput = std::function<bool(int fd)>;

  // Reads `fd` (not owned, not closed) in chunks of up to `chunkSize`
  // bytes. One read takes what is there, so input on a pipe or a terminal
  // is delivered without waiting for more than it needs.
  TextModeReader(int fd, std::size_t chunkSize);
  // Takes a copy of the bytes (tests, fuzzing, in-memory input).
  explicit TextModeReader(std::string_view bytes);

  TextModeReader(const TextModeReader&) = delete;
  TextModeReader& operator=(const TextModeReader&) = delete;

  // Used by the reads from now on; empty: reads block.
  void setWaitForInput(WaitForInput wait) { wait_ = std::move(wait); }

  // Next byte 0..255, endOfInput, or gaveUp; peek leaves it in place.
  int peek() {
    if (position_ == end_) {
      const int refilled = refill();
      if (refilled < 0) return refilled;
    }
    return static_cast<unsigned char>(buffer_[position_]);
  }
  int get() {
    const int byte = peek();
    if (byte >= 0) ++position_;
    return byte;
  }

  // The bytes already read and filtered that no get has taken yet, for a
  // reader that scans ahead; take(count) then consumes count of them.
  std::string_view buffered() const { return {buffer_.get() + position_, end_ - position_}; }
  void take(std::size_t count) { position_ += count; }

  // After endOfInput: 0 when the input really ended (its end, or a
  // Ctrl-Z), else the errno of the read that failed, which ended it too.
  int readError() const { return readError_; }

  // Where the next byte stands among the bytes delivered so far (so
  // without the carriage returns): its line and its byte in that line,
  // both counted from 1. For messages that point at a mistake.
  struct Place {
    std::size_t line = 1;
    std::size_t byte = 1;
  };
  Place place() const;

 private:
  // Makes bytes available; 0 when there are some, else endOfInput or gaveUp.
  int refill();
  // Applies the text-mode rules to `count` freshly read bytes, into buffer_.
  void filterChunk(const char* from, std::size_t count);

  // Counts the line ends of the chunk that is used up, for place().
  void countPassedChunk();

  int fd_ = -1;  // -1 once the source has nothing more to give
  int readError_ = 0;
  std::size_t passedLines_ = 0;      // line ends in the chunks used up
  std::size_t passedLineBytes_ = 0;  // bytes of the current line in those chunks
  WaitForInput wait_;
  // Bytes as read, and as delivered. Neither is zeroed: a small file
  // touches only the pages it fills.
  std::size_t chunkSize_ = 0;
  std::unique_ptr<char[]> read_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::size_t chunkLineEnds_ = 0;  // line ends among buffer_'s end_ bytes
};

}  // namespace platform
