// The console's 8-pixel-wide fonts (16 and 14 lines) and the code page 437
// character set that the console text is written in.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// One entry of a font's Unicode table.
struct GlyphCode {
  char32_t codePoint;
  std::uint16_t glyph;
};

struct ConsoleFont {
  int height;                            // pixel rows of a glyph
  std::span<const std::uint8_t> glyphs;  // `height` bytes a glyph, bit 7 the leftmost pixel
  std::span<const GlyphCode> unicode;    // sorted by code point

  // The rows of glyph `index`.
  std::span<const std::uint8_t> rows(int index) const;
  // The glyph that shows `codePoint`, or the one of '?' when the font has
  // none.
  int glyphFor(char32_t codePoint) const;
  // The rows that show code page 437 byte `character`.
  std::span<const std::uint8_t> cp437Rows(std::uint8_t character) const;
};

const ConsoleFont& consoleFont16();
const ConsoleFont& consoleFont14();

// The Unicode code point of a code page 437 byte, the control codes taken
// as the glyphs the display shows for them.
char32_t cp437ToUnicode(std::uint8_t character);

}  // namespace platform
