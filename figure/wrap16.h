// The 16-bit wrap-around of the old integers, kept on purpose: a value
// stored into a 16-bit integer keeps its low 16 bits as a signed value
// (70000 is 4464, 65535 is -1, -32769 is 32767). Figure fields, loopgen's
// answers and coordinates, the colour file and the viewer's screen values
// all wrap through this one rule.
#pragma once

#include <cstdint>

namespace figure {

constexpr std::int16_t wrap16(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace figure
