// The colour file: fifteen integers, five red/green/blue triples for the
// DAC registers of the anaglyph's palette entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "figure/text_input.h"

namespace viewer {

// Numbers in the integer syntax of the figure file. After one read has
// failed, every later read fails too, so a broken file stops at the first
// number that cannot be read.
class ColourStream {
 public:
  explicit ColourStream(figure::TextInput& input) : input_(input) {}

  // The number's low 16 bits, or nothing once a read has failed.
  std::optional<std::int16_t> readNumber();

 private:
  figure::TextInput& input_;
  bool failed_ = false;
};

// Where the colour file is looked for: `localFile` first, then the path in
// `environmentValue` (the value of DUOVIEWCOLORS; absent or empty: none).
struct ColourFileLocations {
  std::string localFile = "colors";
  std::optional<std::string> environmentValue;
};

// "colors" in the working directory and DUOVIEWCOLORS as the process has them.
ColourFileLocations colourFileLocationsFromEnvironment();

// Opens the colour file for reading, or returns null when there is none.
// A directory does not count as a file that opens.
std::FILE* openColourFile(const ColourFileLocations& locations);

}  // namespace viewer
