// Stereo perspective projection of one figure point for one eye.
#pragma once

#include <cstdint>

#include "viewer/view_state.h"

namespace figure {
struct FigurePoint;
}

namespace viewer {

// A position on the picture plane, tenths of a millimetre, x to the right
// and y downwards.
struct PicturePoint {
  float x = 0.0F;
  float y = 0.0F;
};

// Moves the pen as the point's command says (relative above "Z", else
// absolute), turns the pen into view space with 16-bit truncation after
// every term, and projects it from the eye at -eyeOffset on the x axis.
// Points at or behind the eyes are not treated specially; the results may
// be infinite or NaN, which trunc16 later turns into 0.
PicturePoint projectPoint(const figure::FigurePoint& point, std::int16_t eyeOffset, const ViewState& view,
                          PenPosition& pen);

// The two halves of projectPoint.
// Whether a command moves the pen by a displacement (above "Z", as a signed byte).
inline bool isRelative(std::int8_t command) { return command > 'Z'; }
void movePen(const figure::FigurePoint& point, const ViewState& view, PenPosition& pen);
PicturePoint projectPen(const PenPosition& pen, std::int16_t eyeOffset, const ViewState& view);

}  // namespace viewer
