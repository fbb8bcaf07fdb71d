// Palette PNGs as pixel indices and their colours, so that the indices, which
// are the screen's plane bits, survive the trip through a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace thumbnailer {

struct PaletteEntry {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // one byte a pixel, row by row
  std::vector<PaletteEntry> palette;

  std::uint8_t at(int x, int y) const {
    return indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// Nothing, with a one-line `error`, when `path` is not a readable palette PNG.
std::optional<IndexedPicture> readIndexedPng(const std::string& path, std::string& error);

// Writes a palette PNG of bit depth 4 (or 8 when an index needs it) by the
// rule every program writes a named file with (platform/base/atomic_file.h); false
// with a one-line `error` when it cannot.
bool writeIndexedPng(const std::string& path, const IndexedPicture& picture, std::string& error);

}  // namespace thumbnailer
