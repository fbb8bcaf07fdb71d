// The five palette entries the colour file sets, as the colour and set-up
// tests look at them.
#pragma once

#include <array>

#include "platform/screen/graphics.h"

namespace viewer::test {

// The colours of palette entries 0, 4, 1, 5, 7, the order of the triples.
using FiveColours = std::array<platform::Rgb6, 5>;

inline constexpr platform::Rgb6 black{0, 0, 0};
inline constexpr platform::Rgb6 red{42, 0, 0};
inline constexpr platform::Rgb6 blue{0, 0, 42};
inline constexpr platform::Rgb6 magenta{42, 0, 42};
inline constexpr platform::Rgb6 grey{42, 42, 42};
inline constexpr FiveColours defaults{black, red, blue, magenta, grey};  // the kit's, after a mode set

inline FiveColours shownFive(const platform::GraphicsKit& kit) {
  const auto shown = kit.shownColours();
  return {shown[0], shown[4], shown[1], shown[5], shown[7]};
}

}  // namespace viewer::test
