#include "platform/screen/stereo_layout.h"

#include <algorithm>
#include <cstddef>

namespace platform {

namespace {

constexpr std::uint8_t leftPlaneBit = 0x04;   // plane 2: the left eye's picture
constexpr std::uint8_t rightPlaneBit = 0x01;  // plane 0: the right eye's picture
constexpr std::uint8_t otherPlanes = 0x0A;    // planes 1 and 3: never drawn by the pictures
constexpr std::size_t textValue = 7;          // the console text, whose colour the neutral pictures take

// eyePixel without a branch, so that whole rows go through it at once:
// the eye's plane bit alone, or all four planes where plane 1 or 3 is set.
inline std::uint8_t throughEye(std::uint8_t value, std::uint8_t eyeBit) {
  const auto keepAll = static_cast<std::uint8_t>(-static_cast<int>((value & otherPlanes) != 0) & 0x0F);
  return static_cast<std::uint8_t>(value & (eyeBit | keepAll));
}

// Copies one eye's picture of the whole screen into `image` with its top
// left corner at (left, top).
void placePicture(const PlanarScreen& screen, Eye eye, int left, int top, LayoutImage& image) {
  const auto width = static_cast<std::size_t>(screen.width());
  const auto source = screen.pixels();
  const std::uint8_t eyeBit = eye == Eye::left ? leftPlaneBit : rightPlaneBit;
  for (int y = 0; y < screen.height(); ++y) {
    const std::uint8_t* from = source.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* to = image.pixels.data() + static_cast<std::size_t>(top + y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(left);
    for (std::size_t x = 0; x < width; ++x) to[x] = throughEye(from[x], eyeBit);
  }
}

// The pixel a squeezed picture keeps of two: the first that shows
// something, so that a one-pixel line in either survives.
inline std::uint8_t kept(std::uint8_t first, std::uint8_t second) { return first != 0 ? first : second; }

// One eye's picture squeezed to half the width (columns 2x and 2x + 1 make
// column x) with its top left corner at (left, 0).
void placeHalfWidth(const PlanarScreen& screen, Eye eye, int left, int columns, LayoutImage& image) {
  const auto width = static_cast<std::size_t>(screen.width());
  const std::uint8_t eyeBit = eye == Eye::left ? leftPlaneBit : rightPlaneBit;
  for (int y = 0; y < screen.height(); ++y) {
    const std::uint8_t* from = screen.pixels().data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* to = image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(left);
    for (std::size_t x = 0; x < static_cast<std::size_t>(columns); ++x) {
      const std::uint8_t first = throughEye(from[2 * x], eyeBit);
      to[x] = 2 * x + 1 < width ? kept(first, throughEye(from[2 * x + 1], eyeBit)) : first;
    }
  }
}

// One eye's picture squeezed to half the height (rows 2y and 2y + 1 make
// row y) with its top at `top`.
void placeHalfHeight(const PlanarScreen& screen, Eye eye, int top, int rows, LayoutImage& image) {
  const auto width = static_cast<std::size_t>(screen.width());
  const std::uint8_t eyeBit = eye == Eye::left ? leftPlaneBit : rightPlaneBit;
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* first = screen.pixels().data() + static_cast<std::size_t>(2 * y) * width;
    const std::uint8_t* second = 2 * y + 1 < screen.height() ? first + width : nullptr;
    std::uint8_t* to = image.pixels.data() + static_cast<std::size_t>(top + y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t a = throughEye(first[x], eyeBit);
      to[x] = second != nullptr ? kept(a, throughEye(second[x], eyeBit)) : a;
    }
  }
}

// Rows (or columns) alternating between the eyes' pictures: the even ones
// the left's, the odd ones the right's.
void interlace(const PlanarScreen& screen, bool byRows, LayoutImage& image) {
  const auto width = static_cast<std::size_t>(screen.width());
  for (int y = 0; y < screen.height(); ++y) {
    const std::uint8_t* from = screen.pixels().data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* to = image.pixels.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      const bool even = byRows ? y % 2 == 0 : x % 2 == 0;
      to[x] = throughEye(from[x], even ? leftPlaneBit : rightPlaneBit);
    }
  }
}

}  // namespace

