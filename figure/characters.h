// The character classes shared by the readers of figure and colour files,
// loopgen's answers and the viewer's prompt answers. Bytes above 127 (or a
// negative char) belong to none of them.
#pragma once

namespace figure {

constexpr bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// 0..15 for a hex digit of either case, else -1.
constexpr int hexDigitValue(int c) {
  if (isDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// White space: codes 9 to 13 and 32.
constexpr bool isWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace figure
