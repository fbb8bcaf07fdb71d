/*
 * Keeps the viewing parameters of one ViewState and changes them one key at a time. Each command
 * first picks the small or large step set from the state, then either turns the orientation
 * matrix, scales the magnification, moves the distance, switches the step set or resets. Turns use
 * cosines and sines cached in the state, so initTurnSines has to run first and again after an
 * angle changes. Results are rounded back to float after each command, so rounding accumulates
 * over a long run of keys.
 */
#include "viewer/view_state.h"

#include <cmath>

#include "figure/exact_arithmetic.h"
#include "figure/figure.h"
#include "viewer/turn_sines.h"

namespace viewer {

namespace {

// One step of the current mode: turn, distance and zoom change together.
struct Step {
  float cosValue;
  float sinValue;
  float distance;
  double zoom;
};

// Any nonzero fastSteps selects the large set, not just 1.
Step currentStep(const ViewState& view) {
  if (view.fastSteps != 0) return {view.fastCos, view.fastSin, fastDistanceStep, fastZoomFactor};
  return {view.slowCos, view.slowSin, slowDistanceStep, slowZoomFactor};
}

}  // namespace

// Until this has run the cached values are zero, and a turn would then clear two rows of the
// orientation, which only a reset brings back.
void initTurnSines(ViewState& view) {
#if defined(__wasm__) || defined(__EMSCRIPTEN__)
  // Another libm may round these differently: the native build's values.
  if (view.slowAngle == nativeTurnSines.slowAngle && view.fastAngle == nativeTurnSines.fastAngle) {
    view.slowCos = nativeTurnSines.slowCos;
    view.slowSin = nativeTurnSines.slowSin;
    view.fastCos = nativeTurnSines.fastCos;
    view.fastSin = nativeTurnSines.fastSin;
    return;
  }
#endif
  view.slowCos = static_cast<float>(std::cos(static_cast<double>(view.slowAngle)));
  view.slowSin = static_cast<float>(std::sin(static_cast<double>(view.slowAngle)));
  view.fastCos = static_cast<float>(std::cos(static_cast<double>(view.fastAngle)));
  view.fastSin = static_cast<float>(std::sin(static_cast<double>(view.fastAngle)));
}

void resetOrientation(ViewState& view) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) view.orientation[i][k] = i == k ? 1.0F : 0.0F;
}

// From the identity, axes 0 and 1 give rows (c, -s, 0) and (s, c, 0); the row of the third axis
// keeps its values.
void composeRotation(ViewState& view, std::int16_t axisA, std::int16_t axisB, float cosValue, float sinValue) {
  if (axisA < 0 || axisA > 2 || axisB < 0 || axisB > 2 || axisA == axisB) return;
  const auto a = static_cast<std::size_t>(axisA);
  const auto b = static_cast<std::size_t>(axisB);
  Orientation rotation{};
  for (std::size_t i = 0; i < 3; ++i) rotation[i][i] = 1.0F;
  rotation[a][a] = cosValue;
  rotation[a][b] = -sinValue;
  rotation[b][a] = sinValue;
  rotation[b][b] = cosValue;

  // Built apart from view.orientation because each new row reads the old rows; writing in place
  // would mix turned and unturned values.
  Orientation turned{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      float sum = 0.0F;
      for (std::size_t k = 0; k < 3; ++k)
        sum = static_cast<float>(static_cast<figure::Extended>(sum) +
                                 static_cast<figure::Extended>(rotation[i][k]) *
                                     static_cast<figure::Extended>(view.orientation[k][j]));
      turned[i][j] = sum;
    }
  }
  view.orientation = turned;
}

void takeFigureView(ViewState& view, const figure::Figure& figure) {
  view.distance = figure.distance;
  view.magnification = figure.magnification;
}

void applyViewCommand(ViewState& view, std::uint8_t key, const figure::Figure& figure) {
  // Read before the switch, so '+' and '-' take effect from the next key on.
  const Step step = currentStep(view);
  switch (key) {
    case '6':
      composeRotation(view, 0, 1, step.cosValue, step.sinValue);
      break;
    case '4':
      // The negated sine gives the inverse turn, so '4' undoes '6' up to rounding.
      composeRotation(view, 0, 1, step.cosValue, -step.sinValue);
      break;
    case '2':
      composeRotation(view, 1, 2, step.cosValue, step.sinValue);
      break;
    case '8':
      composeRotation(view, 1, 2, step.cosValue, -step.sinValue);
      break;
    case '3':
      composeRotation(view, 2, 0, step.cosValue, step.sinValue);
      break;
    case '9':
      composeRotation(view, 2, 0, step.cosValue, -step.sinValue);
      break;
    case '7':
      // The step mode stays as it was.
      resetOrientation(view);
      takeFigureView(view, figure);
      break;
    case '+':
      view.fastSteps = 1;
      break;
    case '-':
      view.fastSteps = 0;
      break;
    case '*':
      view.magnification = static_cast<float>(static_cast<figure::Extended>(view.magnification) *
                                              static_cast<figure::Extended>(step.zoom));
      break;
    case '/':
      view.magnification = static_cast<float>(static_cast<figure::Extended>(view.magnification) /
                                              static_cast<figure::Extended>(step.zoom));
      break;
    case '0':
      view.distance = static_cast<float>(static_cast<figure::Extended>(view.distance) +
                                         static_cast<figure::Extended>(step.distance));
      break;
    // With large steps, 2000 drops to 0 and is raised to 500; a following '0' then gives 2500, not
    // 2000.
    case '.':
      view.distance = static_cast<float>(static_cast<figure::Extended>(view.distance) -
                                         static_cast<figure::Extended>(step.distance));
      // Written so that a NaN distance counts as below the bound.
      if (!(view.distance >= minimumDistance)) view.distance = minimumDistance;
      break;
    default:
      break;
  }
}

}  // namespace viewer
