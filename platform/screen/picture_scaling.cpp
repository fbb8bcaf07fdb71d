#include "platform/screen/picture_scaling.h"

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
    const auto at = static_cast<int>((2LL * i + 1) * source / (2LL * shown));
    map.first[static_cast<std::size_t>(i)] = std::min(at, source - 1);
  }
  map.second = map.first;
  map.weight.assign(static_cast<std::size_t>(shown), 0);
  return map;
}

// The two stages in one map: the screen enlarged by the largest whole
// factor that `shown` holds (each pixel a block of that many), then that
// enlargement filtered linearly to `shown` pixels. At a whole multiple
// every weight is 0 and the blocks are exact.
AxisMap twoStageMap(int source, int shown) {
  const int whole = std::max(1, shown / source);
  const long long enlarged = static_cast<long long>(source) * whole;
  AxisMap map;
  map.first.resize(static_cast<std::size_t>(shown));
  map.second.resize(static_cast<std::size_t>(shown));
  map.weight.resize(static_cast<std::size_t>(shown));
  for (int i = 0; i < shown; ++i) {
    // Position in the enlargement, in 1/256 pixel, of this pixel's centre.
    const long long scaled = ((2LL * i + 1) * enlarged * 256) / (2LL * shown) - 128;
    const long long clamped = std::clamp<long long>(scaled, 0, (enlarged - 1) * 256);
    const long long u0 = clamped / 256;
    const long long u1 = std::min(u0 + 1, enlarged - 1);
    const auto index = static_cast<std::size_t>(i);
    map.first[index] = static_cast<int>(u0 / whole);
    map.second[index] = static_cast<int>(u1 / whole);
    map.weight[index] = map.first[index] == map.second[index] ? 0 : static_cast<std::uint16_t>(clamped % 256);
  }
  return map;
}

// a * (256 - w) + b * w, per 8-bit channel.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  if (w == 0 || a == b) return a;
  const std::uint32_t keep = 256 - w;
  const std::uint32_t evenChannels = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const std::uint32_t oddChannels = ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * w)) & 0xFF00FF00u;
  return evenChannels | oddChannels;
}

}  // namespace

PictureLayout layoutPicture(ScaleMode mode, int screenWidth, int screenHeight, int across, int down, int windowWidth,
                            int windowHeight) {
  PictureLayout layout;
  layout.windowWidth = std::max(0, windowWidth);
  layout.windowHeight = std::max(0, windowHeight);
  if (screenWidth <= 0 || screenHeight <= 0 || layout.windowWidth == 0 || layout.windowHeight == 0) return layout;
  const int logicalWidth = pictureWidth * std::max(1, across);
  const int logicalHeight = pictureHeight * std::max(1, down);
  const double scaleX = static_cast<double>(layout.windowWidth) / logicalWidth;
  const double scaleY = static_cast<double>(layout.windowHeight) / logicalHeight;
  double scale = std::min(scaleX, scaleY);
  if (mode == ScaleMode::integer && scale >= 1.0) scale = std::floor(scale);
  layout.width = std::min(layout.windowWidth, static_cast<int>(std::floor(logicalWidth * scale)));
  layout.height = std::min(layout.windowHeight, static_cast<int>(std::floor(logicalHeight * scale)));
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
  const int factor = layout.width / screenWidth;
  bool whole = factor >= 1 && factor * screenWidth == layout.width;
  for (int x = 0; whole && x < layout.width; ++x)
    whole = layout.columns.first[static_cast<std::size_t>(x)] == x / factor &&
            layout.columns.weight[static_cast<std::size_t>(x)] == 0;
  layout.wholeColumnFactor = whole ? factor : 0;
  return layout;
}

PictureRegion changedRegion(const PictureLayout& layout, int firstColumn, int lastColumn, int firstRow, int lastRow) {
  // The maps only grow, so the window pixels made of a screen span are one
  // span too: from the first that reaches into it to the last that starts
  // in it.
  const auto span = [](const AxisMap& map, int first, int last, int& from, int& to) {
    const auto count = static_cast<int>(map.first.size());
    from = 0;
    while (from < count && map.second[static_cast<std::size_t>(from)] < first) ++from;
    to = from;
    while (to < count && map.first[static_cast<std::size_t>(to)] <= last) ++to;
  };
  PictureRegion region;
  int to = 0;
  span(layout.columns, firstColumn, lastColumn, region.left, to);
  region.width = to - region.left;
  span(layout.rows, firstRow, lastRow, region.top, to);
  region.height = to - region.top;
  return region;
}

