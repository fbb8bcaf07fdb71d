// Decodes an indexed-colour PNG for tests that check snapshots by their
// pixel indices and palette rather than by their bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

struct IndexedImage {
  int width = 0;
  int height = 0;
  int bitDepth = 0;                   // as stored in the file
  std::vector<std::uint8_t> indices;  // one byte a pixel, row by row
  std::vector<Rgb8> palette;          // the PLTE entries

  std::uint8_t at(int x, int y) const {
    return indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// Reads `path`; nothing, with a one-line `error`, when it cannot be read or
// is not a palette PNG.
std::optional<IndexedImage> readIndexedPng(const std::string& path, std::string& error);

// The same for tests that expect the file to be good: a file that cannot be
// read is a test failure (reported here, with the reason) and gives an
// empty image.
IndexedImage readIndexedPng(const std::string& path);

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // R, G, B, A bytes a pixel, row by row
};

// Any PNG converted to RGBA; a file that cannot be read is a test failure
// and gives an empty image.
RgbaImage readRgbaPng(const std::string& path);

}  // namespace testing_support
