/*
 * Turns a figure point into a picture-plane position for one eye: movePen updates the caller's
 * pen, then projectPen rotates it and divides by depth. The pen carries over between calls, so
 * points must come in figure order, since a relative one builds on its predecessor.
 */
#include "viewer/projection.h"

#include "figure/exact_arithmetic.h"
#include "figure/figure.h"
#include "viewer/trunc16.h"

namespace viewer {

void movePen(const figure::FigurePoint& point, const ViewState& view, PenPosition& pen) {
  using ld = figure::Extended;
  const ld magnification = view.magnification;
  const ld coordinate[3] = {point.x, point.y, point.z};
  const bool relative = isRelative(point.command);
  for (std::size_t i = 0; i < 3; ++i) {
    const ld moved = coordinate[i] * magnification;
    // Relative: only the sum is truncated, so fractions below one pixel of
    // pen movement are lost at every point.
    pen.p[i] = trunc16(relative ? static_cast<ld>(pen.p[i]) + moved : moved);
  }
}

PicturePoint projectPen(const PenPosition& pen, std::int16_t eyeOffset, const ViewState& view) {
  using ld = figure::Extended;
  std::int16_t v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    std::int16_t sum = 0;
    // Truncating after each term makes the order matter: 0.6 + 0.6 gives 0 here, not 1.
    for (std::size_t k = 0; k < 3; ++k)
      sum = trunc16(static_cast<ld>(sum) + static_cast<ld>(pen.p[k]) * static_cast<ld>(view.orientation[i][k]));
    v[i] = sum;
  }

  const ld depth = static_cast<ld>(v[1]) + static_cast<ld>(view.distance);
  // The eye's horizontal offset is added in 16 bits and wraps there.
  const ld shifted = add16(v[0], eyeOffset);
  // With pictureShift 1, a point with v[0] = 0 and v[1] = 0 lands at x = 0 for either eye, as both
  // quotients equal eyeOffset / distance.
  const ld x = (shifted / depth -
                static_cast<ld>(eyeOffset) * static_cast<ld>(view.pictureShift) / static_cast<ld>(view.distance)) *
               static_cast<ld>(view.projectionScale);
  // Negated because picture y runs downwards.
  const ld y = static_cast<ld>(v[2]) / depth * -static_cast<ld>(view.projectionScale);
  return {static_cast<float>(x), static_cast<float>(y)};
}

PicturePoint projectPoint(const figure::FigurePoint& point, std::int16_t eyeOffset, const ViewState& view,
                          PenPosition& pen) {
  movePen(point, view, pen);
  return projectPen(pen, eyeOffset, view);
}

}  // namespace viewer
