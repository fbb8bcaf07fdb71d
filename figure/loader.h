// Turns a figure file into a Figure: the header (d, s, n), then n points of
// three real fields and a command field each, in file order.
#pragma once

#include <optional>
#include <string_view>

#include "figure/figure.h"
#include "figure/text_input.h"

namespace figure {

enum class LoadStatus { loaded, invalidFormat };

// What the viewer prints, before exit code 1, for a file that is not a figure.
inline constexpr std::string_view invalidFormatMessage = "invalid format\n";

// Reads the header and the n points, and nothing after the n-th point. A
// count of 0 or less gives an empty figure that still holds d and s. On
// invalidFormat the figure is left as it was.
LoadStatus loadFigure(Figure& figure, TextInput& input);

// Reads x, y, z and the command; stops at the first field that fails. The
// returned point has no next.
std::optional<FigurePoint> readFigurePoint(TextInput& input);

}  // namespace figure
