// A byte source read the way the old platform's text mode read files:
// carriage-return bytes vanish wherever they stand and a Ctrl-Z byte
// (26) ends the input; nothing after it is ever delivered.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

namespace figure {

// Opens a file for reading as text; null when it cannot be opened or is a
// directory, which Linux lets a program open but which holds no text.
std::FILE* openTextFile(const char* path);

class TextInput {
 public:
  // Reads the file in large chunks; the file is not owned and not closed.
  explicit TextInput(std::FILE* file);
  // Takes a copy of the bytes (tests, fuzzing, in-memory figures).
  explicit TextInput(std::string_view bytes);

  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Next byte 0..255, or -1 at the end; peek leaves it in place.
  int peek() {
    if (position_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(buffer_[position_]);
  }
  int get() {
    if (position_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(buffer_[position_++]);
  }

 private:
  bool refill();
  // Applies the text-mode rules to the freshly read bytes [0, count).
  void filterChunk(std::size_t count);

  std::FILE* file_ = nullptr;  // null once the source has nothing more to give
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

}  // namespace figure
