// Point clouds drawn as dots: each kept point a move and a line to where the
// pen already is, which the viewer draws as one pixel.
#pragma once

#include <cstddef>
#include <vector>

#include "figconv/model.h"
#include "figconv/output.h"

namespace figconv {

struct Cloud {
  std::vector<Vec3> points;   // each position once, in the order first met
  std::size_t notFinite = 0;  // points skipped for a NaN or infinite coordinate
};

// The points of a model: the positions its faces and lines use, or, when
// it has neither, every position.
Cloud cloudOf(const Model& model);

// Every `every`-th point of the cloud, from the first, as dots.
std::vector<PlacedPoint> dotPoints(const std::vector<Vec3>& points, std::size_t every);

// The smallest step that keeps at most `dotBudget` dots.
std::size_t everyForBudget(std::size_t pointCount, std::size_t dotBudget);

}  // namespace figconv
