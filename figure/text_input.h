// The figure and colour files, read as text the way the old platform's
// text mode read files (see platform/base/text_mode.h).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "platform/base/text_mode.h"

namespace figure {

// Opens a file for reading as text; null, with errno saying why, when it
// cannot be opened or is a directory, which Linux lets a program open but
// which holds no text.
std::FILE* openTextFile(const char* path);

class TextInput : public platform::TextModeReader {
 public:
  static constexpr std::size_t chunkSize = 64 * 1024;

  // Reads the file in large chunks; the file is not owned and not closed.
  explicit TextInput(std::FILE* file) : TextModeReader(fileno(file), chunkSize) {}
  // Takes a copy of the bytes (tests, fuzzing, in-memory figures).
  explicit TextInput(std::string_view bytes) : TextModeReader(bytes) {}
};

}  // namespace figure
