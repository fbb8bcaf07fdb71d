// Our own readers for the formats no library reads: Geomview VECT
// polylines, columns of x y z (CSV or blank-separated), gnuplot data
// blocks, and the edge elements of PLY that the library drops. They throw
// InputError with the line of the fault.
#pragma once

#include <optional>
#include <string_view>

#include "figconv/model.h"

namespace figconv {

Model readVect(std::string_view text);

// One polyline through the rows; a blank line or a row that is not all
// numbers (a header, a comment) lifts the pen. The first three columns are
// x, y, z.
Model readColumns(std::string_view text);

// The same rows as points only, no lines: each row of numbers one position,
// a row with a NaN or infinite coordinate too (for the caller to skip and
// count).
Model readColumnPoints(std::string_view text);

// Blank-separated x y z rows with # comments; one blank line lifts the pen,
// two start a new block.
Model readGnuplot(std::string_view text);

// When the PLY header declares an "edge" element: the vertex positions and
// every edge as a two-point polyline, in ASCII or either binary byte order.
// Nothing when it declares none. A vertex with a NaN or infinite
// coordinate is refused (with its line, in ASCII) only when an edge or a
// face uses it.
std::optional<Model> readPlyEdges(std::string_view bytes);

enum class NumberKind { number, notNumber, notFinite };
struct ParsedNumber {
  NumberKind kind = NumberKind::notNumber;
  double value = 0;
};

// A whole field as a decimal number, with an optional sign; nan, inf and
// values beyond a double are notFinite.
ParsedNumber parseNumber(std::string_view field);

}  // namespace figconv
