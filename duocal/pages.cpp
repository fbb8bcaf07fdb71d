/*
 * Builds and draws the page of one calibration step. drawPage clears the screen, loads the
 * palette, prints the text from instructionsOf and fills the rectangles from patternOf, so the
 * text and the pattern are worked out without touching the screen. A pattern is plain data in
 * which each rectangle carries its own plane mask, and the bar helpers take a function from bar
 * number to mask, so one layout serves several steps. Nothing is remembered between calls: a page
 * follows from the step and palette passed in.
 */
#include "duocal/pages.h"

#include <array>
#include <cstdio>

namespace duocal {

namespace {

constexpr std::uint8_t leftPlanes = 4;   // plane 2, as the viewer draws the left picture
constexpr std::uint8_t rightPlanes = 1;  // plane 0, the right picture
// The two masks above joined, 4 | 1 = 5, which is also the pixel value showPalette gives the
// overlap colour.
constexpr std::uint8_t bothPlanes = 5;

constexpr int margin = 32;
// 640 - 2 * 32 = 576 pixels, so the pattern runs from x = 32 up to x = 608.
constexpr int patternWidth = screenWidth - 2 * margin;
constexpr int barsBottom = 320;      // the vertical bars end here ...
constexpr int crossingBottom = 392;  // ... or here, when the horizontal ones cross them
constexpr int patchTop = 400;
constexpr int patchHeight = 64;

// Lines of several thicknesses, as a figure's lines are one pixel and
// thicker where they bunch: vertical bars of 2, 4, 8 and 16 pixels, and
// horizontal bars of the same below them. `planesOf(k)` gives bar k's.
template <typename Planes>
void addVerticalBars(std::vector<Patch>& patches, int bottom, Planes planesOf) {
  // Bars start 72 pixels apart, and 8 * 72 = 576 is exactly patternWidth. The last starts at 32 +
  // 7 * 72 = 536 and is 16 wide, so it ends at 552, inside the right margin.
  constexpr std::array<int, 4> widths = {2, 4, 8, 16};
  for (int k = 0; k < 8; ++k)
    patches.push_back(
        {margin + k * 72, patternTop, widths[static_cast<std::size_t>(k % 4)], bottom - patternTop, planesOf(k)});
}

template <typename Planes>
void addHorizontalBars(std::vector<Patch>& patches, Planes planesOf) {
  // With 8 pixels between them the bars start at y = 336, 346, 358 and 374, and the last ends at
  // 390, just above crossingBottom. A thicker or extra bar would run past the vertical ones and
  // towards the patches at 400.
  constexpr std::array<int, 4> heights = {2, 4, 8, 16};
  int y = 336;
  for (int k = 0; k < 4; ++k) {
    patches.push_back({margin, y, patternWidth, heights[static_cast<std::size_t>(k)], planesOf(k)});
    y += heights[static_cast<std::size_t>(k)] + 8;
  }
}

// The three patches every step shows at the bottom: left, right, both.
void addPatches(std::vector<Patch>& patches) {
  // A pitch of 200 leaves gaps of 24 pixels, and the last patch ends at 32 + 400 + 176 = 608,
  // flush with the pattern's right edge.
  constexpr int width = 176;
  patches.push_back({margin, patchTop, width, patchHeight, leftPlanes});
  patches.push_back({margin + 200, patchTop, width, patchHeight, rightPlanes});
  patches.push_back({margin + 400, patchTop, width, patchHeight, bothPlanes});
}

// The line is 72 characters long when the components have at most two digits, which leaves little
// room under the limit of 79 for longer labels.
std::string colourLine(Step step, const Palette& palette) {
  const auto triple = [](const Rgb6& c) {
    // Three two-column numbers and two spaces take 8 characters and a terminator; snprintf would
    // cut longer text at the buffer's end. The fixed columns keep the labels still while values
    // change.
    char text[16];
    std::snprintf(text, sizeof text, "%2d %2d %2d", c.red, c.green, c.blue);
    return std::string(text);
  };
  // Marks the colour the step's keys change. Balance changes left and right together, so both get
  // the mark there; the finish step matches no call and shows none. A space stands in for an
  // absent mark to hold the columns.
  const auto marked = [step](Step tuned, bool alsoBalance) {
    return std::string(step == tuned || (alsoBalance && step == Step::balance) ? ">" : " ");
  };
  return marked(Step::background, false) + "Background " + triple(palette.background) + "  " +
         marked(Step::nullLeft, true) + "Left " + triple(palette.left) + "  " + marked(Step::nullRight, true) +
         "Right " + triple(palette.right) + "   Overlap " + triple(palette.overlap) + "\n";
}

}  // namespace

std::vector<Patch> patternOf(Step step) {
  std::vector<Patch> patches;
  // The returned functions capture the masks by value because they are called after the parameters
  // of these lambdas are gone.
  const auto all = [](std::uint8_t planes) { return [planes](int) { return planes; }; };
  const auto alternating = [](std::uint8_t first, std::uint8_t second) {
    return [first, second](int k) { return k % 2 == 0 ? first : second; };
  };
  switch (step) {
    case Step::nullLeft:
      addVerticalBars(patches, barsBottom, all(leftPlanes));
      addHorizontalBars(patches, all(leftPlanes));
      break;
    case Step::nullRight:
      addVerticalBars(patches, barsBottom, all(rightPlanes));
      addHorizontalBars(patches, all(rightPlanes));
      break;
    case Step::background:
      // The two calls start with opposite colours so that each colour appears in each thickness.
      // Vertically the left picture gets the bars of 2 and 8 pixels and the right those of 4 and
      // 16; horizontally it is the other way round.
      addVerticalBars(patches, barsBottom, alternating(leftPlanes, rightPlanes));
      addHorizontalBars(patches, alternating(rightPlanes, leftPlanes));
      break;
    case Step::balance:
      // Each half is 576 / 2 - 8 = 280 pixels wide: the left covers x = 32 to 312, the right 328
      // to 608, with 16 pixels of background between them.
      patches.push_back({margin, patternTop, patternWidth / 2 - 8, crossingBottom - patternTop, leftPlanes});
      patches.push_back(
          {margin + patternWidth / 2 + 8, patternTop, patternWidth / 2 - 8, crossingBottom - patternTop, rightPlanes});
      break;
    case Step::finish:
      // The horizontal bars cross the vertical ones: the overlap where they meet.
      addVerticalBars(patches, crossingBottom, all(leftPlanes));
      // The vertical bars run to 392 here and the last horizontal one ends at 390, so each
      // vertical bar crosses all four horizontal ones.
      addHorizontalBars(patches, all(rightPlanes));
      break;
  }
  addPatches(patches);
  return patches;
}

std::string instructionsOf(Step step, const Palette& palette) {
  // Indexed by the numeric value of Step, so the order must follow the enumerators. A step without
  // a text would leave a null pointer, from which a std::string cannot be built.
  static constexpr const char* texts[stepCount] = {
      "Step 1 of 5: the left colour. Look through the RIGHT filter only (shut the\n"
      "left eye). Change the left colour until its bars vanish into the background.\n"
      "Q/A red up/down, W/S green, E/D blue; with Shift ten units.\n",

      "Step 2 of 5: the right colour. Look through the LEFT filter only (shut the\n"
      "right eye). Change the right colour until its bars vanish into the background.\n"
      "Q/A red up/down, W/S green, E/D blue; with Shift ten units.\n",

      "Step 3 of 5 (may be skipped): the background. Through each filter in turn,\n"
      "raise the background a little until the faint bars of the other eye's colour\n"
      "are lost in it. Q/A red, W/S green, E/D blue; with Shift ten units.\n",

      "Step 4 of 5: balance. Through both filters, blink from one eye to the other\n"
      "and make the two halves equally bright. Q/A left brighter/darker, W/S right\n"
      "brighter/darker; with Shift ten units.\n",

      "Step 5 of 5: the result. Through both filters each eye should see only its own\n"
      "bars: the vertical ones the left eye, the horizontal ones the right eye.\n"
      "Enter writes the colour file.\n",
  };
  std::string text = texts[static_cast<int>(step)];
  // Three lines of text, this one, a blank and the key line make 6 rows. Even the 7 that textRows
  // allows end at 7 * 16 = 112, above the pattern at 128.
  text += colourLine(step, palette);
  text += "\n";
  text += step == Step::finish ? "Esc leaves without writing; Backspace goes back a step.\n"
                               : "Enter: next step. Backspace: back a step. Esc leaves without writing.\n";
  return text;
}

void showPalette(platform::GraphicsKit& kit, const Palette& palette) {
  const struct {
    int value;
    const Rgb6& colour;
  } entries[] = {
      {0, palette.background}, {4, palette.left}, {1, palette.right}, {5, palette.overlap}, {7, palette.text}};
  for (const auto& entry : entries) {
    // Maps the pixel value to the DAC register of the same number, so the register set next is the
    // one that value is shown through.
    kit.setpalette(entry.value, entry.value);
    kit.setDacRegister(static_cast<std::uint16_t>(entry.value), entry.colour.red, entry.colour.green,
                       entry.colour.blue);
  }
}

void drawPage(platform::GraphicsKit& kit, Step step, const Palette& palette) {
  kit.cleardevice();
  showPalette(kit, palette);
  kit.drawConsoleText(instructionsOf(step, palette));
  platform::PlanarScreen& screen = kit.screen();
  // Each patch through the Map Mask, as the viewer selects a picture's plane.
  for (const Patch& patch : patternOf(step)) {
    // The pixel write offers all four bits and the mask lets through those of the patch: on an
    // empty pixel mask 4 gives value 4, and mask 1 on top of it gives 5.
    screen.setMapMask(patch.planes);
    for (int y = patch.y; y < patch.y + patch.height; ++y)
      for (int x = patch.x; x < patch.x + patch.width; ++x) screen.writePixel(x, y, 0x0F);
  }
  // Opens all four planes again. The mask would otherwise stay at 5 from the last patch and
  // confine later drawing to those two planes.
  screen.setMapMask(0x0F);
}

}  // namespace duocal
