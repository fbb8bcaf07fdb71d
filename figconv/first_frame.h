// How dense a figure looks: its first frame drawn by the viewer's own code
// (the frame, its projection and the emulated screen), and the share of
// lit pixels inside the picture's bounding box.
#pragma once

#include <cstdint>
#include <vector>

#include "figconv/output.h"

namespace figconv {

// Lit screen pixels summed over squares of this many pixels a side: a
// coarse picture to tell whether two drawings cover the same ground.
inline constexpr int frameTileSize = 16;

struct FrameMeasure {
  std::size_t lit = 0;                             // pixels of either eye's picture
  int left = 0, top = 0, right = -1, bottom = -1;  // their bounding box, inclusive; empty when right < left
  std::vector<std::uint16_t> tiles;                // lit pixels per tile, row by row
  int tileColumns = 0;

  int width() const { return right >= left ? right - left + 1 : 0; }
  int height() const { return bottom >= top ? bottom - top + 1 : 0; }
  // Lit pixels over the bounding box's; 0 for an empty picture.
  double litShare() const;
};

// The figure the points make, with the header values given, as the viewer
// shows it first: coordinates as the figure file gives them back (rounded
// to integers unless `reals`), the viewer's first view, no colour file.
// Any number of points may be drawn, more than a file can hold too.
FrameMeasure measureFirstFrame(const std::vector<PlacedPoint>& points, std::int32_t distance, double magnification,
                               bool reals);

}  // namespace figconv
