// How the two eyes' pictures of the screen are laid out for viewing: the
// anaglyph as drawn, the pair beside or above each other, or one eye. Used
// for what the window presents and what a recording stores; the screen
// itself and its snapshots always stay the anaglyph.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/screen/graphics.h"

namespace platform {

enum class StereoLayout {
  anaglyph,    // the screen as it is: both pictures in one, overlaps in the overlap colour
  sideBySide,  // left picture, then right
  crossEyed,   // right picture, then left, for free viewing with crossed eyes
  overUnder,   // left picture above the right
  left,        // the left eye's picture alone
  right,       // the right eye's picture alone
  wiggle,      // the two pictures one after the other, alternating
};

enum class Eye { left, right };

// DUOVIEWSTEREO's words, each with its layout, the default first.
struct StereoLayoutName {
  std::string_view word;
  StereoLayout layout;
};
std::span<const StereoLayoutName> stereoLayoutNames();

// The layout named in DUOVIEWSTEREO's words; nothing for any other text.
std::optional<StereoLayout> stereoLayoutNamed(std::string_view name);

// The value of one eye's picture at a pixel of the anaglyph screen. The
// left picture is plane 2 (value 4), the right plane 0 (value 1); a pixel
// with plane 1 or 3 set is not part of either picture (console text is 7
// on 0) and shows unchanged in both.
std::uint8_t eyePixel(std::uint8_t screenValue, Eye eye);

// One presented picture: pixel values indexing `palette`.
struct LayoutImage {
  int width = 0;
  int height = 0;
  int picturesAcross = 1;  // how many screen-sized pictures make the width
  int picturesDown = 1;    // ... and the height
  std::vector<std::uint8_t> pixels;
  std::array<Rgb6, 16> palette{};
};

// Lays out `screen` as `layout` says, into `image` (its buffer is reused).
// `wiggleEye` picks the picture a wiggle shows now; the other layouts
// ignore it. The palette is the screen's: each eye's picture is drawn in
// its own picture colour on the background.
void composeLayout(StereoLayout layout, const PlanarScreen& screen, const std::array<Rgb6, 16>& palette, Eye wiggleEye,
                   LayoutImage& image);

// The number of pictures across and down the layout places (1 or 2 each).
int picturesAcross(StereoLayout layout);
int picturesDown(StereoLayout layout);

}  // namespace platform
