/*
 * Turns a code page 437 byte into glyph rows in two lookups, byte to Unicode and Unicode to glyph
 * number, so both fonts share one character table.
 */
#include "platform/screen/console_font.h"

#include <algorithm>

namespace platform {

namespace {

#include "platform/screen/console_font_data.inc"

const ConsoleFont font16{font16Height, font16Glyphs, font16Unicode};
const ConsoleFont font14{font14Height, font14Glyphs, font14Unicode};

}  // namespace

std::span<const std::uint8_t> ConsoleFont::rows(int index) const {
  // The index is not checked and must be below the glyph count; at height 16, glyph 2 is bytes 32
  // to 47.
  return glyphs.subspan(static_cast<std::size_t>(index) * static_cast<std::size_t>(height),
                        static_cast<std::size_t>(height));
}

int ConsoleFont::glyphFor(char32_t codePoint) const {
  const auto find = [this](char32_t code) -> const GlyphCode* {
    const auto it = std::lower_bound(unicode.begin(), unicode.end(), code,
                                     [](const GlyphCode& entry, char32_t c) { return entry.codePoint < c; });
    // The search stops at the first entry not below the code, which may be a higher one, hence the
    // equality test.
    return it != unicode.end() && it->codePoint == code ? &*it : nullptr;
  };
  if (const GlyphCode* entry = find(codePoint)) return entry->glyph;
  const GlyphCode* question = find(U'?');
  // Without even a '?', glyph 0 stands in, so the font needs at least one glyph.
  return question != nullptr ? question->glyph : 0;
}

std::span<const std::uint8_t> ConsoleFont::cp437Rows(std::uint8_t character) const {
  return rows(glyphFor(cp437ToUnicode(character)));
}

const ConsoleFont& consoleFont16() { return font16; }

const ConsoleFont& consoleFont14() { return font14; }

char32_t cp437ToUnicode(std::uint8_t character) { return cp437Unicode[character]; }

}  // namespace platform
