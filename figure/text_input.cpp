#include "figure/text_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace figure {

std::FILE* openTextFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
constexpr char carriageReturn = '\r';
constexpr char endOfText = 26;  // Ctrl-Z

}  // namespace

TextInput::TextInput(std::FILE* file) : file_(file), buffer_(chunkSize) {}

TextInput::TextInput(std::string_view bytes) : buffer_(bytes.begin(), bytes.end()) { filterChunk(buffer_.size()); }

void TextInput::filterChunk(std::size_t count) {
  const auto first = buffer_.begin();
  auto last = first + static_cast<std::ptrdiff_t>(count);
  const auto stop = std::find(first, last, endOfText);
  if (stop != last) {
    last = stop;
    file_ = nullptr;  // the input ends here, whatever follows in the file
  }
  last = std::remove(first, last, carriageReturn);
  position_ = 0;
  end_ = static_cast<std::size_t>(last - first);
}

bool TextInput::refill() {
  while (file_ != nullptr) {
    // One read takes what is there: a figure on a pipe or a terminal is
    // complete without waiting for more input than it needs.
    const ssize_t count = ::read(fileno(file_), buffer_.data(), buffer_.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      file_ = nullptr;
      break;
    }
    filterChunk(static_cast<std::size_t>(count));
    if (end_ > 0) return true;
  }
  position_ = end_ = 0;
  return false;
}

}  // namespace figure
