// How the 4-bit screen is laid out and scaled into a window's pixels: the
// 4:3 picture centred with black bars, at a whole scale (nearest
// neighbour), or filling the window. Filling keeps every line at the full
// strength of its colour: enlarged, each screen pixel becomes a block of the
// whole factor or one more pixel (the remaining fraction spread evenly, so
// lines are uneven by one pixel but never dimmed); shrunk, each window pixel
// shows the brightest of the screen pixels it covers, so no line vanishes.
// Plain memory in, plain memory out: the window code only hands over its
// surface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

enum class ScaleMode {
  integer,  // the largest whole scale that fits; below once, scaled down
  fit,      // fills the window, keeping the aspect
};

// For each window pixel along one axis, the screen pixels it covers, from
// `first` to `last` (inclusive): one alone except where `fit` shrinks.
struct AxisMap {
  std::vector<int> first;
  std::vector<int> last;
};

struct PictureLayout {
  int windowWidth = 0;
  int windowHeight = 0;
  int left = 0;  // the picture's area in the window
  int top = 0;
  int width = 0;
  int height = 0;
  AxisMap columns;  // one entry per picture column
  AxisMap rows;     // one entry per picture row
  // When every screen column is an exact block of this many window
  // columns (a whole scale), else 0: the fast path.
  int wholeColumnFactor = 0;
};

// A `screenWidth` x `screenHeight` image of `across` x `down` screen
// pictures, each shown 4:3 whatever the screen's height: the 350-line mode
// is stretched as its monitor showed it.
PictureLayout layoutPicture(ScaleMode mode, int screenWidth, int screenHeight, int across, int down, int windowWidth,
                            int windowHeight);

// A block of one pixel value drawn over the screen only where it is
// presented (the text cursor), in screen pixels.
struct ScreenMark {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::uint8_t value = 0;
  friend bool operator==(const ScreenMark&, const ScreenMark&) = default;
};

// A rectangle of the picture, in window pixels from its top left corner.
struct PictureRegion {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The window pixels that the screen pixels from `firstColumn` to
// `lastColumn` and `firstRow` to `lastRow` (inclusive) are shown in, or
// compared into.
PictureRegion changedRegion(const PictureLayout& layout, int firstColumn, int lastColumn, int firstRow, int lastRow);

// Writes the whole window: bars in `background`, the picture from
// `screen` (width x height pixel values, low 4 bits used) through
// `colours`, which are 32-bit pixels of four 8-bit channels (the brightest
// is the one with the largest sum of channels). `pitch` is in pixels. With `only`, just that part of the picture (bars
// untouched): what changed since the last time.
void composePicture(const PictureLayout& layout, std::span<const std::uint8_t> screen, int screenWidth,
                    const std::array<std::uint32_t, 16>& colours, std::uint32_t background,
                    const std::optional<ScreenMark>& mark, std::uint32_t* target, int pitch,
                    const std::optional<PictureRegion>& only = std::nullopt);

}  // namespace platform
