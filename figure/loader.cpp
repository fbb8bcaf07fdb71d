#include "figure/loader.h"

#include <cstddef>

#include "figure/fields.h"

namespace figure {

std::optional<FigurePoint> readFigurePoint(TextInput& input) {
  FigurePoint point;
  const auto x = readRealField(input);
  if (!x) return std::nullopt;
  const auto y = readRealField(input);
  if (!y) return std::nullopt;
  const auto z = readRealField(input);
  if (!z) return std::nullopt;
  const auto command = readCommandField(input);
  if (!command) return std::nullopt;
  point.x = *x;
  point.y = *y;
  point.z = *z;
  point.command = *command;
  return point;
}

LoadStatus loadFigure(Figure& figure, TextInput& input) {
  const auto distance = readRealField(input);
  if (!distance) return LoadStatus::invalidFormat;
  const auto magnification = readRealField(input);
  if (!magnification) return LoadStatus::invalidFormat;
  const auto count = readIntegerField(input);
  if (!count) return LoadStatus::invalidFormat;

  // The count is 16-bit, so this reserves at most 32767 points (under 1 MB)
  // even when the file is far shorter than it claims.
  std::vector<FigurePoint> points;
  if (*count > 0) points.reserve(static_cast<std::size_t>(*count));
  for (int i = 0; i < *count; ++i) {
    auto point = readFigurePoint(input);
    if (!point) return LoadStatus::invalidFormat;
    points.push_back(*point);
  }
  figure.storage = std::move(points);
  linkPoints(figure);
  figure.pointCount = *count;
  figure.distance = *distance;
  figure.magnification = *magnification;
  return LoadStatus::loaded;
}

}  // namespace figure
