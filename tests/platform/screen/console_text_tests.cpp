/*
 * Draws text with drawConsoleText on VGA and EGA kits and checks the resulting pixels, then tests
 * the code page mapping and the two fonts directly. Cursor position is never read: the tests print
 * a full block and look for the cell that became solid 7. The helpers cell, cellIs and countOf do
 * this looking, and countOf over the whole screen shows that nothing was drawn elsewhere. Text
 * state lives in the kit, so successive calls on one kit continue where the last one stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/screen/console_font.h"
#include "platform/screen/graphics.h"
#include "tests/platform/screen/graphics_test_util.h"

namespace platform {
namespace {

using test::openEga;
using test::openVga;

// Code page 437's full block sets every pixel of its cell, which makes the place where it was
// printed easy to recognise.
constexpr char fullBlock = '\xDB';

struct TextMode {
  const char* name;
  bool ega;
  int cellHeight;
  int rows;
};

// Rows times cell height gives the screen height: 30 * 16 = 480 and 25 * 14 = 350. Both have 80
// columns of 8 pixels.
const TextMode textModes[] = {
    {"VGA", false, 16, 30},
    {"EGA", true, 14, 25},
};

// The pixel values of one character cell, row by row.
std::vector<std::uint8_t> cell(const GraphicsKit& kit, int column, int row, int cellHeight) {
  // Column and row must lie on the screen, as the coordinates go to pixel unchecked. Cells of
  // equal height can be compared as whole vectors.
  std::vector<std::uint8_t> pixels;
  for (int y = row * cellHeight; y < (row + 1) * cellHeight; ++y)
    for (int x = column * 8; x < column * 8 + 8; ++x) pixels.push_back(kit.screen().pixel(x, y));
  return pixels;
}

bool cellIs(const GraphicsKit& kit, int column, int row, int cellHeight, std::uint8_t value) {
  const auto pixels = cell(kit, column, row, cellHeight);
  return std::all_of(pixels.begin(), pixels.end(), [value](std::uint8_t p) { return p == value; });
}

std::size_t countOf(const GraphicsKit& kit, std::uint8_t value) {
  const auto pixels = kit.screen().pixels();
  return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), value));
}

TEST(ConsoleText, FullBlockFillsExactlyOneCellOfEachFont) {
  for (const TextMode& mode : textModes) {
    SCOPED_TRACE(mode.name);
    auto kit = mode.ega ? openEga() : openVga();
    kit->drawConsoleText(std::string(1, fullBlock));
    EXPECT_TRUE(cellIs(*kit, 0, 0, mode.cellHeight, 7));
    // With the whole cell already known to be 7, a total of 8 * 16 = 128 (112 on EGA) leaves no
    // such pixel outside it.
    EXPECT_EQ(countOf(*kit, 7), static_cast<std::size_t>(8 * mode.cellHeight));
  }
}

TEST(ConsoleText, GlyphPixelsAreSevenOnZeroOverTheWholeCell) {
  auto kit = openVga();
  // On a blank screen, zeros left alone would look like zeros drawn. Over colour 5 each 0 in the
  // cell must have been written by the text.
  kit->setcolor(5);
  for (int y = 0; y < 40; ++y) {  // a background of 5 under the text
    kit->moveto(0, y);
    kit->lineto(100, y);
  }
  kit->drawConsoleText("A");
  const auto pixels = cell(*kit, 0, 0, 16);
  const auto sevens = std::count(pixels.begin(), pixels.end(), std::uint8_t{7});
  EXPECT_GT(sevens, 10);
  // Sevens and zeros together make up all 128 pixels, so no 5 shows through.
  EXPECT_EQ(sevens + std::count(pixels.begin(), pixels.end(), std::uint8_t{0}), 8 * 16);
  // The glyph is the font's "A", bit 7 leftmost.
  const auto rows = consoleFont16().rows(consoleFont16().glyphFor(U'A'));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = (rows[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
      EXPECT_EQ(kit->screen().pixel(x, y), set ? 7 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(kit->screen().pixel(8, 0), 5) << "the next cell is untouched";
  EXPECT_EQ(kit->screen().pixel(0, 16), 5);
}

TEST(ConsoleText, WritesAllPlanesAndKeepsTheSelectedMapMask) {
  auto kit = openVga();
  // If the text went through this mask, the block would come out as 4 instead of 7. The mask must
  // also be unchanged afterwards.
  test::selectPlanes(*kit, 0x04);
  kit->drawConsoleText(std::string(1, fullBlock));
  EXPECT_TRUE(cellIs(*kit, 0, 0, 16, 7));
  EXPECT_EQ(kit->screen().mapMask(), 0x04);
}

TEST(ConsoleText, ControlCharactersMoveTheCursor) {
  struct Case {
    const char* name;
    std::string text;  // ends with the full block, whose cell is checked
    int column;
    int row;
  };
  // A line feed also returns to column 0, so two of them lead to column 0 of row 2. Tabs go to the
  // next multiple of 8, from 1 to 8 and from 8 to 16. Backspace stops at column 0 and does not
  // climb to the row above.
  const Case cases[] = {
      {"plain", "ab" + std::string(1, fullBlock), 2, 0},
      {"line feed", "abc\nd\n" + std::string(1, fullBlock), 0, 2},
      {"carriage return", "abc\r" + std::string(1, fullBlock), 0, 0},
      {"backspace", "abc\b" + std::string(1, fullBlock), 2, 0},
      {"backspace at column 0", "\b\b" + std::string(1, fullBlock), 0, 0},
      {"backspace stays in its row", "a\n\b" + std::string(1, fullBlock), 0, 1},
      {"tab", "a\t" + std::string(1, fullBlock), 8, 0},
      {"tab at a stop", "abcdefgh\t" + std::string(1, fullBlock), 16, 0},
      {"bell", "a\a" + std::string(1, fullBlock), 1, 0},
      {"wrap at column 80", std::string(80, 'x') + std::string(1, fullBlock), 0, 1},
      {"last column", std::string(79, 'x') + std::string(1, fullBlock), 79, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new kit for each case, so the cursor starts at the top left.
    auto kit = openVga();
    kit->drawConsoleText(c.text);
    EXPECT_TRUE(cellIs(*kit, c.column, c.row, 16, 7));
  }
}

TEST(ConsoleText, BackspaceEchoErasesTheCharacter) {
  auto kit = openVga();
  kit->drawConsoleText("ab");
  // Backspace only moves the cursor; the space blanks the \"b\" and the second backspace returns
  // to column 1, where the next block lands.
  kit->drawConsoleText("\b \b");
  EXPECT_FALSE(cellIs(*kit, 0, 0, 16, 0));
  EXPECT_TRUE(cellIs(*kit, 1, 0, 16, 0));
  kit->drawConsoleText(std::string(1, fullBlock));
  EXPECT_TRUE(cellIs(*kit, 1, 0, 16, 7));
}

TEST(ConsoleText, TextBelowTheBottomRowScrollsUpOneCellRow) {
  for (const TextMode& mode : textModes) {
    SCOPED_TRACE(mode.name);
    auto kit = mode.ega ? openEga() : openVga();
    const std::string block(1, fullBlock);
    // A block in the top row and one in the bottom row: no scroll yet.
    kit->drawConsoleText(block + std::string(static_cast<std::size_t>(mode.rows - 1), '\n') + block);
    EXPECT_TRUE(cellIs(*kit, 0, 0, mode.cellHeight, 7));
    EXPECT_TRUE(cellIs(*kit, 0, mode.rows - 1, mode.cellHeight, 7));
    EXPECT_EQ(countOf(*kit, 7), static_cast<std::size_t>(2 * 8 * mode.cellHeight));
    // The next line end scrolls: the top block leaves, the bottom one moves
    // up a row, and the text goes on in the new, empty bottom row.
    kit->drawConsoleText("\n " + block);
    EXPECT_TRUE(cellIs(*kit, 0, mode.rows - 2, mode.cellHeight, 7));
    EXPECT_TRUE(cellIs(*kit, 0, mode.rows - 1, mode.cellHeight, 0));
    EXPECT_TRUE(cellIs(*kit, 1, mode.rows - 1, mode.cellHeight, 7));
    // One block scrolled out and one was added, so the total is still two.
    EXPECT_EQ(countOf(*kit, 7), static_cast<std::size_t>(2 * 8 * mode.cellHeight));
  }
}

TEST(ConsoleText, ScrollingAlsoMovesThePicture) {
  auto kit = openVga();
  // A line to its own start sets a single pixel, in the default colour 15.
  kit->moveto(600, 100);
  kit->lineto(600, 100);
  // 29 line feeds reach the bottom row and the 30th scrolls by one cell of 16 pixels, taking the
  // point from y 100 to 84.
  kit->drawConsoleText(std::string(30, '\n'));
  EXPECT_EQ(kit->screen().pixel(600, 100), 0);
  EXPECT_EQ(kit->screen().pixel(600, 84), 15);
}

TEST(ConsoleText, WrappingOnTheBottomRowScrolls) {
  auto kit = openVga();
  // The 80th block wraps at once, without waiting for another character: the full row is already
  // at 28 and row 29 is empty.
  kit->drawConsoleText(std::string(29, '\n') + std::string(80, fullBlock));
  EXPECT_TRUE(cellIs(*kit, 0, 28, 16, 7));
  EXPECT_TRUE(cellIs(*kit, 79, 28, 16, 7));
  EXPECT_TRUE(cellIs(*kit, 0, 29, 16, 0));
}

TEST(ConsoleText, CursorGoesHomeWhenTheScreenIsCleared) {
  auto kit = openVga();
  kit->drawConsoleText("line\nnext line\nxyz");
  kit->cleardevice();
  kit->drawConsoleText(std::string(1, fullBlock));
  EXPECT_TRUE(cellIs(*kit, 0, 0, 16, 7));
  EXPECT_EQ(countOf(*kit, 7), 8u * 16u);
}

TEST(ConsoleText, NothingIsDrawnWithoutAGraphicsMode) {
  // Without a mode the screen has no pixels at all, so the call must not touch any.
  GraphicsKit kit(Adapter::vga);
  kit.drawConsoleText("hello\n");
  EXPECT_TRUE(kit.screen().pixels().empty());
  auto open = openVga();
  open->closegraph();
  open->drawConsoleText(std::string(1, fullBlock));
  EXPECT_EQ(countOf(*open, 7), 0u);
}

TEST(ConsoleText, CharactersOutsideTheFontShowAQuestionMark) {
  auto kit = openVga();
  // Neither byte has a glyph in the font, so both cells must match the real question mark in
  // column 0.
  kit->drawConsoleText("?\x01\x1D");  // a smiling face and a left-right arrow
  EXPECT_EQ(cell(*kit, 1, 0, 16), cell(*kit, 0, 0, 16));
  EXPECT_EQ(cell(*kit, 2, 0, 16), cell(*kit, 0, 0, 16));
  // Built with a length, since a literal would end at the zero byte. The cursor stands at column 3
  // after the first call.
  kit->drawConsoleText(std::string(1, '\0') + " ");
  EXPECT_TRUE(cellIs(*kit, 3, 0, 16, 0)) << "byte 0 is blank";
}

TEST(Cp437, MapsBytesToUnicode) {
  struct Case {
    std::uint8_t byte;
    char32_t codePoint;
  };
  const Case cases[] = {
      {0x41, U'A'},      {0x7E, U'~'},      {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9B, U'\u00A2'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xDB, U'\u2588'},
      {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437ToUnicode(c.byte), c.codePoint) << int{c.byte};
}

TEST(ConsoleFont, BothFontsCoverPrintableAsciiWithDistinctGlyphs) {
  for (const ConsoleFont* font : {&consoleFont16(), &consoleFont14()}) {
    SCOPED_TRACE(font->height);
    // Each glyph takes one byte per row, so 256 glyphs need 4096 bytes at height 16 and 3584 at
    // height 14.
    EXPECT_EQ(font->glyphs.size(), static_cast<std::size_t>(256 * font->height));
    // Missing characters fall back to this glyph, so any other character that yields it is not
    // covered by the font.
    const int question = font->glyphFor(U'?');
    std::vector<int> seen;
    for (char32_t c = U'!'; c <= U'~'; ++c) {
      const int glyph = font->glyphFor(c);
      EXPECT_TRUE(c == U'?' || glyph != question) << static_cast<int>(c);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), glyph), 0) << static_cast<int>(c);
      seen.push_back(glyph);
      const auto rows = font->rows(glyph);
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](std::uint8_t r) { return r != 0; }));
    }
    const auto blank = font->rows(font->glyphFor(U' '));
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](std::uint8_t r) { return r == 0; }));
  }
}

}  // namespace
}  // namespace platform
