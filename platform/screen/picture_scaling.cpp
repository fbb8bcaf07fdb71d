#include "platform/screen/picture_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr int pictureWidth = 640;  // the 4:3 area both modes fill
constexpr int pictureHeight = 480;

// Each of `shown` window pixels takes the screen pixel under its centre.
// Enlarging, every screen pixel so gets the whole factor or one more
// window pixels, the extra ones spread evenly.
AxisMap nearestMap(int source, int shown) {
  AxisMap map;
  map.first.resize(static_cast<std::size_t>(shown));
  for (int i = 0; i < shown; ++i) {
    const auto at = static_cast<int>((2LL * i + 1) * source / (2LL * shown));
    map.first[static_cast<std::size_t>(i)] = std::min(at, source - 1);
  }
  map.last = map.first;
  return map;
}

// Shrinking, each of `shown` window pixels covers the screen pixels that
// any part of it lies over; together they cover every screen pixel.
AxisMap coveringMap(int source, int shown) {
  AxisMap map;
  map.first.resize(static_cast<std::size_t>(shown));
  map.last.resize(static_cast<std::size_t>(shown));
  for (int i = 0; i < shown; ++i) {
    const auto index = static_cast<std::size_t>(i);
    map.first[index] = static_cast<int>(static_cast<long long>(i) * source / shown);
    const auto end = (static_cast<long long>(i + 1) * source + shown - 1) / shown;
    map.last[index] = static_cast<int>(std::min<long long>(end, source) - 1);
  }
  return map;
}

// How bright a 32-bit pixel looks, for picking among covered pixels: the
// sum of its four channels (a constant alpha adds the same to each).
unsigned brightness(std::uint32_t pixel) {
  return (pixel & 0xFFu) + ((pixel >> 8) & 0xFFu) + ((pixel >> 16) & 0xFFu) + (pixel >> 24);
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
    layout.columns =
        layout.width < screenWidth ? coveringMap(screenWidth, layout.width) : nearestMap(screenWidth, layout.width);
    layout.rows = layout.height < screenHeight ? coveringMap(screenHeight, layout.height)
                                               : nearestMap(screenHeight, layout.height);
  } else {
    layout.columns = nearestMap(screenWidth, layout.width);
    layout.rows = nearestMap(screenHeight, layout.height);
  }
  const int factor = layout.width / screenWidth;
  bool whole = factor >= 1 && factor * screenWidth == layout.width;
  for (int x = 0; whole && x < layout.width; ++x)
    whole = layout.columns.first[static_cast<std::size_t>(x)] == x / factor &&
            layout.columns.last[static_cast<std::size_t>(x)] == x / factor;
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
    while (from < count && map.last[static_cast<std::size_t>(from)] < first) ++from;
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

  // Where a window pixel covers several screen pixels, the brightest
  // shows: ranked once per colour.
  std::array<unsigned, 16> rank{};
  for (std::size_t v = 0; v < rank.size(); ++v) rank[v] = brightness(colours[v]);
  const auto brighter = [&rank](std::uint8_t a, std::uint8_t b) { return rank[b & 0x0F] > rank[a & 0x0F] ? b : a; };

  // Screen row `row` with the mark over it where it crosses.
  std::vector<std::uint8_t> markedRow(static_cast<std::size_t>(screenWidth));
  const auto markedSource = [&](int row) -> const std::uint8_t* {
    const std::uint8_t* source = screen.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(screenWidth);
    if (!mark || row < mark->y || row >= mark->y + mark->height) return source;
    std::memcpy(markedRow.data(), source, markedRow.size());
    const int from = std::clamp(mark->x, 0, screenWidth);
    const int to = std::clamp(mark->x + mark->width, 0, screenWidth);
    std::fill(markedRow.begin() + from, markedRow.begin() + to, mark->value);
    return markedRow.data();
  };

  // Screen rows `first` to `last` as one row of their brightest values.
  std::vector<std::uint8_t> combinedRow(static_cast<std::size_t>(screenWidth));
  const auto sourceRows = [&](int first, int last) -> const std::uint8_t* {
    if (first == last) return markedSource(first);
    std::memcpy(combinedRow.data(), markedSource(first), combinedRow.size());
    for (int row = first + 1; row <= last; ++row) {
      const std::uint8_t* next = markedSource(row);
      for (std::size_t x = 0; x < combinedRow.size(); ++x) combinedRow[x] = brighter(combinedRow[x], next[x]);
    }
    return combinedRow.data();
  };

  // A source row through the column map into `out`.
  const auto scaleRowInto = [&](const std::uint8_t* source, std::uint32_t* out) {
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
        const int last = layout.columns.last[column];
        std::uint8_t value = source[layout.columns.first[column]];
        for (int c = layout.columns.first[column] + 1; c <= last; ++c) value = brighter(value, source[c]);
        out[x] = colours[value & 0x0F];
      }
    }
  };

  const std::uint32_t* previous = nullptr;
  for (int y = region.top; y < region.top + region.height; ++y) {
    const auto index = static_cast<std::size_t>(y);
    const int first = layout.rows.first[index];
    const int last = layout.rows.last[index];
    std::uint32_t* out = target + static_cast<std::size_t>(layout.top + y) * stride + layout.left + firstColumn;
    // Rows that show the same screen rows as the one above are copied.
    if (previous != nullptr && layout.rows.first[index - 1] == first && layout.rows.last[index - 1] == last)
      std::memcpy(out, previous, width * sizeof(std::uint32_t));
    else
      scaleRowInto(sourceRows(first, last), out);
    previous = out;
  }
}

}  // namespace platform
