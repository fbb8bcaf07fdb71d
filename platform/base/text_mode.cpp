#include "platform/base/text_mode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace platform {

TextModeReader::TextModeReader(int fd, std::size_t chunkSize) : fd_(fd), buffer_(chunkSize) {}

TextModeReader::TextModeReader(std::string_view bytes) : buffer_(bytes.begin(), bytes.end()) {
  filterChunk(buffer_.size());
}

void TextModeReader::filterChunk(std::size_t count) {
  position_ = 0;
  end_ = 0;
  if (count == 0) return;  // an empty buffer may have no storage to search
  char* const first = buffer_.data();
  char* last = first + count;
  if (auto* stop = static_cast<char*>(std::memchr(first, ctrlZCode, count)); stop != nullptr) {
    last = stop;
    fd_ = -1;  // the input ends here, whatever follows
  }
  // The runs between carriage returns move down over them; memchr finds
  // the returns far faster than a loop over every byte.
  if (auto* out = static_cast<char*>(std::memchr(first, '\r', static_cast<std::size_t>(last - first)));
      out != nullptr) {
    for (char* from = out + 1; from < last;) {
      auto* runEnd = static_cast<char*>(std::memchr(from, '\r', static_cast<std::size_t>(last - from)));
      if (runEnd == nullptr) runEnd = last;
      std::memmove(out, from, static_cast<std::size_t>(runEnd - from));
      out += runEnd - from;
      from = runEnd + 1;
    }
    last = out;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(last - first);
}

void TextModeReader::countPassedChunk() {
  const auto first = buffer_.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(end_);
  const auto lineEnds = static_cast<std::size_t>(std::count(first, last, '\n'));
  if (lineEnds == 0) {
    passedLineBytes_ += end_;
  } else {
    passedLines_ += lineEnds;
    passedLineBytes_ = static_cast<std::size_t>(
        last - std::find(std::make_reverse_iterator(last), std::make_reverse_iterator(first), '\n').base());
  }
  position_ = end_ = 0;
}

TextModeReader::Place TextModeReader::place() const {
  const auto first = buffer_.begin();
  const auto here = first + static_cast<std::ptrdiff_t>(position_);
  const auto lineEnds = static_cast<std::size_t>(std::count(first, here, '\n'));
  if (lineEnds == 0) return {passedLines_ + 1, passedLineBytes_ + position_ + 1};
  const auto lineStart = std::find(std::make_reverse_iterator(here), std::make_reverse_iterator(first), '\n').base();
  return {passedLines_ + lineEnds + 1, static_cast<std::size_t>(here - lineStart) + 1};
}

int TextModeReader::refill() {
  countPassedChunk();
  while (fd_ >= 0) {
    if (wait_ && !wait_(fd_)) return gaveUp;
    const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count < 0) readError_ = errno;
      fd_ = -1;
      break;
    }
    filterChunk(static_cast<std::size_t>(count));
    if (end_ > 0) return 0;
  }
  position_ = end_ = 0;
  return endOfInput;
}

}  // namespace platform
