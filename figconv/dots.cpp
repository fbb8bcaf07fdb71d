/*
 * Reduces a model to its distinct finite points and turns an evenly thinned share of them into
 * dots. cloudOf gathers the points, everyForBudget derives a step from their number, and dotPoints
 * applies that step.
 */
#include "figconv/dots.h"

#include <cmath>

#include "figconv/graph.h"

namespace figconv {

Cloud cloudOf(const Model& model) {
  Cloud cloud;
  PositionWelder welder(cloud.points, model.positions.size());
  auto take = [&](Vec3 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      ++cloud.notFinite;
      return;
    }
    // The welder fills cloud.points itself, so the returned number is not needed.
    welder.id(p);
  };
  if (model.faceCount() == 0 && model.lineCount() == 0) {
    for (const Vec3 p : model.positions) take(p);
    return cloud;
  }
  // A vertex several faces share is one point; so is one that is NaN.
  std::vector<bool> seen(model.positions.size(), false);
  for (const auto* indices : {&model.faceIndices, &model.lineIndices})
    for (const std::uint32_t index : *indices) {
      if (seen[index]) continue;
      seen[index] = true;
      take(model.positions[index]);
    }
  return cloud;
}

std::vector<PlacedPoint> dotPoints(const std::vector<Vec3>& points, std::size_t every) {
  std::vector<PlacedPoint> dots;
  // The step must be at least 1, as it divides here and advances the loop. Ten points with step 4
  // keep points 0, 4 and 8.
  dots.reserve(2 * (points.size() / every + 1));
  for (std::size_t i = 0; i < points.size(); i += every) {
    dots.push_back({points[i], 'M'});
    dots.push_back({points[i], 'L'});
  }
  return dots;
}

std::size_t everyForBudget(std::size_t pointCount, std::size_t dotBudget) {
  if (dotBudget == 0) return pointCount + 1;
  // Rounds up: 10 points for 4 dots give (10 + 3) / 4 = 3, keeping points 0, 3, 6 and 9. The
  // maximum turns an empty cloud's 0 into a usable step.
  return std::max<std::size_t>(1, (pointCount + dotBudget - 1) / dotBudget);
}

}  // namespace figconv
