// The figure as text in the figure format's written form, and the file
// written whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "figconv/model.h"

namespace figconv {

struct PlacedPoint {
  Vec3 position;  // figure coordinates, before magnification
  char command;   // 'M' or 'L'
};

// Header and points, CR LF after each line; coordinates rounded to
// integers (halves to even) or, with `reals`, every digit of the double.
// Throws Failure (exit 3) when a coordinate times the magnification leaves
// the viewer's 16-bit pen range.
std::string figureText(const std::vector<PlacedPoint>& points, std::int32_t distance, double magnification, bool reals);

// The points without the lines that, once the coordinates are rounded to
// integers, end where the pen already is, and without the moves left
// drawing nothing: they cost points and show nothing.
std::vector<PlacedPoint> withoutZeroLengthLines(const std::vector<PlacedPoint>& points);

// Writes `path` by the rule every program shares (platform/base/atomic_file.h):
// a regular or new file through a temporary file renamed over it, so a
// failure leaves whatever was there before; a FIFO, device or symlink of
// that name directly. Throws Failure (exit 1).
void writeFileWhole(const std::string& path, std::string_view bytes);

// Every byte to standard output, each write checked. Throws Failure (exit 1)
// with the reason.
void writeStandardOutput(std::string_view bytes);

}  // namespace figconv
