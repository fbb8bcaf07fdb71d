#include "figure/loader.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "figure/fields.h"

namespace figure {

namespace {

// Fills in `why` (when given) for the field that just failed.
void noteFailure(FormatError* why, TextInput& input, std::string field, const char* expected) {
  if (why == nullptr) return;
  why->field = std::move(field);
  why->expected = expected;
  why->place = input.place();
  why->found = input.peek();
}

std::optional<FigurePoint> readPoint(TextInput& input, int number, FormatError* why) {
  const auto name = [number](const char* field) { return std::string(field) + " of point " + std::to_string(number); };
  FigurePoint point;
  if (readBufferedPointFields(input, point.x, point.y, point.z, point.command)) return point;
  const auto x = readRealField(input);
  if (!x) {
    noteFailure(why, input, name("x"), "a number");
    return std::nullopt;
  }
  const auto y = readRealField(input);
  if (!y) {
    noteFailure(why, input, name("y"), "a number");
    return std::nullopt;
  }
  const auto z = readRealField(input);
  if (!z) {
    noteFailure(why, input, name("z"), "a number");
    return std::nullopt;
  }
  const auto command = readCommandField(input);
  if (!command) {
    noteFailure(why, input, name("Cmd"), "a command");
    return std::nullopt;
  }
  point.x = *x;
  point.y = *y;
  point.z = *z;
  point.command = *command;
  return point;
}

}  // namespace

std::optional<FigurePoint> readFigurePoint(TextInput& input) { return readPoint(input, 1, nullptr); }

LoadStatus loadFigure(Figure& figure, TextInput& input, FormatError* why) {
  const auto distance = readRealField(input);
  if (!distance) {
    noteFailure(why, input, "d (distance)", "a number");
    return LoadStatus::invalidFormat;
  }
  const auto magnification = readRealField(input);
  if (!magnification) {
    noteFailure(why, input, "s (magnification)", "a number");
    return LoadStatus::invalidFormat;
  }
  const auto count = readIntegerField(input);
  if (!count) {
    noteFailure(why, input, "n (number of points)", "an integer");
    return LoadStatus::invalidFormat;
  }

  // The count is 16-bit, so this reserves at most 32767 points (under 1 MB)
  // even when the file is far shorter than it claims.
  std::vector<FigurePoint> points;
  if (*count > 0) points.reserve(static_cast<std::size_t>(*count));
  for (int i = 0; i < *count;) {
    // Runs of common lines at once; any other line, and each line near the
    // end of what is buffered, field by field.
    i += static_cast<int>(readBufferedPointLines(input, points, static_cast<std::size_t>(*count - i)));
    if (i == *count) break;
    auto point = readPoint(input, i + 1, why);
    if (!point) return LoadStatus::invalidFormat;
    points.push_back(*point);
    ++i;
  }
  figure.storage = std::move(points);
  linkPoints(figure);
  figure.pointCount = *count;
  figure.distance = *distance;
  figure.magnification = *magnification;
  return LoadStatus::loaded;
}

std::string describe(const FormatError& error) {
  std::string text = "line " + std::to_string(error.place.line) + ", byte " + std::to_string(error.place.byte) + ": " +
                     error.field + ": expected " + error.expected + ", found ";
  if (error.found < 0) {
    text += "the end of the file";
  } else if (error.found > ' ' && error.found < 127) {  // shown as itself; other codes by number
    text += '"';
    text += static_cast<char>(error.found);
    text += '"';
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "code %d", error.found);
    text += code;
  }
  return text;
}

}  // namespace figure
