// The loaded figure: header values and the points in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace figure {

struct FigurePoint {
  float x = 0.0F;
  float y = 0.0F;
  float z = 0.0F;
  std::int8_t command = 0;      // pen command byte, stored as read
  FigurePoint* next = nullptr;  // following point in file order; null for the last
};

struct Figure {
  std::int16_t pointCount = 0;
  FigurePoint* firstPoint = nullptr;  // null for an empty figure
  float distance = 0.0F;
  float magnification = 0.0F;

  // Backing store of the list: one allocation for all points, linked in
  // file order through `next`. Never changed after loading, so the links
  // stay valid for the life of the figure.
  std::vector<FigurePoint> storage;

  Figure() = default;
  Figure(const Figure&) = delete;  // the links point into `storage`
  Figure& operator=(const Figure&) = delete;
  Figure(Figure&&) noexcept = default;  // a moved vector keeps its elements in place
  Figure& operator=(Figure&&) noexcept = default;
};

// Links the points in `storage` in order through `next` and points
// `firstPoint` at the first (null when there is none); `pointCount` is left
// to the caller. Called once `storage` has stopped growing, so no link
// dangles.
inline void linkPoints(Figure& figure) {
  std::vector<FigurePoint>& points = figure.storage;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) points[i].next = &points[i + 1];
  if (!points.empty()) points.back().next = nullptr;
  figure.firstPoint = points.empty() ? nullptr : points.data();
}

}  // namespace figure
