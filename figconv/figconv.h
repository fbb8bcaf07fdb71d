// The figconv program: any 3D model, curve or point table as a figure file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "figconv/graph.h"
#include "figconv/model.h"

namespace figconv {

// The figure format's count is a signed 16-bit field.
inline constexpr std::size_t largestPointCount = 32767;

// What the figure draws: the edges and lines of the input, or its points as dots.
enum class Shape { lines, dots };

struct Settings {
  std::string input;                  // a path, or "-" for standard input
  std::optional<std::string> output;  // a path or "-"; unset: the input's name with .fig
  std::optional<std::string> format;  // unset: from the input's extension
  // Unset, with maxPoints unset too: the most detail that keeps the first
  // frame readable (figconv/readable.h).
  std::optional<EdgeChoice> edges;
  std::optional<std::size_t> maxPoints;  // simplify until the figure has at most this many
  std::optional<Shape> as;               // unset: dots for a mesh file of points only
  std::optional<UpAxis> up;              // unset: the format's own convention
  std::int32_t distance = 10000;
  double magnification = 1;
  bool reals = false;
  std::optional<double> scale;  // figure units per input unit instead of the fit
  bool noCenter = false;
};

struct Conversion {
  std::string figureText;
  std::string outputPath;  // "-" for standard output
  std::string summary;     // the line for standard error, line end included
};

// The whole conversion but the writing; throws Failure.
Conversion convert(const Settings& settings);

// "--edges" values: all, boundary, feature, feature=DEGREES.
std::optional<EdgeChoice> parseEdgeChoice(const std::string& text);

// 12480 as "12,480".
std::string withThousands(std::size_t value);

// Whether the file's name says a format figconv reads (its extension).
bool readsFormatOf(const std::string& path);

// figconv's version, as --version shows it after the name.
const char* version();

// What main does: options, conversion, output, summary; the exit code.
int figconvMain(int argc, char** argv);

}  // namespace figconv
