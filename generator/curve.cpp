#include "generator/curve.h"

#include <cmath>
#include <numbers>

#include "figure/exact_arithmetic.h"
#include "figure/wrap16.h"
#include "figure/written_form.h"
#include "generator/scaled_sine.h"

namespace generator {

namespace {

constexpr figure::Extended pi = std::numbers::pi_v<figure::Extended>;

}  // namespace

double degreesToRadians(double degrees) {
  return static_cast<double>((pi * static_cast<figure::Extended>(degrees)) / 180.0L);
}

std::optional<double> curveStep(std::int16_t divisions) {
  if (divisions == 0) return std::nullopt;
  return static_cast<double>(2.0L * pi / static_cast<figure::Extended>(divisions));
}

std::int16_t roundToCoordinate(figure::Extended value) {
  // The default rounding mode is to nearest, ties to even. Curve values lie
  // within +-32768; the guard only keeps the conversion defined.
  const figure::Extended rounded = std::rint(value);
  if (!(std::fabs(rounded) < 2147483648.0L)) return 0;
  const auto whole = static_cast<std::int32_t>(rounded);
  // Only the low 16 bits are kept, so a radius of -32768 wraps at sin = -1.
  return figure::wrap16(whole);
}

namespace {

figure::Extended curveAngle(const CurveParameters& curve, std::size_t axis, double t) {
  return static_cast<figure::Extended>(curve.frequencies[axis]) * static_cast<figure::Extended>(t) +
         static_cast<figure::Extended>(curve.phases[axis]);
}

std::int16_t extendedCoordinate(std::int16_t radius, figure::Extended angle) {
  return roundToCoordinate(static_cast<figure::Extended>(radius) * std::sin(angle));
}

}  // namespace

std::array<std::int16_t, 3> curvePoint(const CurveParameters& curve, double t) {
  std::array<std::int16_t, 3> point{};
  for (std::size_t axis = 0; axis < point.size(); ++axis) {
    const figure::Extended angle = curveAngle(curve, axis, t);
    const auto decided = decidedScaledSine(curve.radius, angle);
    point[axis] = decided ? figure::wrap16(*decided) : extendedCoordinate(curve.radius, angle);
  }
  return point;
}

std::array<std::int16_t, 3> extendedCurvePoint(const CurveParameters& curve, double t) {
  std::array<std::int16_t, 3> point{};
  for (std::size_t axis = 0; axis < point.size(); ++axis)
    point[axis] = extendedCoordinate(curve.radius, curveAngle(curve, axis, t));
  return point;
}

std::string curveFigureText(const CurveParameters& curve, double step, std::int16_t distance, double magnification) {
  std::string text;
  const int lines = curve.divisions > 0 ? curve.divisions + 1 : 1;
  text.reserve(64 + static_cast<std::size_t>(lines) * 24);
  figure::appendIntegerLine(text, distance);
  figure::appendRealLine(text, magnification);
  // The count is kept in 16 bits: a Div of 32767 writes -32768.
  figure::appendIntegerLine(text, figure::wrap16(curve.divisions + 1));

  const auto appendPoint = [&](double t, char command) {
    const auto [x, y, z] = curvePoint(curve, t);
    figure::appendPointLine(text, x, y, z, command);
  };
  double t = 0.0;
  appendPoint(t, 'M');
  for (int i = 0; i < curve.divisions; ++i) {
    // Repeated addition, never i * step: the rounding of each sum shows.
    t = static_cast<double>(static_cast<figure::Extended>(t) + static_cast<figure::Extended>(step));
    appendPoint(t, 'L');
  }
  return text;
}

}  // namespace generator
