// The closed harmonic curve: x, y, z = R sin(n t + phase) per axis, for t
// from 0 in Div equal steps, written as a figure text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "figure/exact_arithmetic.h"

namespace generator {

struct CurveParameters {
  std::int16_t radius = 0;
  std::int16_t divisions = 0;                 // Div: steps of t; Div + 1 points
  std::array<std::int16_t, 3> frequencies{};  // n1, n2, n3
  std::array<double, 3> phases{};             // radians
};

// (pi * degrees) / 180 in extended precision, the product first.
double degreesToRadians(double degrees);

// 2 pi / Div stored as a double; empty for a Div of 0 (division by zero).
std::optional<double> curveStep(std::int16_t divisions);

// Nearest integer, halves to even, then its low 16 bits.
std::int16_t roundToCoordinate(figure::Extended value);

// The point for one t: R sin(n t + phase) in extended precision per axis,
// rounded by roundToCoordinate. The rounding is decided in double precision
// where that is provably the same (see scaled_sine.h).
std::array<std::int16_t, 3> curvePoint(const CurveParameters& curve, double t);

// The same point computed with sinl alone: the reference the fast path
// must always equal.
std::array<std::int16_t, 3> extendedCurvePoint(const CurveParameters& curve, double t);

// The whole figure text: distance, magnification, Div + 1 (16-bit), then
// the first point with M and Div more with L, t advanced by repeated
// addition. `step` comes from curveStep.
std::string curveFigureText(const CurveParameters& curve, double step, std::int16_t distance, double magnification);

}  // namespace generator
