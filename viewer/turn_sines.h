// The cosines and sines of the two turn angles as the native build
// computes them (cos and sin in double, rounded to float). A build whose
// libm may round them differently takes these instead; a native test
// checks them against the native computation.
#pragma once

namespace viewer {

struct TurnSines {
  float slowAngle;
  float fastAngle;
  float slowCos;
  float slowSin;
  float fastCos;
  float fastSin;
};

inline constexpr TurnSines nativeTurnSines = {
    0x1.015bfap-6F,  // the slow angle: pi/200 as a float
    0x1.41b2f8p-3F,  // the fast angle: pi/20 as a float
    0x1.ffefd4p-1F,  // the slow angle's cosine
    0x1.015944p-6F,  // and sine
    0x1.f9b24ap-1F,  // the fast angle's cosine
    0x1.4060b8p-3F,  // and sine
};

}  // namespace viewer
