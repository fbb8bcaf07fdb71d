// Turns a figure file into a Figure: the header (d, s, n), then n points of
// three real fields and a command field each, in file order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "figure/figure.h"
#include "figure/text_input.h"

namespace figure {

enum class LoadStatus { loaded, invalidFormat };

// What the viewer prints, before exit code 1, for a file that is not a figure.
inline constexpr std::string_view invalidFormatMessage = "invalid format\n";

// Why a file is no figure: the field that failed, where the byte that
// stopped it stands, and what the field needed there.
struct FormatError {
  std::string field;     // "n (number of points)", "x of point 3", ...
  std::string expected;  // "a number", "an integer", "a command"
  TextInput::Place place;
  int found = -1;  // the byte that stopped the field, or -1 at the end of the input
};

// Reads the header and the n points, and nothing after the n-th point. A
// count of 0 or less gives an empty figure that still holds d and s. On
// invalidFormat the figure is left as it was, and `why`, when given, says
// what failed.
LoadStatus loadFigure(Figure& figure, TextInput& input, FormatError* why = nullptr);

// "line 3, byte 7: x of point 2: expected a number, found \"a\"", for the
// one line the viewer writes on standard error.
std::string describe(const FormatError& error);

// Reads x, y, z and the command; stops at the first field that fails. The
// returned point has no next.
std::optional<FigurePoint> readFigurePoint(TextInput& input);

}  // namespace figure
