/*
 * Walks the source once in storage order, or-ing each index into the target pixel picked by the
 * scaled row and a precomputed column table.
 */
#include "thumbnailer/shrink.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace thumbnailer {

namespace {

std::size_t scaledDown(int position, int from, int to) {
  return static_cast<std::size_t>(static_cast<long long>(position) * to / from);
}

}  // namespace

IndexedPicture shrinkByOr(const IndexedPicture& source, int size) {
  const int longer = std::max(source.width, source.height);
  // An empty picture also leaves here, so `longer` is never zero as a divisor below.
  if (size <= 0 || longer <= size) return source;
  const auto scaled = [&](int side) {
    // Adding `longer`, half the divisor, rounds to nearest: 640 x 350 at size 100 gives a height
    // of 70640 / 1280 = 55.
    return std::max(1, static_cast<int>((static_cast<long long>(side) * size * 2 + longer) / (2LL * longer)));
  };
  IndexedPicture result;
  result.width = scaled(source.width);
  result.height = scaled(source.height);
  result.palette = source.palette;
  result.indices.assign(static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height), 0);
  std::vector<std::size_t> column(static_cast<std::size_t>(source.width));
  for (int x = 0; x < source.width; ++x)
    column[static_cast<std::size_t>(x)] = scaledDown(x, source.width, result.width);
  const std::uint8_t* from = source.indices.data();
  for (int y = 0; y < source.height; ++y) {
    std::uint8_t* row = result.indices.data() + scaledDown(y, source.height, result.height) * result.width;
    // `from` runs on across rows, so `indices` must hold width x height entries without row
    // padding.
    for (int x = 0; x < source.width; ++x) row[column[static_cast<std::size_t>(x)]] |= *from++;
  }
  return result;
}

}  // namespace thumbnailer
