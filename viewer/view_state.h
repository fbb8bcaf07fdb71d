// The view parameters of the one stereo view: distance, eye separation,
// magnification, picture shift, the turn angles and the orientation, with
// the view commands that change them.
#pragma once

#include <array>
#include <cstdint>

namespace figure {
struct Figure;
}

namespace viewer {

// Row by row: view coordinate i is the sum over k of [i][k] * pen[k].
// Never re-orthonormalised; the rounding of every turn stays until a reset.
using Orientation = std::array<std::array<float, 3>, 3>;

// The pen in tenths of a millimetre (figure coordinates times magnification).
// Starts at (0, 0, 0) and is never reset: it carries over from point to
// point, pass to pass and frame to frame.
struct PenPosition {
  std::array<std::int16_t, 3> p{};
};

struct ViewState {
  float distance = 5000.0F;          // eyes to the figure's origin
  float eyeHalfSeparation = 310.0F;  // half the distance between the eyes
  float projectionScale = 5000.0F;   // eyes to the picture plane; constant
  float magnification = 1.0F;        // applied to the figure's coordinates
  float pictureShift = 0.9F;         // how far the two pictures move towards each other
  float slowAngle = 0.0157079641F;   // pi/200 (0.9 degrees)
  float fastAngle = 0.157079637F;    // pi/20 (9 degrees)
  float slowCos = 0.0F;              // these four filled by initTurnSines
  float slowSin = 0.0F;
  float fastCos = 0.0F;
  float fastSin = 0.0F;
  std::int16_t fastSteps = 1;  // 1: large steps, 0: small steps
  Orientation orientation{};   // all zeros until resetOrientation

  friend bool operator==(const ViewState&, const ViewState&) = default;
};

inline constexpr float fastDistanceStep = 2000.0F;
inline constexpr float slowDistanceStep = 200.0F;
inline constexpr float minimumDistance = 500.0F;  // the lower bound of the move-closer key
inline constexpr double fastZoomFactor = 1.2;     // zoom factors stay 64-bit
inline constexpr double slowZoomFactor = 1.02;

// The cosines and sines of the two turn angles, computed in double and
// stored as floats. Runs before the first turn command.
void initTurnSines(ViewState& view);

// The identity orientation.
void resetOrientation(ViewState& view);

// Turns the orientation from the left by the plane rotation that turns axis
// `axisA` towards axis `axisB` (c = cosValue, s = sinValue), every partial
// sum rounded to float. Axes outside 0..2, or equal, leave it unchanged.
void composeRotation(ViewState& view, std::int16_t axisA, std::int16_t axisB, float cosValue, float sinValue);

// Takes the figure's distance and magnification, unchecked.
void takeFigureView(ViewState& view, const figure::Figure& figure);

// Turn, reset, step-mode, zoom and distance keys; any other key changes
// nothing.
void applyViewCommand(ViewState& view, std::uint8_t key, const figure::Figure& figure);

}  // namespace viewer