void composePicture(const PictureLayout& layout, std::span<const std::uint8_t> screen, int screenWidth,
                    const std::array<std::uint32_t, 16>& colours, std::uint32_t background,
                    const std::optional<ScreenMark>& mark, std::uint32_t* target, int pitch,
                    const std::optional<PictureRegion>& only) {
  const auto stride = static_cast<std::size_t>(pitch);
  const auto windowWidth = static_cast<std::size_t>(layout.windowWidth);
  if (!only) {
    for (int y = 0; y < layout.windowHeight; ++y) {
      std::uint32_t* row = target + static_cast<std::size_t>(y) * stride;
      if (y < layout.top || y >= layout.top + layout.height) {
        std::fill_n(row, windowWidth, background);
      } else {
        std::fill_n(row, static_cast<std::size_t>(layout.left), background);
        std::fill_n(row + layout.left + layout.width,
                    windowWidth - static_cast<std::size_t>(layout.width) - static_cast<std::size_t>(layout.left),
                    background);
      }
    }
  }
  PictureRegion region = only.value_or(PictureRegion{0, 0, layout.width, layout.height});
  region.left = std::clamp(region.left, 0, layout.width);
  region.top = std::clamp(region.top, 0, layout.height);
  region.width = std::clamp(region.width, 0, layout.width - region.left);
  region.height = std::clamp(region.height, 0, layout.height - region.top);
  if (region.width == 0 || region.height == 0) return;
  // A whole factor's blocks start at multiples of it, so the fast path
  // begins the region on one.
  const int factor = layout.wholeColumnFactor;
  if (factor > 1) {
    const int start = region.left - region.left % factor;
    region.width += region.left - start;
    region.left = start;
  }
  const auto width = static_cast<std::size_t>(region.width);
  const auto firstColumn = static_cast<std::size_t>(region.left);

  // A screen row through the column map into `out`, with the mark over it
  // where it crosses.
  std::vector<std::uint8_t> markedRow(static_cast<std::size_t>(screenWidth));
  const auto scaleRowInto = [&](int row, std::uint32_t* out) {
    const std::uint8_t* source = screen.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(screenWidth);
    if (mark && row >= mark->y && row < mark->y + mark->height) {
      std::memcpy(markedRow.data(), source, markedRow.size());
      const int from = std::clamp(mark->x, 0, screenWidth);
      const int to = std::clamp(mark->x + mark->width, 0, screenWidth);
      std::fill(markedRow.begin() + from, markedRow.begin() + to, mark->value);
      source = markedRow.data();
    }
    if (factor == 1) {
      for (std::size_t x = 0; x < width; ++x) out[x] = colours[source[firstColumn + x] & 0x0F];
    } else if (factor == 2) {
      const std::uint8_t* from = source + firstColumn / 2;
      std::size_t x = 0;
      for (; x + 1 < width; x += 2) out[x] = out[x + 1] = colours[from[x / 2] & 0x0F];
      if (x < width) out[x] = colours[from[x / 2] & 0x0F];
    } else if (factor > 2) {
      const auto step = static_cast<std::size_t>(factor);
      for (std::size_t x = 0; x < width; ++x) out[x] = colours[source[(firstColumn + x) / step] & 0x0F];
    } else {
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t column = firstColumn + x;
        const std::uint32_t a = colours[source[layout.columns.first[column]] & 0x0F];
        const std::uint16_t w = layout.columns.weight[column];
        out[x] = w == 0 ? a : blend(a, colours[source[layout.columns.second[column]] & 0x0F], w);
      }
    }
  };

  // Two screen rows kept scaled for the rows that blend them.
  std::array<std::vector<std::uint32_t>, 2> scaled{std::vector<std::uint32_t>(width),
                                                   std::vector<std::uint32_t>(width)};
  std::array<int, 2> scaledRow{-1, -1};
  const auto scaledFor = [&](int row) -> const std::uint32_t* {
    for (std::size_t slot = 0; slot < 2; ++slot)
      if (scaledRow[slot] == row) return scaled[slot].data();
    // Rows come in order, so the lower of the two kept is not needed again.
    const std::size_t use = scaledRow[0] == -1 ? 0 : scaledRow[1] == -1 ? 1 : scaledRow[0] < scaledRow[1] ? 0 : 1;
    scaleRowInto(row, scaled[use].data());
    scaledRow[use] = row;
    return scaled[use].data();
  };

  const std::uint32_t* previous = nullptr;
  for (int y = region.top; y < region.top + region.height; ++y) {
    const auto index = static_cast<std::size_t>(y);
    const int first = layout.rows.first[index];
    const std::uint16_t w = layout.rows.weight[index];
    std::uint32_t* out = target + static_cast<std::size_t>(layout.top + y) * stride + layout.left + firstColumn;
    // Rows repeated by a whole factor are copied from the one above.
    if (previous != nullptr && w == 0 && layout.rows.weight[index - 1] == 0 && layout.rows.first[index - 1] == first) {
      std::memcpy(out, previous, width * sizeof(std::uint32_t));
    } else if (w == 0 && factor > 0) {
      scaleRowInto(first, out);
    } else if (w == 0) {
      std::memcpy(out, scaledFor(first), width * sizeof(std::uint32_t));
    } else {
      const std::uint32_t* a = scaledFor(first);
      const std::uint32_t* b = scaledFor(layout.rows.second[index]);
      for (std::size_t x = 0; x < width; ++x) out[x] = blend(a[x], b[x], w);
    }
    previous = out;
  }
}

}  // namespace platform
