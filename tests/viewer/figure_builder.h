// Small in-memory figures for the viewer tests.
#pragma once

#include <initializer_list>

#include "figure/figure.h"

namespace viewer::test {

struct PointSpec {
  float x;
  float y;
  float z;
  char command;
};

// A figure whose points are linked in the order given; distance and
// magnification as a loaded figure would carry them.
inline figure::Figure makeFigure(std::initializer_list<PointSpec> points, float distance = 5000.0F,
                                 float magnification = 1.0F) {
  figure::Figure result;
  result.distance = distance;
  result.magnification = magnification;
  result.storage.reserve(points.size());
  for (const PointSpec& wanted : points) {
    figure::FigurePoint point;
    point.x = wanted.x;
    point.y = wanted.y;
    point.z = wanted.z;
    point.command = static_cast<std::int8_t>(wanted.command);
    result.storage.push_back(point);
  }
  figure::linkPoints(result);
  result.pointCount = static_cast<std::int16_t>(result.storage.size());
  return result;
}

inline figure::FigurePoint makePoint(float x, float y, float z, int command) {
  figure::FigurePoint point;
  point.x = x;
  point.y = y;
  point.z = z;
  point.command = static_cast<std::int8_t>(command);
  return point;
}

}  // namespace viewer::test
