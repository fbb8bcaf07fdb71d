// Key codes that come from a file instead of a keyboard: the file's raw bytes
// in order (a 0 byte and the next byte form one extended key), and Esc
// forever once they are used up, so a scripted run always ends.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/console_codes.h"

namespace platform {

class FileKeySource {
 public:
  explicit FileKeySource(std::string bytes) : bytes_(std::move(bytes)) {}

  // The next code, 0..255; Esc once the bytes are used up.
  int next() {
    if (position_ >= bytes_.size()) return escapeCode;
    return static_cast<unsigned char>(bytes_[position_++]);
  }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

}  // namespace platform
