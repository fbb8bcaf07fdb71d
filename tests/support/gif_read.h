// Decodes an animated GIF with giflib for tests that check recordings by
// their frames' pixel indices, colours and timing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/png_read.h"

namespace testing_support {

struct GifFrame {
  IndexedImage image;        // the frame's pixels and the colours they index (local table, else global)
  int delayHundredths = -1;  // from the frame's graphics control block; -1 without one
  int disposal = -1;
};

struct DecodedGif {
  int width = 0;  // the canvas
  int height = 0;
  bool loopsForever = false;  // a NETSCAPE2.0 block with repeat count 0
  std::vector<GifFrame> frames;
};

// Reads `path`; nothing, with a one-line `error`, when giflib cannot read
// it or a frame does not cover the whole canvas.
std::optional<DecodedGif> readGif(const std::string& path, std::string& error);

// The same for tests that expect a good file: failures are reported here.
DecodedGif readGif(const std::string& path);

}  // namespace testing_support
