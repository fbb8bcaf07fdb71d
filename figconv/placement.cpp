#include "figconv/placement.h"

#include <algorithm>
#include <cmath>

namespace figconv {

Vec3 turnedUp(Vec3 p, UpAxis up) {
  switch (up) {
    case UpAxis::x:
      return {p.y, p.z, p.x};
    case UpAxis::y:
      return {p.x, -p.z, p.y};
    case UpAxis::z:
      return p;
  }
  return p;
}

Vec3 turnedBack(Vec3 p, UpAxis up) {
  switch (up) {
    case UpAxis::x:
      return {p.z, p.x, p.y};
    case UpAxis::y:
      return {p.x, p.z, -p.y};
    case UpAxis::z:
      return p;
  }
  return p;
}

Sphere boundingSphere(std::span<const Vec3> points) {
  if (points.empty()) return {};
  auto farthestFrom = [&](Vec3 from) {
    Vec3 best = from;
    double bestDistance = -1;
    for (const Vec3 p : points) {
      const double d = dot(p - from, p - from);
      if (d > bestDistance) {
        bestDistance = d;
        best = p;
      }
    }
    return best;
  };
  const Vec3 a = farthestFrom(points.front());
  const Vec3 b = farthestFrom(a);
  Sphere sphere{(a + b) * 0.5, length(b - a) * 0.5};
  for (const Vec3 p : points) {
    const double d = length(p - sphere.centre);
    if (d <= sphere.radius) continue;
    // Grow just enough to take p, keeping the far side where it was.
    const double radius = (sphere.radius + d) * 0.5;
    sphere.centre = sphere.centre + (p - sphere.centre) * ((radius - sphere.radius) / d);
    sphere.radius = radius;
  }
  // Rounding in the growth can leave a point a hair outside.
  double radius = 0;
  for (const Vec3 p : points) radius = std::max(radius, length(p - sphere.centre));
  sphere.radius = radius;
  return sphere;
}

double screenFillingRadius(double distance) {
  // The viewer projects onto a plane 5000 units from the eyes and shows
  // 3.81 units of that plane per pixel. A sphere of radius r at distance d
  // spans 2 * 5000 * r / sqrt(d^2 - r^2) units of the plane, which should
  // be 80% of 480 lines.
  constexpr double projectionScale = 5000;
  constexpr double unitsPerPixel = 3.81;
  constexpr double filledLines = 0.8 * 480;
  constexpr double k = filledLines * unitsPerPixel / (2 * projectionScale);
  return k * distance / std::sqrt(1 + k * k);
}

Placement placementFor(std::span<const Vec3> points, double distance, double magnification, std::optional<double> scale,
                       bool noCenter) {
  Placement placement;
  Sphere sphere = boundingSphere(points);
  if (noCenter) {
    sphere.centre = {};
    sphere.radius = 0;
    for (const Vec3 p : points) sphere.radius = std::max(sphere.radius, length(p));
  }
  placement.centre = sphere.centre;
  if (scale) {
    placement.scale = *scale;
  } else if (sphere.radius > 0) {
    const double penRadius = std::min(screenFillingRadius(distance), largestFittedPenRadius);
    placement.scale = penRadius / (sphere.radius * magnification);
  }
  return placement;
}

}  // namespace figconv
