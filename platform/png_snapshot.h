// Writes the planar screen as an indexed-colour PNG: pixel index = pixel
// value, 16 palette entries from the colours shown. libpng stays behind
// this header.
#pragma once

#include <array>
#include <string>

#include "platform/graphics.h"

namespace platform {

// Writes `screen` to `path` (created or replaced) as a palette PNG of bit
// depth 4, each 6-bit component c of `colours` stored as round(c * 255 / 63).
// On failure returns false with a one-line `error` naming the path.
bool writeIndexedPng(const std::string& path, const PlanarScreen& screen, const std::array<Rgb6, 16>& colours,
                     std::string& error);

// One 6-bit DAC component as an 8-bit one: round(c * 255 / 63).
std::uint8_t widenComponent(std::uint8_t component);

}  // namespace platform
