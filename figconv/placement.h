// From input space to figure space: the turn to z up, and the centre and
// scale that make the figure fill the viewer's screen.
#pragma once

#include <optional>
#include <span>

#include "figconv/model.h"

namespace figconv {

// A proper rotation taking the input's up axis to figure z: y-up (x right,
// z towards the viewer) becomes x right, y away from the viewer, z up; x-up
// cycles the axes.
Vec3 turnedUp(Vec3 p, UpAxis up);

// The inverse of turnedUp.
Vec3 turnedBack(Vec3 p, UpAxis up);

struct Sphere {
  Vec3 centre;
  double radius = 0;
};

// Ritter's bounding sphere: one pass for a first guess, one to grow it over
// every point left outside. Within a few per cent of the smallest.
Sphere boundingSphere(std::span<const Vec3> points);

// The radius in pen units (coordinate times magnification) at which a
// sphere at `distance` fills 80% of the 480 lines of the screen.
double screenFillingRadius(double distance);

// Pen coordinates must stay inside 16 bits; a fit never goes beyond this.
inline constexpr double largestFittedPenRadius = 30000;

struct Placement {
  Vec3 centre;
  double scale = 1;  // figure coordinate per input unit
};

// Centre on the bounding sphere (or the origin with noCenter) and scale to
// fill the screen (or by `scale` as given).
Placement placementFor(std::span<const Vec3> points, double distance, double magnification, std::optional<double> scale,
                       bool noCenter);

}  // namespace figconv