std::span<const StereoLayoutName> stereoLayoutNames() {
  static constexpr StereoLayoutName names[] = {
      {"anaglyph", StereoLayout::anaglyph},
      {"side-by-side", StereoLayout::sideBySide},
      {"cross-eyed", StereoLayout::crossEyed},
      {"over-under", StereoLayout::overUnder},
      {"left", StereoLayout::left},
      {"right", StereoLayout::right},
      {"wiggle", StereoLayout::wiggle},
      {"half-side-by-side", StereoLayout::halfSideBySide},
      {"half-over-under", StereoLayout::halfOverUnder},
      {"row-interlaced", StereoLayout::rowInterlaced},
      {"column-interlaced", StereoLayout::columnInterlaced},
  };
  return names;
}

std::optional<StereoLayout> stereoLayoutNamed(std::string_view name) {
  for (const auto& [word, layout] : stereoLayoutNames())
    if (word == name) return layout;
  return std::nullopt;
}

std::uint8_t eyePixel(std::uint8_t screenValue, Eye eye) {
  return throughEye(screenValue, eye == Eye::left ? leftPlaneBit : rightPlaneBit);
}

int picturesAcross(StereoLayout layout) {
  return layout == StereoLayout::sideBySide || layout == StereoLayout::crossEyed ? 2 : 1;
}

int picturesDown(StereoLayout layout) { return layout == StereoLayout::overUnder ? 2 : 1; }

void composeLayout(StereoLayout layout, const PlanarScreen& screen, const std::array<Rgb6, 16>& palette,
                   PictureColours colours, Eye wiggleEye, LayoutImage& image) {
  const int width = screen.width();
  const int height = screen.height();
  image.picturesAcross = picturesAcross(layout);
  image.picturesDown = picturesDown(layout);
  image.width = width * image.picturesAcross;
  image.height = height * image.picturesDown;
  image.screenPlaces = image.picturesAcross == 1 && image.picturesDown == 1 && layout != StereoLayout::halfSideBySide &&
                       layout != StereoLayout::halfOverUnder;
  image.palette = palette;
  // Each eye's picture is 4 (left) or 1 (right) where it draws.
  if (layout != StereoLayout::anaglyph && colours == PictureColours::neutral)
    image.palette[leftPlaneBit] = image.palette[rightPlaneBit] = palette[textValue];
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  switch (layout) {
    case StereoLayout::anaglyph: {
      const auto source = screen.pixels();
      std::transform(source.begin(), source.end(), image.pixels.begin(),
                     [](std::uint8_t value) { return static_cast<std::uint8_t>(value & 0x0F); });
      break;
    }
    case StereoLayout::sideBySide:
      placePicture(screen, Eye::left, 0, 0, image);
      placePicture(screen, Eye::right, width, 0, image);
      break;
    case StereoLayout::crossEyed:
      placePicture(screen, Eye::right, 0, 0, image);
      placePicture(screen, Eye::left, width, 0, image);
      break;
    case StereoLayout::overUnder:
      placePicture(screen, Eye::left, 0, 0, image);
      placePicture(screen, Eye::right, 0, height, image);
      break;
    case StereoLayout::left:
      placePicture(screen, Eye::left, 0, 0, image);
      break;
    case StereoLayout::right:
      placePicture(screen, Eye::right, 0, 0, image);
      break;
    case StereoLayout::wiggle:
      placePicture(screen, wiggleEye, 0, 0, image);
      break;
    case StereoLayout::halfSideBySide:
      placeHalfWidth(screen, Eye::left, 0, width / 2, image);
      placeHalfWidth(screen, Eye::right, width / 2, width - width / 2, image);
      break;
    case StereoLayout::halfOverUnder:
      placeHalfHeight(screen, Eye::left, 0, height / 2, image);
      placeHalfHeight(screen, Eye::right, height / 2, height - height / 2, image);
      break;
    case StereoLayout::rowInterlaced:
      interlace(screen, true, image);
      break;
    case StereoLayout::columnInterlaced:
      interlace(screen, false, image);
      break;
  }
}

}  // namespace platform
