// How the two eyes' pictures of the screen are laid out for viewing: the
// anaglyph as drawn, the pair beside or above each other (whole, or each
// squeezed to half as 3D TVs take them), interlaced by rows or columns for
// passive polarised monitors, or one eye. Used for what the window presents,
// what a recording stores and the stereo pairs written; the screen itself
// and its snapshots always stay the anaglyph.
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
  anaglyph,          // the screen as it is: both pictures in one, overlaps in the overlap colour
  sideBySide,        // left picture, then right
  crossEyed,         // right picture, then left, for free viewing with crossed eyes
  overUnder,         // left picture above the right
  left,              // the left eye's picture alone
  right,             // the right eye's picture alone
  wiggle,            // the two pictures one after the other, alternating
  halfSideBySide,    // left and right each squeezed to half the width, in one screen's size
  halfOverUnder,     // left above right, each squeezed to half the height
  rowInterlaced,     // even rows (from 0) of the left picture, odd rows of the right
  columnInterlaced,  // even columns of the left picture, odd columns of the right
};

// The colours of a layout in which each eye sees only its own picture.
enum class PictureColours {
  neutral,   // both pictures in the palette's text colour, on the background
  anaglyph,  // each picture in its own anaglyph colour, as on the screen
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
  int picturesAcross = 1;    // how many screen-sized pictures make the width
  int picturesDown = 1;      // ... and the height
  bool screenPlaces = true;  // every pixel where it is on the screen (so the text cursor may be drawn)
  std::vector<std::uint8_t> pixels;
  std::array<Rgb6, 16> palette{};
};

// Lays out `screen` as `layout` says, into `image` (its buffer is reused).
// `wiggleEye` picks the picture a wiggle shows now; the other layouts
// ignore it. The palette is the screen's, except that in every layout but
// the anaglyph the pictures take `colours`: neutral, both drawn in the text
// colour (entry 7) on the background, since no filter has to tell them
// apart; or anaglyph, each in its own picture colour.
// A squeezed picture keeps, of each pair of pixels it makes one of, the
// first that is not background, so no one-pixel line is lost.
void composeLayout(StereoLayout layout, const PlanarScreen& screen, const std::array<Rgb6, 16>& palette,
                   PictureColours colours, Eye wiggleEye, LayoutImage& image);

// The number of pictures across and down the layout places (1 or 2 each).
int picturesAcross(StereoLayout layout);
int picturesDown(StereoLayout layout);

}  // namespace platform
