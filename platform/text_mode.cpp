/*
 * Filters input in place, one chunk at a time, dropping carriage returns and ending at the first
 * Ctrl-Z; position_ and end_ bound the bytes that remain.
 */
#include "platform/text_mode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

TextModeReader::TextModeReader(int fd, std::size_t chunkSize) : fd_(fd), buffer_(chunkSize) {}

TextModeReader::TextModeReader(std::string_view bytes) : buffer_(bytes.begin(), bytes.end()) {
  filterChunk(buffer_.size());
}

void TextModeReader::filterChunk(std::size_t count) {
  const auto first = buffer_.begin();
  auto last = first + static_cast<std::ptrdiff_t>(count);
  const auto stop = std::find(first, last, static_cast<char>(ctrlZCode));
  if (stop != last) {
    last = stop;
    fd_ = -1;  // the input ends here, whatever follows
  }
  last = std::remove(first, last, '\r');
  position_ = 0;
  end_ = static_cast<std::size_t>(last - first);
}

int TextModeReader::refill() {
  while (fd_ >= 0) {
    // Giving up leaves fd_ as it is for a later call, unlike an end or an error, which sets it to
    // -1.
    if (wait_ && !wait_(fd_)) return gaveUp;
    const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count < 0) readError_ = errno;
      fd_ = -1;
      break;
    }
    filterChunk(static_cast<std::size_t>(count));
    // A chunk of only carriage returns filters to nothing but is no end, so read on.
    if (end_ > 0) return 0;
  }
  position_ = end_ = 0;
  return endOfInput;
}

}  // namespace platform
