/*
 * Scales a screen of palette indexes into a window of 32-bit pixels, centred, with background bars
 * around it. layoutPicture does the geometry and builds one map per axis, giving for each shown
 * pixel two source positions and the weight of the second in 1/256. composePicture then only looks
 * up and blends. It uses the map entries as indexes without checking them, so the layout must have
 * been made for the same screen size.
 */
#include "platform/picture_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr int pictureWidth = 640;  // the 4:3 area both modes fill
constexpr int pictureHeight = 480;

// Each of `shown` window pixels takes the screen pixel under its centre.
AxisMap nearestMap(int source, int shown) {
  AxisMap map;
  map.first.resize(static_cast<std::size_t>(shown));
  for (int i = 0; i < shown; ++i) {
    // The centre (i + 1/2) * source / shown, doubled to stay in integers. Four screen pixels shown
    // as six give 0, 1, 1, 2, 3, 3.
    const auto at = static_cast<int>((2LL * i + 1) * source / (2LL * shown));
    map.first[static_cast<std::size_t>(i)] = std::min(at, source - 1);
  }
  // Equal positions and zero weights mean composePicture copies colours and never blends in this
  // mode.
  map.second = map.first;
  map.weight.assign(static_cast<std::size_t>(shown), 0);
  return map;
}

// The two stages in one map: the screen enlarged by the largest whole
// factor that `shown` holds (each pixel a block of that many), then that
// enlargement filtered linearly to `shown` pixels. At a whole multiple
// every weight is 0 and the blocks are exact.
AxisMap twoStageMap(int source, int shown) {
  // When the screen is shown smaller than it is, the factor stays 1 and only the linear filter
  // acts. Two pixels shown as five use a factor of 2: the enlargement is a a b b, and the result
  // is a, a, an even mix, b, b.
  const int whole = std::max(1, shown / source);
  const long long enlarged = static_cast<long long>(source) * whole;
  AxisMap map;
  map.first.resize(static_cast<std::size_t>(shown));
  map.second.resize(static_cast<std::size_t>(shown));
  map.weight.resize(static_cast<std::size_t>(shown));
  for (int i = 0; i < shown; ++i) {
    // Position in the enlargement, in 1/256 pixel, of this pixel's centre.
    const long long scaled = ((2LL * i + 1) * enlarged * 256) / (2LL * shown) - 128;
    // The outermost centres can fall beyond the first or last enlarged pixel's centre; they take
    // the edge pixel rather than reach outside.
    const long long clamped = std::clamp<long long>(scaled, 0, (enlarged - 1) * 256);
    const long long u0 = clamped / 256;
    const long long u1 = std::min(u0 + 1, enlarged - 1);
    const auto index = static_cast<std::size_t>(i);
    map.first[index] = static_cast<int>(u0 / whole);
    map.second[index] = static_cast<int>(u1 / whole);
    // Two neighbours inside one block are the same screen pixel, so the weight is dropped and the
    // costlier blend is skipped.
    map.weight[index] = map.first[index] == map.second[index] ? 0 : static_cast<std::uint16_t>(clamped % 256);
  }
  return map;
}

// a * (256 - w) + b * w, per 8-bit channel.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  if (w == 0 || a == b) return a;
  const std::uint32_t keep = 256 - w;
  // Two channels are worked on at once, each in its own 16 bits. The weights add up to 256, so a
  // sum is at most 255 * 256 = 65280 and cannot carry into its neighbour.
  const std::uint32_t evenChannels = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  // These channels are shifted down before the multiplication, which leaves the result's high byte
  // already in its place, so no shift follows.
  const std::uint32_t oddChannels = ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * w)) & 0xFF00FF00u;
  return evenChannels | oddChannels;
}

}  // namespace

PictureLayout layoutPicture(ScaleMode mode, int screenWidth, int screenHeight, int across, int down, int windowWidth,
                            int windowHeight) {
  PictureLayout layout;
  layout.windowWidth = std::max(0, windowWidth);
  layout.windowHeight = std::max(0, windowHeight);
  // This must come before the maps are built, as both map functions divide by sizes that would be
  // zero.
  if (screenWidth <= 0 || screenHeight <= 0 || layout.windowWidth == 0 || layout.windowHeight == 0) return layout;
  // The proportions come from the 4:3 area and the number of pictures, not from the screen's pixel
  // counts, so screen pixels need not come out square.
  const int logicalWidth = pictureWidth * std::max(1, across);
  const int logicalHeight = pictureHeight * std::max(1, down);
  const double scaleX = static_cast<double>(layout.windowWidth) / logicalWidth;
  const double scaleY = static_cast<double>(layout.windowHeight) / logicalHeight;
  double scale = std::min(scaleX, scaleY);
  // A 1920 x 1080 window allows a scale of 2.25: whole scaling shows 1280 x 960 at 320, 60,
  // fitting shows 1440 x 1080 at 240, 0. Below 1 the fraction is kept, since rounding down would
  // give 0.
  if (mode == ScaleMode::integer && scale >= 1.0) scale = std::floor(scale);
  layout.width = std::min(layout.windowWidth, static_cast<int>(std::floor(logicalWidth * scale)));
  layout.height = std::min(layout.windowHeight, static_cast<int>(std::floor(logicalHeight * scale)));
  // In a 1 x 1 window the height works out as 0.75 and rounds down to 0; one pixel is kept so that
  // the maps have an entry.
  layout.width = std::max(layout.width, 1);
  layout.height = std::max(layout.height, 1);
  layout.left = (layout.windowWidth - layout.width) / 2;
  layout.top = (layout.windowHeight - layout.height) / 2;
  if (mode == ScaleMode::fit) {
    layout.columns = twoStageMap(screenWidth, layout.width);
    layout.rows = twoStageMap(screenHeight, layout.height);
  } else {
    layout.columns = nearestMap(screenWidth, layout.width);
    layout.rows = nearestMap(screenHeight, layout.height);
  }
  return layout;
}

