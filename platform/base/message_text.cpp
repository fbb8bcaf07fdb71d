/*
 * Keeps messages to one line by replacing each control byte with a question mark; shownValue()
 * also bounds the length, writeErrorLine() does not.
 */
#include "platform/base/message_text.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

// Unsigned, so UTF-8 bytes from 128 up are not negative and pass.
bool isControl(unsigned char c) { return c < 32 || c == 127; }

std::string withoutControls(std::string_view text) {
  std::string shown(text);
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); }, '?');
  return shown;
}

}  // namespace

std::string shownValue(std::string_view value) {
  if (value.size() <= shownValueLimit) return withoutControls(value);
  // A three-byte character at 199 to 201 moves the cut from 200 to 199.
  std::size_t cut = shownValueLimit;
  // Never half a UTF-8 character: back off its continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return withoutControls(value.substr(0, cut)) + "...";
}

void writeErrorLine(std::string_view program, std::string_view text) {
  const std::string line = std::string(program) + ": " + withoutControls(text) + "\n";
  // Buffered output goes first, keeping its order before the error.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