// `pitch` counts pixels of `target`, not bytes. Rows above and below the picture are filled first,
// then each picture row is written with its side bars; pixels beyond the window's width are left
// alone.
void composePicture(const PictureLayout& layout, std::span<const std::uint8_t> screen, int screenWidth,
                    const std::array<std::uint32_t, 16>& colours, std::uint32_t background,
                    const std::optional<ScreenMark>& mark, std::uint32_t* target, int pitch) {
  const auto width = static_cast<std::size_t>(layout.width);
  const auto stride = static_cast<std::size_t>(pitch);
  const auto windowWidth = static_cast<std::size_t>(layout.windowWidth);
  for (int y = 0; y < layout.windowHeight; ++y) {
    if (y >= layout.top && y < layout.top + layout.height) continue;
    std::fill_n(target + static_cast<std::size_t>(y) * stride, windowWidth, background);
  }
  if (width == 0) return;

  // A screen row through the column map, with the mark over it where it
  // crosses; two kept, as each picture row blends at most two.
  std::vector<std::uint8_t> markedRow(static_cast<std::size_t>(screenWidth));
  std::array<std::vector<std::uint32_t>, 2> scaled{std::vector<std::uint32_t>(width),
                                                   std::vector<std::uint32_t>(width)};
  // The screen row each slot holds, -1 while it is empty.
  std::array<int, 2> scaledRow{-1, -1};
  const auto scaleRow = [&](int row) -> const std::vector<std::uint32_t>& {
    for (std::size_t slot = 0; slot < 2; ++slot)
      if (scaledRow[slot] == row) return scaled[slot];
    // Rows come in order, so the lower of the two kept is not needed again.
    const std::size_t use = scaledRow[0] == -1 ? 0 : scaledRow[1] == -1 ? 1 : scaledRow[0] < scaledRow[1] ? 0 : 1;
    const std::uint8_t* source = screen.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(screenWidth);
    if (mark && row >= mark->y && row < mark->y + mark->height) {
      // The mark goes onto a copy, as the screen is read-only here, and before scaling, so it is
      // enlarged and blended like the rest of the picture.
      std::memcpy(markedRow.data(), source, markedRow.size());
      // Clamping both ends keeps a mark that hangs over the screen's side within the row.
      const int from = std::clamp(mark->x, 0, screenWidth);
      const int to = std::clamp(mark->x + mark->width, 0, screenWidth);
      std::fill(markedRow.begin() + from, markedRow.begin() + to, mark->value);
      source = markedRow.data();
    }
    std::vector<std::uint32_t>& out = scaled[use];
    for (std::size_t x = 0; x < width; ++x) {
      // The mask keeps any pixel value within the 16 colours.
      const std::uint32_t a = colours[source[layout.columns.first[x]] & 0x0F];
      const std::uint16_t w = layout.columns.weight[x];
      out[x] = w == 0 ? a : blend(a, colours[source[layout.columns.second[x]] & 0x0F], w);
    }
    scaledRow[use] = row;
    return out;
  };

  const std::uint32_t* previous = nullptr;
  for (int y = 0; y < layout.height; ++y) {
    const auto index = static_cast<std::size_t>(y);
    const int first = layout.rows.first[index];
    const int second = layout.rows.second[index];
    const std::uint16_t w = layout.rows.weight[index];
    std::uint32_t* row = target + static_cast<std::size_t>(layout.top + y) * stride;
    std::fill_n(row, static_cast<std::size_t>(layout.left), background);
    std::fill_n(row + layout.left + layout.width, windowWidth - width - static_cast<std::size_t>(layout.left),
                background);
    std::uint32_t* out = row + layout.left;
    // Rows repeated by a whole factor are copied from the one above.
    if (previous != nullptr && y > 0 && w == 0 && layout.rows.weight[index - 1] == 0 &&
        layout.rows.first[index - 1] == first) {
      std::memcpy(out, previous, width * sizeof(std::uint32_t));
    } else if (w == 0) {
      const auto& a = scaleRow(first);
      std::memcpy(out, a.data(), width * sizeof(std::uint32_t));
    } else {
      const auto& a = scaleRow(first);
      // This call cannot overwrite `a`: a weight above 0 means `second` is the row after `first`,
      // so the slot given up holds an earlier row. Going from rows 0 and 1 to 1 and 2 replaces 0.
      const auto& b = scaleRow(second);
      for (std::size_t x = 0; x < width; ++x) out[x] = blend(a[x], b[x], w);
    }
    // Points into `target` itself, so a repeated row is copied from the finished pixels.
    previous = out;
  }
}

}  // namespace platform
